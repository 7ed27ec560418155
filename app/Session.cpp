#include "app/Session.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "app/ActionSteps.h"
#include "app/DropRule.h"
#include "app/FolderListing.h"
#include "app/PlaylistFile.h"
#include "app/PlaylistFormat.h"
#include "app/SessionListener.h"
#include "app/SessionTuning.h"
#include "common/Diagnostics.h"
#include "common/Format.h"
#include "core/PlayerControls.h"
#include "subtitles/SubtitleChoice.h"

Session::Session(PlayerControls& playerControls, const StateFolders& folders, std::function<double()> now,
                 double resumeSaveInterval, Playlist::RandomSource random)
    : player(playerControls),
      seekWorker([&playerControls](double t,
                                   bool exact) { return exact ? playerControls.seekExact(t) : playerControls.seek(t); },
                 [&playerControls] { playerControls.setState(Playing); },
                 [this] {
                     if (SessionListener* l = listener.load()) l->seekFinished();
                 }),
      resumeKeeper(playerControls, folders.positionsFile, std::move(now), resumeSaveInterval),
      list(std::move(random)),
      lastPlaylist(folders.playlistFile()) {
    if (!folders.settingsFile.empty()) settingsFile.emplace(folders.settingsFile);
    // From the start, so a file given on the command line resumes before the window's loop runs.
    seekWorker.start();
}

Session::~Session() { seekWorker.quit(); }

void Session::setListener(SessionListener* l) { listener.store(l); }

void Session::showMessage(const std::string& text, std::optional<double> seconds) {
    if (SessionListener* l = listener.load()) l->showMessage(text, seconds);
}

void Session::showError(const std::string& text) {
    if (SessionListener* l = listener.load()) l->showError(text);
}

int Session::execute(const Command& command) {
    using Kind = Command::Kind;
    if (command.forWindow()) {
        SessionListener* l = listener.load();
        return l ? l->carryOut(command) : -1;
    }
    switch (command.kind) {
    case Kind::TogglePlayPause: togglePlayPause(); return 0;
    case Kind::Play:
        if (!player.isMediaLoaded()) return -1;
        player.setState(Playing);
        return 0;
    case Kind::Pause:
        if (!player.isMediaLoaded()) return -1;
        if (player.playbackState() == Playing) player.setState(Paused);
        return 0;
    case Kind::Stop: stop(); return 0;
    case Kind::SeekTo:
        if (!player.isMediaLoaded()) return -1;
        seekTo(command.value, holdForSeek());
        return 0;
    case Kind::SeekBy: {
        if (!player.isMediaLoaded()) return -1;
        const bool resume = holdForSeek();
        // Unclamped: the seek clamps to the media.
        seekTo(player.position() + command.value, resume);
        return 0;
    }
    case Kind::StartOver: startOver(); return 0;
    case Kind::NextFile: openNeighbour(true); return 0;
    case Kind::PreviousFile: openNeighbour(false); return 0;
    case Kind::OpenFile:
        settleSeeks();
        // As a file chosen in the browser: its folder gives what comes next.
        playlistActive = false;
        return openAndResume(narrowText(command.path), true);
    case Kind::StepFrame: stepFrame(command.number()); return 0;
    case Kind::ChangeVolume: changeVolume(command.number()); return 0;
    case Kind::ToggleMute: toggleMute(); return 0;
    case Kind::ChangeSpeed: setSpeed(action_steps::nextSpeed(player.speed(), command.number())); return 0;
    case Kind::SetSpeed: setSpeed(command.value); return 0;
    case Kind::NextAudioTrack: nextAudioTrack(); return 0;
    case Kind::SelectAudioTrack: selectAudioTrack(command.number()); return 0;
    case Kind::CycleSubtitles: cycleSubtitles(command.number()); return 0;
    case Kind::SelectSubtitles: selectSubtitleTrack(command.number()); return 0;
    case Kind::ToggleSubtitles: toggleSubtitles(); return 0;
    case Kind::TogglePlayNext: togglePlayNextWhenEnded(); return 0;
    case Kind::NextChapter:
    case Kind::PreviousChapter:
        if (!player.isMediaLoaded()) return -1;
        changeChapter(command.kind == Kind::NextChapter ? 1 : -1);
        return 0;
    case Kind::SelectChapter: return selectChapter(command.number());
    case Kind::PlayEntry:
        if (command.number() < 0 || static_cast<std::size_t>(command.number()) >= list.size()) return -1;
        settleSeeks();
        return playEntry(static_cast<std::size_t>(command.number()), true);
    case Kind::RemoveEntry:
        if (command.number() < 0 || static_cast<std::size_t>(command.number()) >= list.size()) return -1;
        removeEntry(static_cast<std::size_t>(command.number()));
        return 0;
    case Kind::MoveEntry:
        if (command.number() < 0 || command.target < 0) return -1;
        if (static_cast<std::size_t>(std::max(command.number(), command.target)) >= list.size()) return -1;
        moveEntry(static_cast<std::size_t>(command.number()), static_cast<std::size_t>(command.target));
        return 0;
    case Kind::AddToPlaylist: addToPlaylist(command.paths); return 0;
    case Kind::ClearPlaylist: clearPlaylist(); return 0;
    case Kind::ShufflePlaylist: shufflePlaylist(); return 0;
    case Kind::CycleRepeat: cycleRepeat(); return 0;
    case Kind::SavePlaylist: return savePlaylist(command.path);
    case Kind::OpenPlaylist: return openPlaylistFile(command.path);
    default: return -1;
    }
}

