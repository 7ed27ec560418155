/*
 * Draws the playlist as an ImGui panel and turns clicks, drags and the Delete key into Commands
 * for the session; it never edits the list itself. Each frame, draw empties the record of drawn
 * rectangles, then the buttons and rows refill it for itemRect. The selection is a plain row index
 * kept between frames, so opening, clearing, moving and removing adjust it here too. Button
 * commands go out at once, while a row's command waits until the rows are finished, because they
 * are read through a reference into the session's playlist.
 */
#include "gui/PlaylistPanel.h"

#include <algorithm>
#include <cstring>

#include "app/FolderListing.h"
#include "app/PlaylistFormat.h"
#include "app/Session.h"
#include "common/Format.h"
#include "core/PlayerControls.h"
#include "gui/LeftPanelFrame.h"

namespace {
const ImVec4 playlistTitleColour(0.84f, 0.90f, 0.94f, 1.0f);
const ImVec4 playlistEmptyColour(0.42f, 0.48f, 0.54f, 1.0f);
const ImVec4 playlistPlayingColour(0.98f, 0.80f, 0.40f, 1.0f);
constexpr float playlistButtonHeight = 28.0f;
// The payload type of a row being dragged: its index.
constexpr const char* rowPayload = "kelvora_playlist_row";
}  // namespace

PlaylistPanel::PlaylistPanel(Session& playSession, PlayerControls& playerControls, BrowserSelection selection,
                             Platform& platform, DialogShown dialog)
    : session(playSession),
      player(playerControls),
      browserSelection(std::move(selection)),
      system(platform),
      dialogShown(std::move(dialog)) {}

std::vector<OpenDialogFilter> PlaylistPanel::dialogFilters() {
    return {{"Playlists",
             [](const std::filesystem::path& path) {
                 return playlist_format::kindByName(path.string()) != playlist_format::Kind::NotAList;
             }},
            {"All files", nullptr}};
}

void PlaylistPanel::openListFile() {
    // The true and false calls bracket the blocking dialog, and the false comes before the check
    // for an empty path, so a cancelled dialog ends the bracket too. Cancelling leaves both the
    // list and the selection as they were.
    if (dialogShown) dialogShown(true);
    const std::filesystem::path start = browserSelection ? browserSelection().parent_path() : std::filesystem::path();
    const std::filesystem::path chosen = system.showOpenDialog(start, dialogFilters());
    if (dialogShown) dialogShown(false);
    if (chosen.empty()) return;
    selected.reset();
    session.execute(Command::withPath(Command::Kind::OpenPlaylist, chosen));
}

// An entry whose title is present but empty falls back to the file name, and a length of zero or
// less counts as unknown: an entry titled Intro with length 0 shows just Intro.
std::string PlaylistPanel::rowText(const PlaylistEntry& entry, std::optional<double> knownLength) {
    std::string text = entry.title && !entry.title->empty()
                           ? *entry.title
                           : drawableText(displayName(std::filesystem::path(entry.location)));
    if (knownLength && *knownLength > 0.0) text += "  " + formatTime(*knownLength);
    return text;
}

const char* PlaylistPanel::repeatLabel(Playlist::Repeat mode) {
    switch (mode) {
    case Playlist::Repeat::All: return "Repeat: all";
    case Playlist::Repeat::One: return "Repeat: one";
    case Playlist::Repeat::Off: break;
    }
    return "Repeat: off";
}

std::optional<Command> PlaylistPanel::dropCommand(std::size_t from, std::size_t onto, std::size_t count) {
    // Both indexes are checked before the casts to int. With count 3, dragging 0 onto 2 gives
    // move(0, 2), while 1 onto 1 or 3 onto 0 gives nothing.
    if (from >= count || onto >= count || from == onto) return std::nullopt;
    return Command::move(static_cast<int>(from), static_cast<int>(onto));
}

std::optional<std::size_t> PlaylistPanel::selectionAfterRemoval(std::size_t removed, std::size_t countBefore) {
    // Also keeps the unsigned countBefore - 2 from wrapping. Of 5 rows, removing row 2 keeps index
    // 2, which is min(2, 3), and removing row 4 selects row 3.
    if (countBefore <= 1) return std::nullopt;
    return std::min(removed, countBefore - 2);
}

std::optional<PlaylistPanel::ItemRect> PlaylistPanel::itemRect(std::string_view key) const {
    for (const auto& [name, rect] : drawnItems)
        if (name == key) return rect;
    return std::nullopt;
}

// Reads the rectangle of ImGui's last item, so it must follow its widget before another item is
// drawn.
void PlaylistPanel::rememberItem(std::string key) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    drawnItems.emplace_back(std::move(key), ItemRect{min.x, min.y, max.x, max.y});
}

