/*
 * Draws the controls panel anew each frame and acts on its input in the same pass. A press on the
 * seek bar holds playback through the session, movement goes through scrubTo to the player as
 * preview requests, and only the release commits a seek. seekbarDragging and previewShown tie the
 * parts together: they stop the knob from following the clock and decide whether decoded pictures
 * may reach the screen. A preview outlives the drag, until a decoded picture replaces it or
 * resetScrub drops it. Icons need loadIcons first; without them the buttons show text.
 */
#include "gui/ControlsBar.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/ChapterList.h"
#include "app/Command.h"
#include "app/Session.h"
#include "common/Diagnostics.h"
#include "common/Format.h"
#include "core/PlayerControls.h"
#include "gui/ImGuiCompat.h"
#include "gui/InterfaceTuning.h"
#include "gui/Layout.h"
#include "gui/Resources.h"
#include "pipeline/VPlayer.h"

namespace {
// The chapter marks on the seek bar: an amber tick a little taller than the bar, seen on its played white
// and its unplayed grey alike.
constexpr float markHalfWidth = 1.0f;
// With the bar drawn 3 pixels either side of its centre line, a mark is 12 pixels tall against the
// bar's 6.
constexpr float markHalfHeight = 6.0f;
constexpr ImU32 markColour = IM_COL32(240, 170, 40, 255);
// The chapter's name takes at most this share of the bar's width, so a long one leaves room for the title.
constexpr float chapterNameShare = 0.35f;
}  // namespace

ControlsBar::ControlsBar(PlayerControls& playerControls, VPlayer& videoOutput, Session& playSession, Action playPause)
    : player(playerControls),
      video(videoOutput),
      session(playSession),
      togglePlayPause(std::move(playPause)),
      hover(playerControls, videoOutput) {}

void ControlsBar::loadIcons() {
    SDL_Renderer* renderer = video.renderer();
    // Each file is paired with the member it fills. A failed load writes its line and the loop
    // goes on, so one missing file costs one icon only.
    const std::pair<const char*, IconTexture*> icons[] = {
        {"controles/izquierda.png", &iconBack}, {"controles/boton-de-play.png", &iconPlay},
        {"controles/pausa.png", &iconPause},    {"controles/derecha.png", &iconForward},
        {"controles/detener.png", &iconStop},
    };
    // Resources::loadIcon searches only the folders the program finds its data in; without this line a
    // broken install would show as text buttons with nothing to say why.
    for (const auto& [file, icon] : icons)
        if (!Resources::loadIcon(renderer, file, *icon, true))
            diagnostics::writeLine(std::string("No se pudo cargar el icono: ") + file);
}

void ControlsBar::freeIcons() {
    hover.freeTexture();
    // Resetting each entry after its texture is destroyed keeps a second call from destroying it
    // twice, and sends iconButton to its text label instead of a dead texture.
    for (IconTexture* icon : {&iconBack, &iconPlay, &iconPause, &iconForward, &iconStop}) {
        if (icon->texture) SDL_DestroyTexture(icon->texture);
        *icon = IconTexture{};
    }
}

// A held bar blocks pictures whatever the playback state. After the release a preview blocks them
// only while playback is not running: paused, it stays on screen; playing, the next picture may
// take its place.
bool ControlsBar::letsPicturesThrough() const {
    return !seekbarDragging && (!previewShown || player.playbackState() == Playing);
}

void ControlsBar::pictureReplacedPreview() {
    if (previewShown) forgetPreview();
}

// Only the bookkeeping goes; the picture on screen is left to the caller. The throttle is reset as
// well, so the next scrub is not measured against a request from before.
void ControlsBar::forgetPreview() {
    previewShown = false;
    lastPreview = seekbar::ScrubThrottle{};
}

// Ends a drag without seeking: draw tests seekbarDragging before it commits, so letting go of the
// button later does nothing. resumeAfterDrag is cleared too, so that it cannot carry over to
// another file.
void ControlsBar::resetScrub() {
    hover.hide();
    seekbarDragging = false;
    resumeAfterDrag = false;
    if (previewShown) {
        forgetPreview();
        video.clearPicture();
    }
}

// Works in two independent steps: ask for a picture near `t` if the throttle allows it, then show
// one if it is ready. `force` is passed for the press, which should not wait for the throttle.
void ControlsBar::scrubTo(double t, bool force) {
    if (!player.isMediaLoaded() || t < 0) return;
    const uint32_t now = SDL_GetTicks();
    if (seekbar::scrubRequestDue(lastPreview, t, now, force)) {
        // The throttle remembers only requests that were accepted (0), so a refused one does not
        // count and can be tried again on the next call.
        if (player.requestPreview(t) == 0) lastPreview = {t, now};
    }
    // Tried on every call that passes the guard, not just when a request went out, so a picture
    // that becomes ready between two requests still appears. A failure leaves previewShown alone,
    // since an earlier preview may still be up.
    if (player.showReadyPreview(t, tuning::scrubCacheTolerance) == 0) previewShown = true;
}