void Session::settleSeeks() {
    seekWorker.cancelSeeks();
    seekWorker.waitSeekIdle();
}

bool Session::holdForSeek() {
    const PlayerState s = player.playbackState();
    const bool resume = s == Playing || seekWorker.isResumeWanted();
    if (s != Paused) player.setState(Paused);
    return resume;
}

void Session::seekTo(double target, bool resume) {
    landedChapter.reset();
    seekWorker.requestSeek(target, resume);
}

bool Session::isSeeking() { return seekWorker.isActive(); }

bool Session::isResumeWanted() { return seekWorker.isResumeWanted(); }

void Session::waitSeekIdle() { seekWorker.waitUntilDone(); }

bool Session::isSeekLanding() {
    // Paused, the decoders wait for play before the place's first picture: the seek has landed once the
    // worker is done.
    return seekWorker.isActive() || (player.isSettling() && player.playbackState() == Playing);
}

void Session::togglePlayPause() {
    if (!player.isMediaLoaded()) return;
    const PlayerState s = player.playbackState();
    if (s == Playing) player.setState(Paused);
    else if (s == Idle || s == Paused) player.setState(Playing);
}

void Session::stop() {
    if (!player.isMediaLoaded()) return;
    settleSeeks();
    resumeKeeper.keepCurrent();
    player.stop();
    readChapters();
    if (SessionListener* l = listener.load()) l->mediaChanging();
}

int Session::open(const std::filesystem::path& path, bool autoplay) {
    if (!isMediaFile(path)) return -1;
    settleSeeks();
    const std::string narrowPath = narrowText(path);
    if (player.isMediaLoaded() && narrowPath == player.currentPath()) {
        if (autoplay) player.setState(Playing);
        showError("");
        return 0;
    }
    // A file chosen on its own: its folder gives what comes next until the playlist plays again.
    playlistActive = false;
    return openAndResume(narrowPath, autoplay);
}

int Session::openAndResume(const std::string& path, bool autoplay) {
    resumeKeeper.keepCurrent();
    // Before the open (after the keeping, as the file asked for may be the one open): a file with a kept
    // place is opened paused, and its decoders wait for the seek's resume, so the first picture shown is
    // the kept place's and the start never flashes by before it.
    const std::optional<double> kept = resumeKeeper.positionFor(path);
    if (SessionListener* l = listener.load()) l->mediaChanging();
    const int opened = player.open(path, autoplay && !kept);
    readChapters();
    if (opened < 0) {
        showError("Cannot open media file.");
        return -1;
    }
    showError("");
    if (!kept) {
        if (!autoplay) player.showPreviewAt(0);
        return 0;
    }
    // Staying paused, nothing is decoded until play: the preview shows the place meanwhile.
    if (!autoplay) player.showPreviewAt(*kept);
    seekTo(*kept, autoplay);
    showMessage("Resumed at " + formatTime(*kept) + " — Home: start over", session_tuning::resumeMessageSeconds);
    return 0;
}