void PlaylistPanel::draw(float width, float height) {
    drawnItems.clear();
    const LeftPanelFrame frame("playlist_panel", width, height, ImVec2(10, 6));
    ImGui::TextColored(playlistTitleColour, "Playlist");
    drawButtons();
    ImGui::Spacing();
    drawRows();
}

void PlaylistPanel::drawButtons() {
    // Two rows: the five buttons and the repeat mode's label do not fit the panel's width on one.
    const std::filesystem::path chosen = browserSelection ? browserSelection() : std::filesystem::path();
    const bool canAdd = !chosen.empty();
    if (!canAdd) ImGui::BeginDisabled(true);
    if (ImGui::Button("Add", ImVec2(0, playlistButtonHeight))) session.execute(Command::add({chosen}));
    rememberItem("Add");
    if (!canAdd) ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Add the browser's file");
    ImGui::SameLine();
    const bool openPressed = ImGui::Button("Open...", ImVec2(0, playlistButtonHeight));
    rememberItem("Open");
    if (openPressed) openListFile();
    ImGui::SameLine();
    if (ImGui::Button("Clear", ImVec2(0, playlistButtonHeight))) {
        session.execute(Command::of(Command::Kind::ClearPlaylist));
        selected.reset();
    }
    rememberItem("Clear");
    if (ImGui::Button("Shuffle", ImVec2(0, playlistButtonHeight)))
        session.execute(Command::of(Command::Kind::ShufflePlaylist));
    rememberItem("Shuffle");
    ImGui::SameLine();
    if (ImGui::Button(repeatLabel(session.playlist().repeat()), ImVec2(0, playlistButtonHeight)))
        session.execute(Command::of(Command::Kind::CycleRepeat));
    rememberItem("Repeat");
}

void PlaylistPanel::drawRows() {
    const std::vector<PlaylistEntry>& entries = session.playlist().entries();
    const std::optional<std::size_t> playing = session.playingEntry();
    // Cleared before the early return, so an emptied list does not leave an old mark behind.
    drawnMarked.reset();
    // The session's list can be shorter than in the last frame, so an index past its end is
    // dropped before use.
    if (selected && *selected >= entries.size()) selected.reset();
    if (entries.empty()) {
        ImGui::TextColored(playlistEmptyColour, "Empty: add files, or drop several on the window.");
        return;
    }
    // Rows scroll inside their own child, the buttons above them staying put.
    ImGui::BeginChild("playlist_rows", ImVec2(0, 0), false, 0);
    std::optional<Command> asked;  // carried out after the loop, which reads the entries
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The rows share the label ##row; the pushed index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        const bool marked = playing == i;
        std::optional<double> length = entries[i].lengthSeconds;
        // For the playing row the player's own duration replaces the list's stored length once the
        // media is loaded.
        if (marked && player.isMediaLoaded() && player.duration() > 0.0) length = player.duration();
        const std::string text = (marked ? "> " : "  ") + rowText(entries[i], length);
        if (marked) ImGui::PushStyleColor(ImGuiCol_Text, playlistPlayingColour);
        // The text beside an empty label: a file name may hold "##", which ends an ImGui label.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##row", selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
            selected = i;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                asked = Command::of(Command::Kind::PlayEntry, static_cast<double>(i));
        }
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
        if (marked) {
            ImGui::PopStyleColor(1);
            drawnMarked = i;
        }
        // AddText makes no ImGui item, so this rectangle and the drag source and target below
        // belong to the Selectable.
        rememberItem("row:" + std::to_string(i));
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
            // ImGui copies the payload, so the address of the loop variable is enough.
            ImGui::SetDragDropPayload(rowPayload, &i, sizeof i);
            ImGui::TextUnformatted(text.c_str());
            ImGui::EndDragDropSource();
        }
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(rowPayload)) {
                std::size_t from = 0;
                std::memcpy(&from, payload->Data, sizeof from);
                if (std::optional<Command> move = dropCommand(from, i, entries.size())) {
                    asked = move;
                    selected = i;
                }
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::PopID();
    }
    // Ignored while a text field has the keyboard; the false turns key repeat off, so holding
    // Delete removes one row.
    const bool deletePressed =
        !ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false);
    // One command per frame: a play or a move asked for above wins, as its indexes might no longer
    // fit after a removal. The next selection is worked out from the size before the removal.
    if (deletePressed && selected && !asked) {
        asked = Command::of(Command::Kind::RemoveEntry, static_cast<double>(*selected));
        selected = selectionAfterRemoval(*selected, entries.size());
    }
    ImGui::EndChild();
    if (asked) session.execute(*asked);
}
