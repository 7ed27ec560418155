#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Command.h"
#include "app/Playlist.h"
#include "app/PlaylistEntry.h"

class PlayerControls;
class Session;

// The playlist in the left panel, shown instead of the file browser while chosen: one row per entry (its
// title or file name and its length when known, the playing one marked), a double-click plays a row,
// Delete removes the selected one, a row dragged onto another takes its place; buttons add the browser's
// selection, clear, shuffle and cycle the repeat mode. Saving a list is a command only: the platform offers
// no save dialog yet, and a list written to a fixed path would overwrite the user's. Everything it asks for
// is a Command sent to the session, which owns the playlist.
//
// Threads: main thread only.
class PlaylistPanel {
public:
    // The file the browser has selected, empty for none.
    using BrowserSelection = std::function<std::filesystem::path()>;

    PlaylistPanel(Session& session, PlayerControls& player, BrowserSelection selection);

    // Draws the panel at the cursor of the current window, `width` x `height` pixels.
    void draw(float width, float height);

    // What the last frame drew: the row marked as playing, the selected row.
    std::optional<std::size_t> markedRow() const { return drawnMarked; }
    std::optional<std::size_t> selectedRow() const { return selected; }
    // Where a control was drawn in the last frame, in window pixels, for driving the panel from tests.
    // Keys: "Add", "Clear", "Shuffle", "Repeat", and "row:<index>" for each row drawn.
    struct ItemRect {
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    std::optional<ItemRect> itemRect(std::string_view key) const;

    // The row's text: the list's title or the file's name, then the length when one is known.
    static std::string rowText(const PlaylistEntry& entry, std::optional<double> knownLength);
    // The repeat button's label.
    static const char* repeatLabel(Playlist::Repeat mode);
    // What the row dragged from `from` dropped on the row `onto` asks of the session in a list of `count`;
    // nothing when it lands where it was or outside the list.
    static std::optional<Command> dropCommand(std::size_t from, std::size_t onto, std::size_t count);
    // The row selected after the selected row `removed` was deleted from a list of `countBefore` rows: the
    // one that took its place, else the new last one, else none.
    static std::optional<std::size_t> selectionAfterRemoval(std::size_t removed, std::size_t countBefore);

private:
    void drawButtons();
    void drawRows();
    void rememberItem(std::string key);

    Session& session;
    PlayerControls& player;
    BrowserSelection browserSelection;

    std::optional<std::size_t> selected;                       // the row Delete removes
    std::optional<std::size_t> drawnMarked;                    // by draw
    std::vector<std::pair<std::string, ItemRect>> drawnItems;  // rebuilt every frame
};