namespace {

bool namesAList(const std::filesystem::path& path) {
    return playlist_format::kindByName(narrowText(path)) != playlist_format::Kind::NotAList;
}

// A path given to the player as a playlist entry: URLs as they are, local paths made absolute.
std::string entryLocation(const std::filesystem::path& path) {
    std::string text = narrowText(path);
    if (text.find("://") != std::string::npos) return text;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? text : narrowText(absolute.lexically_normal());
}

std::string entryName(const PlaylistEntry& entry) {
    if (entry.title && !entry.title->empty()) return *entry.title;
    return drawableText(displayName(std::filesystem::path(entry.location)));
}

}  // namespace

int Session::openFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return -1;
    filesGiven = true;
    if (files.size() == 1 && !namesAList(files.front())) {
        playlistActive = false;
        settleSeeks();
        return openAndResume(narrowText(files.front()), true);
    }
    if (files.size() == 1) return openPlaylistFile(files.front());
    std::vector<PlaylistEntry> entries = entriesFor(files);
    if (entries.empty()) {
        showError("Cannot open media file.");
        return -1;
    }
    list.clear();
    list.append(std::move(entries));
    playlistChanged = true;
    settleSeeks();
    return playEntry(0, true);
}

std::vector<PlaylistEntry> Session::entriesFor(const std::vector<std::filesystem::path>& paths) {
    std::vector<PlaylistEntry> entries;
    for (const std::filesystem::path& path : paths) {
        if (!namesAList(path)) {
            entries.push_back({entryLocation(path), std::nullopt, std::nullopt});
            continue;
        }
        playlist_format::Reading reading = playlist_file::read(path);
        if (reading.kind == playlist_format::Kind::Stream) {
            entries.push_back({entryLocation(path), std::nullopt, std::nullopt});
            continue;
        }
        if (const std::string line = playlist_file::summary(narrowText(path), reading); !line.empty()) {
            diagnostics::writeLine(line);
            showMessage(line);
        }
        entries.insert(entries.end(), std::make_move_iterator(reading.entries.begin()),
                       std::make_move_iterator(reading.entries.end()));
    }
    return entries;
}

int Session::openPlaylistFile(const std::filesystem::path& path) {
    playlist_format::Reading reading = playlist_file::read(path);
    if (reading.kind == playlist_format::Kind::Stream) {
        playlistActive = false;
        settleSeeks();
        return openAndResume(entryLocation(path), true);
    }
    const std::string line = playlist_file::summary(narrowText(path), reading);
    if (!line.empty()) diagnostics::writeLine(line);
    if (reading.entries.empty()) {
        showMessage(line.empty() ? "Nothing to play in " + drawableText(displayName(path)) : line);
        return -1;
    }
    list.clear();
    list.append(std::move(reading.entries));
    playlistChanged = true;
    settleSeeks();
    const int played = playEntry(0, true);
    // After the entry's own message, which would replace it.
    if (!line.empty()) showMessage(line, session_tuning::boundMessageSeconds);
    return played;
}

int Session::playEntry(std::size_t index, bool autoplay, bool forward) {
    std::optional<std::size_t> at = index;
    // Each entry once at most: a list of entries none of which opens ends, with or without repeat.
    for (std::size_t tried = 0; at && tried < list.size(); ++tried) {
        list.setPlaying(*at);
        const PlaylistEntry& entry = list.entries()[*at];
        if (openAndResume(entry.location, autoplay) == 0) {
            playlistActive = true;
            return 0;
        }
        showMessage("Cannot open " + entryName(entry) + ": skipped");
        at = forward ? list.next() : list.previous();
    }
    // Nothing of the list plays: the browser's folder gives what comes next again.
    if (at) showMessage("No entry of the playlist could be opened");
    playlistActive = false;
    list.setPlaying(std::nullopt);
    return -1;
}

std::optional<std::size_t> Session::playingEntry() const { return playlistActive ? list.playing() : std::nullopt; }

void Session::addToPlaylist(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> usable;
    for (const std::filesystem::path& path : paths)
        if (isMediaFile(path) || namesAList(path)) usable.push_back(path);
    std::vector<PlaylistEntry> entries = entriesFor(usable);
    if (entries.empty()) {
        showMessage("Nothing to add to the playlist");
        return;
    }
    const std::size_t count = entries.size();
    list.append(std::move(entries));
    playlistChanged = true;
    showMessage(count == 1 ? "Added to the playlist" : "Added " + std::to_string(count) + " to the playlist");
}

