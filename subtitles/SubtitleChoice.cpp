/*
 * Stateless helpers over track lists and line intervals: they pick the starting track, step
 * through the tracks, build the texts the user sees and find when the screen next changes. A track
 * is an index into the caller's list, and a negative index means off.
 */
#include "subtitles/SubtitleChoice.h"

namespace subtitle_choice {

int initialTrack(const std::vector<TrackInfo>& tracks) {
    const int count = static_cast<int>(tracks.size());
    for (int i = 0; i < count; ++i)
        if (!tracks[i].sideFile && tracks[i].forced) return i;
    for (int i = 0; i < count; ++i)
        if (!tracks[i].sideFile && tracks[i].isDefault) return i;
    for (int i = 0; i < count; ++i)
        if (tracks[i].sideFile) return i;
    return -1;
}

int nextTrack(int current, int count, int step) {
    if (count <= 0) return -1;
    // Positions 0..count on a ring where position 0 is "off".
    const int ring = count + 1;
    const int position = current < 0 || current >= count ? 0 : current + 1;
    // Adding `ring` before the second remainder brings a backward step out of the negatives: with
    // 3 tracks, off (position 0) stepping back gives -1, then 3, which is track 2.
    const int next = ((position + (step < 0 ? -1 : 1)) % ring + ring) % ring;
    return next - 1;
}

std::string trackName(const TrackInfo& track) {
    if (track.title.empty() || track.title == track.language) return track.language;
    if (track.language.empty()) return track.title;
    return track.title + " (" + track.language + ")";
}

std::string trackMessage(int index, const std::vector<TrackInfo>& tracks) {
    if (tracks.empty()) return "No subtitles";
    if (index < 0 || index >= static_cast<int>(tracks.size())) return "Subtitles off";
    const TrackInfo& track = tracks[static_cast<size_t>(index)];
    std::string text = "Subtitles " + std::to_string(index + 1) + "/" + std::to_string(tracks.size());
    const std::string& name = !track.language.empty() ? track.language : track.title;
    if (!name.empty()) text += ": " + name;
    return text;
}

std::optional<double> nextChange(const std::vector<Interval>& lines, double now) {
    std::optional<double> next;
    auto consider = [&](double t) {
        // The comparison is strict, so a caller asking exactly at a boundary gets the following
        // change, not the same time again.
        if (t > now && (!next || t < *next)) next = t;
    };
    for (const Interval& line : lines) {
        consider(line.start);
        consider(line.end);
    }
    return next;
}

}  // namespace subtitle_choice
