#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/BrowserEntry.h"
#include "gui/LocationEntry.h"
#include "platform/Platform.h"

// The file-browser panel at the left of the window: the current folder and its listing, the location
// chooser, the name filter, the media chooser, the selected file and the error line. The current folder
// changes only through openFolder. Opening a file goes through the OpenMedia action the owner provides
// (the Gui's openMedia), which reports its outcome back through setError.
//
// Threads: everything, including the OpenMedia callback and the blocking open-file dialog, runs on the
// interface thread; no member is shared with another thread, so nothing is locked.
class FileBrowser {
public:
    using OpenMedia = std::function<void(const std::filesystem::path& path, bool autoplay)>;
    // Told true just before the open-file dialog takes the interface thread and false once it gives it
    // back: the dialog runs a loop of its own, and the owner's loop does not turn meanwhile.
    using DialogShown = std::function<void(bool shown)>;

    explicit FileBrowser(OpenMedia open, Platform& platformLayer = Platform::instance(), DialogShown dialog = {});

    // Builds the location list and opens the start-up folder: Videos, else home, else the working folder.
    // Called once, before the first frame.
    void initBrowser();
    // Draws the panel at the cursor of the current window; re-reads the listing first when a refresh is
    // pending. `width` x `height` in pixels.
    void draw(float width, float height);

    // Makes the (weakly canonical) path the current folder, clearing the selection and the error line and
    // requesting a refresh; or sets "Cannot open folder." and changes nothing else.
    void openFolder(const std::filesystem::path& path);
    // Re-reads the current folder now.
    void refreshListing();
    // What the panel's controls do.
    void requestRefresh() { refreshPending = true; }  // "Refresh"
    void goUp();                                      // "Up": the parent, not past a root
    void chooseEntry(const BrowserEntry& entry);      // a click in the "Media" chooser
    void openSelected();                              // "Open"
    bool canOpenSelected() const;                     // "Open" is enabled
    void browse();                                    // "Browse": the open-file dialog

    // The dialog's file types: "Media files" (isMediaFile), then "All files".
    static std::vector<OpenDialogFilter> dialogFilters();

    const std::filesystem::path& currentFolder() const { return currentFolder_; }
    const std::filesystem::path& selectedFile() const { return selectedFile_; }
    const std::vector<BrowserEntry>& entries() const { return browserEntries; }
    const std::vector<LocationEntry>& locations() const { return locations_; }
    std::string_view filter() const { return filterText; }
    bool isRefreshPending() const { return refreshPending; }
    const std::string& error() const { return errorText; }
    void setError(std::string text) { errorText = std::move(text); }

    // Where a control was drawn in the last frame, in window pixels, for driving the panel from tests.
    // Keys: "Browse", "Refresh", "Up", "Open", "##location_combo", "##file_filter", "##media_combo",
    // "No media files match.", "location:<path>" and "media:<path>" for the items of open choosers.
    struct ItemRect {
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    std::optional<ItemRect> itemRect(std::string_view key) const;

private:
    void rememberItem(std::string key);
    void rememberNextCombo(std::string key);
    void drawLocationChooser();
    void drawMediaChooser();
    // Brings shownRows and widestRow up to date with the listing and the filter; inside a frame.
    void updateShownRows();
    static std::string rowLabel(const BrowserEntry& entry);

    OpenMedia openMedia;
    Platform& platform;
    DialogShown dialogShown;  // may be empty

    std::filesystem::path currentFolder_;      // set only by openFolder
    std::filesystem::path selectedFile_;       // empty when nothing is selected
    std::vector<BrowserEntry> browserEntries;  // listing of currentFolder_, sorted
    std::vector<LocationEntry> locations_;     // built once by initBrowser
    char filterText[128] = {};                 // zero-terminated, at most 127 bytes
    std::string errorText;                     // empty: no error line
    bool refreshPending = true;
    // The media chooser's rows: the indices of browserEntries that match shownFilter, rebuilt when the
    // listing or the filter changes rather than every frame.
    std::vector<std::size_t> shownRows;
    std::string shownFilter;
    bool rowsStale = true;
    float widestRow = -1.0f;  // the widest row label of the listing, in pixels; negative: not measured

    std::vector<std::pair<std::string, ItemRect>> drawnItems;  // rebuilt every frame
};