void Session::removeEntry(std::size_t index) {
    list.remove(index);
    playlistChanged = true;
}

void Session::moveEntry(std::size_t from, std::size_t to) {
    list.move(from, to);
    playlistChanged = true;
}

void Session::clearPlaylist() {
    list.clear();
    // What plays goes on; its folder now gives what comes next.
    playlistActive = false;
    playlistChanged = true;
    showMessage("Playlist cleared");
}

void Session::shufflePlaylist() {
    if (list.empty()) {
        showMessage("Playlist empty");
        return;
    }
    // The playing entry is only first in the list while the list plays it.
    if (!playlistActive) list.setPlaying(std::nullopt);
    list.shuffle();
    playlistChanged = true;
    showMessage("Playlist shuffled");
}

void Session::cycleRepeat() {
    using Repeat = Playlist::Repeat;
    const Repeat next = list.repeat() == Repeat::Off   ? Repeat::All
                        : list.repeat() == Repeat::All ? Repeat::One
                                                       : Repeat::Off;
    list.setRepeat(next);
    showMessage(next == Repeat::Off ? "Repeat: off" : next == Repeat::All ? "Repeat: all" : "Repeat: one");
}

int Session::savePlaylist(const std::filesystem::path& path) {
    const std::string problem = playlist_file::write(path, list.entries());
    if (!problem.empty()) {
        showMessage("Cannot save the playlist: " + problem);
        return -1;
    }
    showMessage("Playlist saved: " + drawableText(displayName(path)));
    return 0;
}

void Session::openDropped(const std::vector<std::filesystem::path>& paths) {
    const drop_rule::Decision decision = drop_rule::decide(paths);
    if (decision.ignored > 0)
        diagnostics::writeLine("Archivos adicionales ignorados: " + std::to_string(decision.ignored));
    const std::string bound = std::to_string(decision.files.size());
    switch (decision.action) {
    case drop_rule::Action::Play:
        if (decision.files.size() > 1 || namesAList(decision.path)) openFiles(decision.files);
        else open(decision.path, true);
        // After the open, whose own message would replace it.
        if (decision.bounded)
            showMessage("Playing the first " + bound + " dropped files", session_tuning::boundMessageSeconds);
        break;
    case drop_rule::Action::AddSubtitles:
        if (player.isMediaLoaded()) addSubtitleFiles(decision.files);
        else showError("Cannot open media file.");
        if (decision.bounded && player.isMediaLoaded())
            showMessage("Added the first " + bound + " dropped subtitle files", session_tuning::boundMessageSeconds);
        break;
    case drop_rule::Action::OpenFolder:
        if (SessionListener* l = listener.load()) l->showFolder(decision.path);
        break;
    case drop_rule::Action::Refuse: showError("Cannot open media file."); break;
    case drop_rule::Action::Nothing: break;
    }
}

std::string Session::browserFilter() const {
    const SessionListener* l = listener.load();
    return l ? l->browserFilter() : std::string();
}

bool Session::hasNeighbour(bool forward) {
    if (playlistActive) return forward ? list.canGoNext() : list.canGoPrevious();
    return player.isMediaLoaded() && !sequence.step(player.currentPath(), forward, browserFilter()).file.empty();
}

void Session::openNeighbour(bool forward) {
    // A list restored or built with nothing playing starts with the next key.
    if (playlistActive || (!player.isMediaLoaded() && !list.empty())) {
        const std::optional<std::size_t> entry = forward ? list.next() : list.previous();
        if (!entry) {
            showMessage(forward ? "Last file in the list" : "First file in the list");
            return;
        }
        const bool autoplay =
            !player.isMediaLoaded() || player.playbackState() == Playing || seekWorker.isResumeWanted();
        settleSeeks();
        // Before the open: a skip's message, or the resume's, replaces it.
        showMessage(entryName(list.entries()[*entry]));
        playEntry(*entry, autoplay, forward);
        return;
    }
    if (!player.isMediaLoaded()) return;
    const FileSequence::Outcome next = sequence.step(player.currentPath(), forward, browserFilter());
    if (next.file.empty()) {
        showMessage(next.message);
        return;
    }
    const bool autoplay = player.playbackState() == Playing || seekWorker.isResumeWanted();
    settleSeeks();
    showMessage(drawableText(displayName(next.file)));
    openAndResume(narrowText(next.file), autoplay);
}

