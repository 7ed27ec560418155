#include "gui/VideoMenu.h"

#include <string>
#include <utility>
#include <vector>

#include "core/PlayerControls.h"
#include "gui/ActionSteps.h"
#include "gui/ImGuiCompat.h"
#include "gui/KeyHelp.h"
#include "gui/PlayerActions.h"
#include "pipeline/SubtitleChoice.h"

namespace {
constexpr const char* popupId = "video_menu";
}  // namespace

VideoMenu::VideoMenu(PlayerControls& playerControls, PlayerActions& actions, KeyHelp& keyHelp, NextFileOption nextFile)
    : player(playerControls), act(actions), help(keyHelp), playNext(std::move(nextFile)) {}

void VideoMenu::openIfRightClicked() {
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(popupId);
}

void VideoMenu::draw() {
    if (!ImGui::BeginPopup(popupId)) return;
    const bool loaded = player.isMediaLoaded();
    const std::vector<std::string> tracks = player.audioTracks();
    if (ImGui::BeginMenu("Audio track", loaded && !tracks.empty())) {
        const int current = player.currentAudioTrack();
        for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
            const std::string label = std::to_string(i + 1) + ": " + tracks[static_cast<size_t>(i)];
            if (ImGui::MenuItem(label.c_str(), nullptr, i == current)) act.selectAudioTrack(i);
        }
        ImGui::EndMenu();
    }
    drawSubtitleMenu(loaded);
    if (ImGui::BeginMenu("Speed")) {
        for (double speed : action_steps::speeds) {
            const std::string label = action_steps::speedText(speed).substr(6);  // the number and ×
            if (ImGui::MenuItem(label.c_str(), nullptr, speed == player.speed())) act.setSpeed(speed);
        }
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Mute", "m", player.isMuted())) act.toggleMute();
    if (ImGui::MenuItem("Volume up", "Up")) act.changeVolume(1);
    if (ImGui::MenuItem("Volume down", "Down")) act.changeVolume(-1);
    ImGui::Separator();
    if (ImGui::MenuItem("Next picture", ".", false, loaded && player.hasVideo())) act.stepFrame(1);
    if (ImGui::MenuItem("Previous picture", ",", false, loaded && player.hasVideo())) act.stepFrame(-1);
    if (ImGui::MenuItem("Save picture", "s", false, loaded && player.hasVideo())) act.saveScreenshot();
    if (ImGui::MenuItem("Fullscreen", "f", act.isFullscreen())) act.toggleFullscreen();
    if (ImGui::MenuItem("Play the next file at the end", "L", playNext.isOn())) playNext.toggle();
    ImGui::Separator();
    if (ImGui::MenuItem("Keys", "?", help.isOpen())) help.toggle();
    ImGui::EndPopup();
}

void VideoMenu::drawSubtitleMenu(bool loaded) {
    const std::vector<subtitle_choice::TrackInfo> tracks = player.subtitleTracks();
    if (!ImGui::BeginMenu("Subtitles", loaded && !tracks.empty())) return;
    const int current = player.subtitleTrack();
    for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
        const std::string name = subtitle_choice::trackName(tracks[static_cast<size_t>(i)]);
        const std::string label = std::to_string(i + 1) + (name.empty() ? "" : ": " + name);
        if (ImGui::MenuItem(label.c_str(), nullptr, i == current)) act.selectSubtitleTrack(i);
    }
    if (ImGui::MenuItem("Subtitles off", nullptr, current < 0)) act.selectSubtitleTrack(-1);
    ImGui::Separator();
    if (ImGui::MenuItem("Show subtitles", "v", player.subtitlesVisible())) act.toggleSubtitles();
    ImGui::EndMenu();
}
