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
#include "platform/Platform.h"

class PlayerControls;
class Session;

// The playlist in the left panel, shown instead of the file browser while chosen: one row per entry (its
// title or file name and its length when known, the playing one marked), a double-click plays a row,
// Delete removes the selected one, a row dragged onto another takes its place; buttons add the browser's
// selection, open a playlist file (the system's open dialog), clear, shuffle and cycle the repeat mode.
// Saving a list is a command only: the platform offers no save dialog yet, and a list written to a fixed
// path would overwrite the user's. Everything it asks for
// is a Command sent to the session, which owns the playlist.
//
// Threads: main thread only.
class PlaylistPanel {
public:
    // The file the browser has selected, empty for none.
    using BrowserSelection = std::function<std::filesystem::path()>;
    // Told true just before the open dialog takes the interface thread and false once it gives it back,
    // as FileBrowser's DialogShown is.
    using DialogShown = std::function<void(bool shown)>;

    PlaylistPanel(Session& session, PlayerControls& player, BrowserSelection selection, Platform& platform,
                  DialogShown dialog = {});

    // The open dialog's file types: "Playlists" (.m3u, .m3u8, .pls, .xspf), then "All files".
    static std::vector<OpenDialogFilter> dialogFilters();

    // Draws the panel at the cursor of the current window, `width` x `height` pixels.
    void draw(float width, float height);

    // What the last frame drew: the row marked as playing, the selected row.
    std::optional<std::size_t> markedRow() const { return drawnMarked; }
    std::optional<std::size_t> selectedRow() const { return selected; }
    // Where a control was drawn in the last frame, in window pixels, for driving the panel from tests.
    // Keys: "Add", "Open", "Clear", "Shuffle", "Repeat", and "row:<index>" for each row drawn.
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
    // The open dialog, blocking inside the frame until it closes; the chosen list replaces the playlist.
    void openListFile();
    void drawRows();
    void rememberItem(std::string key);

    Session& session;
    PlayerControls& player;
    BrowserSelection browserSelection;
    Platform& system;
    DialogShown dialogShown;  // may be empty

    std::optional<std::size_t> selected;                       // the row Delete removes
    std::optional<std::size_t> drawnMarked;                    // by draw
    std::vector<std::pair<std::string, ItemRect>> drawnItems;  // rebuilt every frame
};