void Session::startOver() {
    if (!player.isMediaLoaded()) return;
    resumeKeeper.forgetCurrent();
    seekTo(0.0, holdForSeek());
    // The offer to start over has been taken.
    if (SessionListener* l = listener.load()) l->clearMessage();
}

void Session::stepFrame(int direction) {
    if (!player.isMediaLoaded() || !player.hasVideo()) return;
    // First let a seek finish, and its resume with it: pausing before would leave a resume the worker had
    // already decided to set playback going again after the step.
    settleSeeks();
    // Before the first picture has been presented (a file opened paused shows its preview) the clock
    // says where playback stands.
    const double shownTime = player.shownPictureTime().value_or(player.position());
    const double frame = player.frameDuration();
    const std::optional<double> target = action_steps::frameStepTarget(shownTime, frame, direction, player.duration());
    if (player.playbackState() == Playing) player.setState(Paused);
    if (!target) {
        showMessage(direction > 0 ? "Last picture" : "First picture");
        return;
    }
    landedChapter.reset();
    if (player.seekExact(*target) < 0) return;
    const double picture = shownTime + (direction > 0 ? frame : -frame);
    showMessage("Frame " + std::to_string(action_steps::frameNumber(picture, frame)));
}

void Session::readChapters() {
    chapterListDuration = player.isMediaLoaded() ? player.duration() : 0.0;
    chapterList = player.isMediaLoaded() ? ChapterList(player.chapters(), chapterListDuration) : ChapterList();
    landedChapter.reset();
}

int Session::currentChapter() const {
    return player.isMediaLoaded() ? chapterList.currentAt(player.position(), landedChapter) : -1;
}

void Session::changeChapter(int step) {
    if (chapterList.empty()) {
        showMessage("No chapters");
        return;
    }
    const double now = player.position();
    const std::optional<ChapterList::Jump> jump =
        step > 0 ? chapterList.next(now, landedChapter)
                 : chapterList.previous(now, landedChapter, session_tuning::chapterRestartSeconds);
    // Only `@` from the last chapter finds nothing; mpv would end the file, which a key for chapters should not.
    if (!jump) {
        showMessage("Last chapter");
        return;
    }
    goToChapter(*jump);
}

int Session::selectChapter(int index) {
    if (!player.isMediaLoaded() || index < 0 || index >= chapterList.count()) return -1;
    goToChapter({index, chapterList.entries()[static_cast<size_t>(index)].start});
    return 0;
}

void Session::goToChapter(const ChapterList::Jump& jump) {
    const bool resume = holdForSeek();
    // Exact, as mpv seeks to a chapter: the chapter's first picture, not the key frame before it, which
    // belongs to the chapter before.
    seekWorker.requestSeek(jump.time, resume, true);
    if (jump.index >= 0) landedChapter = jump.index;
    else landedChapter.reset();
    showMessage(chapterList.message(jump.index));
}

void Session::toggleMute() {
    player.setMuted(!player.isMuted());
    showMessage(player.isMuted() ? "Muted" : action_steps::volumeText(player.volume()));
}

void Session::changeVolume(int steps) {
    player.setVolume(action_steps::stepVolume(player.volume(), steps));
    // As in mpv, a muted player stays muted and says so.
    showMessage(action_steps::volumeText(player.volume()) + (player.isMuted() ? " (muted)" : ""));
}

void Session::setSpeed(double speed) {
    player.setSpeed(speed);
    showMessage(action_steps::speedText(player.speed()));
}

void Session::nextAudioTrack() {
    if (!player.isMediaLoaded()) return;
    const int count = static_cast<int>(player.audioTracks().size());
    if (count == 0) {
        showMessage("No audio");
        return;
    }
    selectAudioTrack(action_steps::nextTrack(player.currentAudioTrack(), count));
}