// Input is handled before anything is painted, so the knob and the label already show this frame's
// pointer. The style pushes and BeginChild here are undone at the very end; an early return in
// between would leave them unbalanced.
void ControlsBar::draw(float width, float height) {
    ImDrawList* rootDrawList = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    rootDrawList->AddRectFilled(origin, corner, IM_COL32(13, 15, 20, 250), 10.0f);
    rootDrawList->AddRect(origin, corner, IM_COL32(44, 47, 56, 215), 10.0f, 0, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 18));
    ImGui::BeginChild("controls", ImVec2(width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);

    const bool loaded = player.isMediaLoaded();
    const double duration = player.duration();
    const double clock = seekbar::shownClock(player.position(), duration);
    // An unknown duration becomes 0, which makes `seekable` false and so guards the division by
    // durationF further down.
    const float durationF = duration > 0 ? static_cast<float>(duration) : 0.0f;
    const bool seekable = loaded && durationF > 0;

    // Seeks are carried out on another thread, so the clock may still show the old time after a
    // release. Following it then would make the knob jump back before the seek lands.
    const bool followsClock = !seekbarDragging && !previewShown && !session.isSeeking();
    seekbarPosition =
        seekbar::knobTime(seekbarPosition, static_cast<float>(clock), seekable ? durationF : 0.0f, followsClock);

    const layout::ControlsGeometry g =
        layout::controlsGeometry(width, height, ImGui::GetTextLineHeight(), ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetCursorPos(ImVec2(g.seekbar.x, g.seekbar.y));
    // The IsItem queries down to the hover preview all refer to this button because it is the last
    // item submitted. Another widget placed in between would take over those queries.
    ImGui::InvisibleButton("##seekbar", ImVec2(g.seekbar.width, g.seekbar.height));
    const float left = ImGui::GetItemRectMin().x, right = ImGui::GetItemRectMax().x;
    const float top = ImGui::GetItemRectMin().y;
    if (loaded && duration > 0) {
        const float pointerX = ImGui::GetIO().MousePos.x;
        if (ImGui::IsItemActivated()) {
            seekbarDragging = true;
            // Playback is held for the length of the drag; the answer is kept until the release,
            // when seekTo is told whether to resume.
            resumeAfterDrag = session.holdForSeek();
            seekbarPosition = layout::timeAtPointer(pointerX, left, right, durationF);
            scrubTo(seekbarPosition, true);
        }
        if (ImGui::IsItemActive()) {
            seekbarPosition = layout::timeAtPointer(pointerX, left, right, durationF);
            scrubTo(seekbarPosition, false);
        }
        // The button is no longer active in this frame, so the seek goes to the position from the
        // last frame it was held. previewShown is left set, which keeps the preview up until a
        // decoded picture arrives.
        if (seekbarDragging && ImGui::IsItemDeactivated()) {
            seekbarDragging = false;
            session.seekTo(seekbarPosition, resumeAfterDrag);
            resumeAfterDrag = false;
        }
    }

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    // At 30 s of 120 s the fraction is 0.25; on a bar from x = 100 to 500 that puts the knob at
    // 200. When not seekable it rests at the left end.
    const float fraction = seekable ? std::clamp(seekbarPosition / durationF, 0.0f, 1.0f) : 0.0f;
    const float cy = top + 10.0f;
    const float knobX = left + (right - left) * fraction;
    drawList->AddRectFilled(ImVec2(left, cy - 3), ImVec2(right, cy + 3), IM_COL32(70, 72, 78, 255), 3.0f);
    if (fraction > 0)
        drawList->AddRectFilled(ImVec2(left, cy - 3), ImVec2(knobX, cy + 3), IM_COL32(236, 237, 240, 255), 3.0f);
    const ChapterList& chapters = session.chapters();
    if (seekable && !chapters.empty()) {
        std::vector<double> starts;
        starts.reserve(chapters.entries().size());
        for (const ChapterList::Entry& entry : chapters.entries()) starts.push_back(entry.start);
        // Under the knob, which keeps its look where it passes a mark.
        for (float x : seekbar::chapterMarks(starts, duration, left, right))
            drawList->AddRectFilled(ImVec2(x - markHalfWidth, cy - markHalfHeight),
                                    ImVec2(x + markHalfWidth, cy + markHalfHeight), markColour);
    }
    const float knobRadius = seekable ? 7.0f : 5.0f;
    drawList->AddCircleFilled(ImVec2(knobX, cy), knobRadius,
                              seekable ? IM_COL32(246, 247, 249, 255) : IM_COL32(112, 114, 120, 255), 24);
    drawList->AddCircle(ImVec2(knobX, cy), knobRadius, IM_COL32(12, 13, 16, 180), 24, 1.0f);
    if (seekable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Pressing turns the hover into the scrub preview in the video area.
    if (seekable && !seekbarDragging && ImGui::IsItemHovered() && !ImGui::IsItemActive()) {
        // Pointer, bar edges and viewport are all in screen coordinates, as the preview's place
        // needs them comparable.
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        HoverPreview::Place place;
        place.pointerX = ImGui::GetIO().MousePos.x;
        place.barLeft = left;
        place.barRight = right;
        place.barTop = top;
        place.windowLeft = viewport->Pos.x;
        place.windowRight = viewport->Pos.x + viewport->Size.x;
        const double pointed = layout::timeAtPointer(place.pointerX, left, right, durationF);
        // indexAt gives a negative index when no chapter covers the time; it must be tested before
        // the cast to size_t.
        const int at = chapters.indexAt(pointed);
        hover.draw(pointed, duration, place, at >= 0 ? chapters.entries()[static_cast<size_t>(at)].name : "");
    } else {
        hover.hide();
    }

    // Outside a drag the label shows the clock, not seekbarPosition, so the two can differ while a
    // seek is under way.
    const std::string timeLabel = formatTime(seekbarDragging ? seekbarPosition : clock) + " / " +
                                  (loaded && duration > 0 ? formatTime(duration) : std::string("--:--"));
    const std::string title = loaded ? mediaTitle(player.currentPath()) : std::string("No media selected");
    // Right-aligned with a 26-pixel margin: in a bar 800 wide a 90-pixel label starts at 684. The
    // lower bound keeps it from leaving the left edge.
    const float timeX = std::max(width - 26.0f - ImGui::CalcTextSize(timeLabel.c_str()).x, 26.0f);
    // The chapter's name before the time label: of the knob's time while dragging, as the label is.
    const int chapter = !loaded ? -1 : seekbarDragging ? chapters.indexAt(seekbarPosition) : session.currentChapter();
    const std::string chapterName = chapter >= 0 ? chapters.entries()[static_cast<size_t>(chapter)].name : "";
    // Continuing with 800 pixels, the cap is 280: a 400-pixel name is cut to that and starts at
    // 684 - 18 - 280 = 386. The title then gets 386 - 26 - 24 = 336 pixels, and never less than
    // 80.
    const float nameWidth =
        chapterName.empty() ? 0.0f : std::min(ImGui::CalcTextSize(chapterName.c_str()).x, width * chapterNameShare);
    const float nameX = chapterName.empty() ? timeX : timeX - 18.0f - nameWidth;
    ImGui::SetCursorPos(ImVec2(26, 60));
    const float lineHeight = ImGui::GetTextLineHeight();
    ImGui::BeginChild("media_title_line", ImVec2(std::max(nameX - 26.0f - 24.0f, 80.0f), lineHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::TextColored(ImVec4(0.82f, 0.83f, 0.86f, 1.0f), "%s", title.c_str());
    ImGui::EndChild();
    if (!chapterName.empty()) {
        ImGui::SameLine();
        ImGui::SetCursorPos(ImVec2(nameX, 60));
        // A child clips a name too long for its share of the line.
        ImGui::BeginChild("chapter_name", ImVec2(nameWidth, lineHeight), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::TextColored(ImVec4(0.70f, 0.72f, 0.76f, 1.0f), "%s", chapterName.c_str());
        ImGui::EndChild();
    }
    ImGui::SameLine();
    ImGui::SetCursorPosY(60);
    ImGui::SetCursorPosX(timeX);
    ImGui::TextColored(ImVec4(0.58f, 0.60f, 0.64f, 1.0f), "%s", timeLabel.c_str());

    ImGui::SetCursorPosY(g.rowY);
    // Only the first button is placed; the rest follow by SameLine at ItemSpacing.x, the same
    // spacing controlsGeometry was given. Spacing changed here must be changed there too.
    ImGui::SetCursorPosX(g.buttonX[0]);
    // iconButton has to come first in the condition: with `loaded` in front, the button would not
    // be drawn at all while nothing is open.
    if (iconButton("##control_back", iconBack, g.buttonSize, "<<", "Back 5 seconds") && loaded)
        session.execute(Command::of(Command::Kind::SeekBy, -tuning::skipSeconds));
    ImGui::SameLine();
    const bool playing = player.playbackState() == Playing;
    if (iconButton("##control_play_pause", playing ? iconPause : iconPlay, g.buttonSize, playing ? "||" : ">",
                   playing ? "Pause" : "Play"))
        togglePlayPause();
    ImGui::SameLine();
    if (iconButton("##control_forward", iconForward, g.buttonSize, ">>", "Forward 5 seconds") && loaded)
        session.execute(Command::of(Command::Kind::SeekBy, tuning::skipSeconds));
    ImGui::SameLine();
    // Asked again: play/pause may have opened media in this frame.
    if (iconButton("##control_stop", iconStop, g.buttonSize, "[]", "Stop") && player.isMediaLoaded())
        session.execute(Command::of(Command::Kind::Stop));

    if (g.volumeShown) drawVolumeControl(g.volume.x, g.volume.y, g.volume.width);

    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(1);
}

// Without a texture the label is also the ImGui ID and `id` goes unused, so fallback labels must
// differ between the buttons of this window.
bool ControlsBar::iconButton(const char* id, const IconTexture& icon, float size, const char* fallbackLabel,
                             const char* tooltip) {
    bool clicked = false;
    if (icon.texture) {
        clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        // One pixel beyond the button's square: a 40-pixel button gets a radius of 21.
        const float radius = std::min(max.y - min.y, max.x - min.x) * 0.5f + 1.0f;
        ImDrawList* drawList = ImGui::GetWindowDrawList();
        drawList->AddCircleFilled(centre, radius, IM_COL32(23, 25, 31, 180), 48);
        drawList->AddCircle(centre, radius, IM_COL32(52, 55, 64, 190), 48, 1.0f);
        if (ImGui::IsItemActive()) drawList->AddCircleFilled(centre, radius, IM_COL32(255, 255, 255, 30), 48);
        else if (ImGui::IsItemHovered()) drawList->AddCircleFilled(centre, radius, IM_COL32(255, 255, 255, 18), 48);
        // Draw-list calls do not apply the style's alpha by themselves, so the icon's tint carries
        // it.
        drawList->AddImage(imgui_compat::textureId(icon.texture), min, max, ImVec2(0, 0), ImVec2(1, 1),
                           ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, ImGui::GetStyle().Alpha)));
    } else {
        clicked = ImGui::Button(fallbackLabel, ImVec2(size, size));
    }
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

void ControlsBar::drawVolumeControl(float x, float y, float width) {
    // Playing in silence there is nothing to set: the slider stays where it is, dimmed, and says why.
    const bool noDevice = player.isMediaLoaded() && !player.hasAudioDevice();
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::BeginDisabled(noDevice);
    ImGui::InvisibleButton("##volume_control", ImVec2(width, 28));
    ImGui::EndDisabled();
    const float left = ImGui::GetItemRectMin().x, right = ImGui::GetItemRectMax().x;
    const float cy = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f;
    const bool active = !noDevice && ImGui::IsItemActive();
    // A disabled item normally reports no hover; the flag is what lets the tooltip explain the
    // dimmed slider.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (active) player.setVolume(layout::levelAtPointer(ImGui::GetIO().MousePos.x, left, right));
    // Read back after setVolume, so the knob shows what the player holds, including changes made
    // elsewhere. Clamped for drawing: a volume above 1 puts the knob at the right end.
    const float level = std::max(std::min(player.volume(), 1.0f), 0.0f);
    const float knobX = left + level * (right - left);
    const int alpha = noDevice ? disabledAlpha : 255;
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(ImVec2(left, cy - 2.5f), ImVec2(right, cy + 2.5f), IM_COL32(74, 76, 83, alpha), 2.5f);
    // Muted, the level stays where it was and its fill turns the track's grey, as the sound is off.
    const bool muted = player.isMuted();
    if (knobX > left)
        drawList->AddRectFilled(ImVec2(left, cy - 2.5f), ImVec2(knobX, cy + 2.5f),
                                muted ? IM_COL32(120, 122, 130, alpha) : IM_COL32(236, 237, 240, alpha), 2.5f);
    drawList->AddCircleFilled(
        ImVec2(knobX, cy), 6.0f,
        (hovered || active) && !noDevice ? IM_COL32(255, 255, 255, 255) : IM_COL32(236, 237, 240, alpha), 24);
    drawList->AddCircle(ImVec2(knobX, cy), 6.0f, IM_COL32(9, 10, 13, noDevice ? disabledAlpha : 210), 24, 1.0f);
    if (noDevice) {
        if (hovered) ImGui::SetTooltip("%s", noDeviceTooltip);
    } else if (hovered || active) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s%s", volumeText(level).c_str(), muted ? " (muted)" : "");
    }
}
