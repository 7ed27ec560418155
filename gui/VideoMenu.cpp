/*
 * Builds the right-click menu afresh on each frame it is open, reading checks and enabled states
 * from the player, the session, the key list and the window. Nothing is cached between frames, so
 * a change made by a key shows up at the next draw. openIfRightClicked only marks the popup as
 * open; draw, called every frame, is what shows it. A chosen entry changes nothing here but passes
 * a Command to the session.
 */
#include "gui/VideoMenu.h"

#include <string>
#include <vector>

#include "app/ActionSteps.h"
#include "app/ChapterList.h"
#include "app/Command.h"
#include "app/Session.h"
#include "core/PlayerControls.h"
#include "gui/ImGuiCompat.h"
#include "gui/KeyBindings.h"
#include "gui/KeyHelp.h"
#include "gui/PlaylistPanel.h"
#include "gui/WindowActions.h"
#include "subtitles/SubtitleChoice.h"

namespace {
// Dear ImGui hashes this name with the current ID stack, so openIfRightClicked and draw must be
// called at the same ID level of the same window, or the popup never appears.
constexpr const char* popupId = "video_menu";
using Kind = Command::Kind;
}  // namespace

VideoMenu::VideoMenu(PlayerControls& playerControls, Session& playSession, const KeyHelp& keyHelp,
                     const WindowActions& window)
    : player(playerControls), session(playSession), help(keyHelp), windowActions(window) {}

void VideoMenu::openIfRightClicked() {
    // Acts on the release of the button, not the press.
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(popupId);
}

void VideoMenu::item(const char* label, const Command& command, bool selected, bool enabled) {
    // An empty string means the command has no key; null then makes Dear ImGui leave the hint out.
    // The result is indexed at once, so it must not be null itself.
    const char* shortcut = KeyBindings::shortcutFor(command);
    if (ImGui::MenuItem(label, shortcut[0] ? shortcut : nullptr, selected, enabled)) session.execute(command);
}

void VideoMenu::draw() {
    // EndPopup belongs only to a BeginPopup that returned true, hence the bare return. The
    // submenus pair BeginMenu and EndMenu the same way.
    if (!ImGui::BeginPopup(popupId)) return;
    const bool loaded = player.isMediaLoaded();
    // A local copy, so a command carried out inside the loop cannot change the list being walked.
    const std::vector<std::string> tracks = player.audioTracks();
    if (ImGui::BeginMenu("Audio track", loaded && !tracks.empty())) {
        const int current = player.currentAudioTrack();
        for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
            // People count from 1 and the command from 0: index 0 reads "1: name". The number also
            // keeps the IDs of two tracks with equal names apart, as the label is the ID.
            const std::string label = std::to_string(i + 1) + ": " + tracks[static_cast<size_t>(i)];
            if (ImGui::MenuItem(label.c_str(), nullptr, i == current))
                session.execute(Command::of(Kind::SelectAudioTrack, i));
        }
        ImGui::EndMenu();
    }
    drawSubtitleMenu(loaded);
    if (ImGui::BeginMenu("Speed")) {
        for (double speed : action_steps::speeds) {
            // The text must have at least six bytes, or substr throws.
            const std::string label = action_steps::speedText(speed).substr(6);  // the number and ×
            // An exact comparison: a speed that is not in the table leaves every entry unchecked.
            if (ImGui::MenuItem(label.c_str(), nullptr, speed == player.speed()))
                session.execute(Command::of(Kind::SetSpeed, speed));
        }
        ImGui::EndMenu();
    }
    // A sound-only file is loaded but has no pictures to step through or save.
    const bool pictures = loaded && player.hasVideo();
    item("Mute", Command::of(Kind::ToggleMute), player.isMuted());
    item("Volume up", Command::of(Kind::ChangeVolume, 1));
    item("Volume down", Command::of(Kind::ChangeVolume, -1));
    ImGui::Separator();
    item("Next picture", Command::of(Kind::StepFrame, 1), false, pictures);
    item("Previous picture", Command::of(Kind::StepFrame, -1), false, pictures);
    item("Save picture", Command::of(Kind::SaveScreenshot), false, pictures);
    item("Fullscreen", Command::of(Kind::ToggleFullscreen), windowActions.isFullscreen());
    item("Play the next file at the end", Command::of(Kind::TogglePlayNext), session.playsNextWhenEnded());
    drawChapterMenu(loaded);
    // After the chapters, so the entries above keep their places.
    const bool listed = !session.playlist().empty();
    item("Shuffle the playlist", Command::of(Kind::ShufflePlaylist), false, listed);
    // The mode in the label, as on the playlist's button; the ID stays while it changes.
    const std::string repeat = std::string(PlaylistPanel::repeatLabel(session.playlist().repeat())) + "###repeat";
    item(repeat.c_str(), Command::of(Kind::CycleRepeat));
    ImGui::Separator();
    item("Keys", Command::of(Kind::ToggleKeyList), help.isOpen());
    ImGui::EndPopup();
}

void VideoMenu::drawChapterMenu(bool loaded) {
    const ChapterList& chapters = session.chapters();
    // Disabled rather than absent for a file without chapters, so the entries keep their places.
    if (!ImGui::BeginMenu("Chapters", loaded && !chapters.empty())) return;
    const int current = session.currentChapter();
    for (int i = 0; i < chapters.count(); ++i) {
        const std::string label = std::to_string(i + 1) + ": " + chapters.entries()[static_cast<size_t>(i)].name;
        ImGui::PushID(i);  // two chapters may share a name
        // The pushed index is popped whether or not the entry was chosen, which keeps the ID stack
        // balanced.
        if (ImGui::MenuItem(label.c_str(), nullptr, i == current)) session.execute(Command::of(Kind::SelectChapter, i));
        ImGui::PopID();
    }
    ImGui::Separator();
    // These two need no enabled test, since the submenu opens only when there are chapters.
    item("Next chapter", Command::of(Kind::NextChapter));
    item("Previous chapter", Command::of(Kind::PreviousChapter));
    ImGui::EndMenu();
}

void VideoMenu::drawSubtitleMenu(bool loaded) {
    // Fetched before the submenu begins because an empty list disables it.
    const std::vector<subtitle_choice::TrackInfo> tracks = player.subtitleTracks();
    if (!ImGui::BeginMenu("Subtitles", loaded && !tracks.empty())) return;
    const int current = player.subtitleTrack();
    for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
        const std::string name = subtitle_choice::trackName(tracks[static_cast<size_t>(i)]);
        // At index 1 a track named "English" reads "2: English", and a nameless one just "2".
        const std::string label = std::to_string(i + 1) + (name.empty() ? "" : ": " + name);
        if (ImGui::MenuItem(label.c_str(), nullptr, i == current))
            session.execute(Command::of(Kind::SelectSubtitles, i));
    }
    // A negative index stands for no track, both as the player reports it and in the command.
    if (ImGui::MenuItem("Subtitles off", nullptr, current < 0)) session.execute(Command::of(Kind::SelectSubtitles, -1));
    ImGui::Separator();
    // Visibility is a state of its own beside the chosen track, so the check here is independent
    // of the ones above.
    item("Show subtitles", Command::of(Kind::ToggleSubtitles), player.subtitlesVisible());
    ImGui::EndMenu();
}