void Session::selectAudioTrack(int index) {
    const std::vector<std::string> tracks = player.audioTracks();
    const int count = static_cast<int>(tracks.size());
    if (index < 0 || index >= count) return;
    if (index != player.currentAudioTrack()) {
        settleSeeks();
        // From the picture on screen, so the switch neither skips nor repeats any of the picture.
        const double at = player.shownPictureTime().value_or(player.position());
        if (player.selectAudioTrack(index, at) < 0) {
            showMessage("Cannot play audio track " + std::to_string(index + 1) + ": " +
                        tracks[static_cast<size_t>(index)]);
            return;
        }
    }
    showMessage(action_steps::audioTrackText(index, count, tracks[static_cast<size_t>(index)]));
}

void Session::cycleSubtitles(int step) {
    if (!player.isMediaLoaded()) return;
    const int count = static_cast<int>(player.subtitleTracks().size());
    selectSubtitleTrack(subtitle_choice::nextTrack(player.subtitleTrack(), count, step));
}

void Session::selectSubtitleTrack(int index) {
    if (!player.isMediaLoaded()) return;
    const std::vector<subtitle_choice::TrackInfo> tracks = player.subtitleTracks();
    if (index >= static_cast<int>(tracks.size())) return;
    player.selectSubtitleTrack(index);
    // Choosing a track means wanting to see it, as in mpv.
    if (index >= 0) player.setSubtitlesVisible(true);
    showMessage(subtitle_choice::trackMessage(index, tracks));
}

void Session::addSubtitleFiles(const std::vector<std::filesystem::path>& files) {
    if (!player.isMediaLoaded()) return;
    int first = -1;
    for (const std::filesystem::path& file : files) {
        const int index = player.addSubtitleFile(narrowText(file));
        if (index < 0) showMessage("Cannot read subtitle file: " + drawableText(displayName(file)));
        else if (first < 0) first = index;
    }
    if (first >= 0) selectSubtitleTrack(first);
}

void Session::toggleSubtitles() {
    if (!player.isMediaLoaded()) return;
    const bool shown = !player.subtitlesVisible();
    player.setSubtitlesVisible(shown);
    showMessage(shown ? "Subtitles visible" : "Subtitles hidden");
}

void Session::togglePlayNextWhenEnded() {
    settings.playNextWhenEnded = !settings.playNextWhenEnded;
    saveSettings();
    showMessage(settings.playNextWhenEnded ? "Play next file: on" : "Play next file: off");
}

void Session::turn() {
    resumeKeeper.turn();
    // A file that states no length has one once it has played to its end: past-the-end chapters go then.
    if (player.isMediaLoaded() && player.duration() != chapterListDuration) readChapters();
    if (!player.isMediaLoaded() || !player.hasPlaybackEnded()) {
        endFollowed = false;
        return;
    }
    if (endFollowed) return;
    endFollowed = true;
    // Watched to the end: nothing left to resume.
    resumeKeeper.keepCurrent();
    if (playlistActive) {
        // The list plays on whatever the setting, which is for a file's folder.
        if (const std::optional<std::size_t> entry = list.afterEnd()) {
            settleSeeks();
            playEntry(*entry, true);
        }
        return;
    }
    if (settings.playNextWhenEnded) openNeighbour(true);
}

void Session::restoreSettings() {
    if (!settingsFile) return;
    std::string problem;
    settings = Settings::fromDocument(settingsFile->read(), problem);
    if (!problem.empty()) settingsFile->reportUnreadable(problem);
    // Nothing kept (the first run): the player's own defaults stand.
    if (settings.soundKept) {
        player.setVolume(settings.volume);
        player.setMuted(settings.muted);
    }
    std::error_code error;
    if (!settings.folder.empty() && std::filesystem::is_directory(settings.folder, error))
        if (SessionListener* l = listener.load()) l->showFolder(settings.folder);
    // Shown, not played: the last run's list waits for a double-click or the next key.
    if (!filesGiven && list.empty()) list.append(lastPlaylist.load());
}

void Session::saveSettings() {
    if (!settingsFile) return;
    settings.volume = player.volume();
    settings.muted = player.isMuted();
    // Without a window the folder read at the start stays.
    if (const SessionListener* l = listener.load()) settings.folder = l->browserFolder();
    settingsFile->update([this](StateDocument& document) { settings.writeTo(document); });
}

void Session::finish() {
    resumeKeeper.keepCurrent();
    saveSettings();
    // Unchanged, the kept list stays as it is: one file played alone leaves the last list for the next run.
    if (playlistChanged && lastPlaylist.save(list.entries())) playlistChanged = false;
    seekWorker.quit();
}
