#include "gui/FileBrowser.h"

#include <algorithm>
#include <system_error>

#include "app/FolderListing.h"
#include "gui/ImGuiCompat.h"
#include "gui/LeftPanelFrame.h"
#include "gui/Locations.h"

namespace fs = std::filesystem;

namespace {
const ImVec4 titleColour(0.84f, 0.90f, 0.94f, 1.0f);
const ImVec4 captionColour(0.52f, 0.60f, 0.66f, 1.0f);
const ImVec4 folderPathColour(0.48f, 0.55f, 0.62f, 1.0f);
const ImVec4 noMatchColour(0.42f, 0.48f, 0.54f, 1.0f);
const ImVec4 errorColour(0.98f, 0.55f, 0.34f, 1.0f);
constexpr float buttonWidth = 74.0f, upWidth = 52.0f, buttonHeight = 28.0f;

// A selectable row showing `text` as it is. Row texts are file and folder names, and an ImGui label ends
// at the first "##", so the text is drawn beside an empty label instead of as the label. The row's
// identity comes from the ID the caller has pushed. The row claims `width`, or the text's width when
// that is negative, so an open chooser still widens to fit long names, while the highlight spans the
// whole row as usual.
bool selectableText(const std::string& text, bool selected, float width = -1.0f) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(width >= 0.0f ? width : ImGui::CalcTextSize(begin, end, false).x, 0.0f);
    const bool pressed = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_SpanAvailWidth, size);
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    return pressed;
}
}  // namespace

FileBrowser::FileBrowser(OpenMedia open, Platform& platformLayer, DialogShown dialog)
    : openMedia(std::move(open)), platform(platformLayer), dialogShown(std::move(dialog)) {}

void FileBrowser::initBrowser() {
    const Locations places(Locations::platformSources(platform));
    locations_ = places.buildLocations();
    openFolder(places.startFolder());
}

void FileBrowser::openFolder(const fs::path& path) {
    std::error_code error;
    fs::path normal = fs::weakly_canonical(path, error);
    if (error) normal = path;
    const fs::file_status status = fs::status(normal, error);
    if (error || !fs::is_directory(status)) {
        errorText = "Cannot open folder.";
        return;
    }
    currentFolder_ = std::move(normal);
    selectedFile_.clear();
    errorText.clear();
    refreshPending = true;
}

void FileBrowser::refreshListing() {
    FolderListing listing = listFolder(currentFolder_);
    browserEntries = std::move(listing.entries);
    rowsStale = true;
    widestRow = -1.0f;
    errorText = std::move(listing.errorText);
    refreshPending = false;
}

void FileBrowser::goUp() {
    // A root is its own parent.
    const fs::path parent = currentFolder_.parent_path();
    if (!parent.empty() && parent != currentFolder_) openFolder(parent);
}

void FileBrowser::chooseEntry(const BrowserEntry& entry) {
    if (entry.isFolder) {
        openFolder(entry.path);
        return;
    }
    selectedFile_ = entry.path;
    // A copy: the action must not see the selection change under it.
    const fs::path file = selectedFile_;
    openMedia(file, false);
}

bool FileBrowser::canOpenSelected() const { return !selectedFile_.empty() && isMediaFile(selectedFile_); }

void FileBrowser::openSelected() {
    if (!canOpenSelected()) return;
    const fs::path file = selectedFile_;
    openMedia(file, true);
}

std::vector<OpenDialogFilter> FileBrowser::dialogFilters() {
    return {{"Media files", [](const fs::path& path) { return isMediaFile(path); }}, {"All files", nullptr}};
}

void FileBrowser::browse() {
    if (dialogShown) dialogShown(true);
    const fs::path chosen = platform.showOpenDialog(currentFolder_, dialogFilters());
    if (dialogShown) dialogShown(false);
    if (chosen.empty()) return;
    if (!isMediaFile(chosen)) {
        errorText = "Unsupported media file.";
        return;
    }
    const fs::path parent = chosen.parent_path();
    if (Locations::isFolder(parent)) {
        openFolder(parent);
        // Read the new folder now rather than at the next frame: that read clears the error line, and would
        // wipe out the message of an open that fails just below.
        if (refreshPending) refreshListing();
    }
    selectedFile_ = chosen;
    openMedia(chosen, true);
}

std::optional<FileBrowser::ItemRect> FileBrowser::itemRect(std::string_view key) const {
    for (const auto& [name, rect] : drawnItems)
        if (name == key) return rect;
    return std::nullopt;
}

void FileBrowser::rememberItem(std::string key) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    drawnItems.emplace_back(std::move(key), ItemRect{min.x, min.y, max.x, max.y});
}

void FileBrowser::rememberNextCombo(std::string key) {
    // Once a combo is open the last item is inside its popup, so the frame is computed beforehand, the way
    // the combo sizes itself: the next item's width, one frame high.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    drawnItems.emplace_back(std::move(key),
                            ItemRect{pos.x, pos.y, pos.x + ImGui::CalcItemWidth(), pos.y + ImGui::GetFrameHeight()});
}

void FileBrowser::draw(float width, float height) {
    drawnItems.clear();
    if (refreshPending) refreshListing();

    const LeftPanelFrame frame("file_browser", width, height, ImVec2(15, 8));

    ImGui::TextColored(titleColour, "File");
    // The two buttons end 2 px inside the content region, but never start within 40 px of the line start.
    const float lineStart = ImGui::GetCursorPosX();
    const float buttonsX =
        std::max(imgui_compat::windowContentRegionMax().x - buttonWidth - 8.0f - buttonWidth - 2.0f, lineStart + 40.0f);
    ImGui::SameLine(buttonsX);
    const bool browsePressed = ImGui::Button("Browse", ImVec2(buttonWidth, buttonHeight));
    rememberItem("Browse");
    // The dialog blocks here, inside the frame, until it is closed.
    if (browsePressed) browse();
    ImGui::SameLine(buttonsX + buttonWidth + 8.0f);
    if (ImGui::Button("Refresh", ImVec2(buttonWidth, buttonHeight))) requestRefresh();
    rememberItem("Refresh");

    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8.0f);
    ImGui::TextColored(captionColour, "Location");
    drawLocationChooser();

    ImGui::PushStyleColor(ImGuiCol_Text, folderPathColour);
    ImGui::TextWrapped("%s", drawableText(narrowText(currentFolder_)).c_str());
    ImGui::PopStyleColor(1);

    if (ImGui::Button("Up", ImVec2(upWidth, buttonHeight))) goUp();
    rememberItem("Up");
    ImGui::SameLine();
    const bool openDisabled = !canOpenSelected();
    if (openDisabled) ImGui::BeginDisabled(true);
    if (ImGui::Button("Open", ImVec2(buttonWidth, buttonHeight))) openSelected();
    rememberItem("Open");
    if (openDisabled) ImGui::EndDisabled();

    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10.0f);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##file_filter", "Filter media", filterText, sizeof filterText, 0);
    rememberItem("##file_filter");
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10.0f);

    ImGui::TextColored(captionColour, "Media");
    drawMediaChooser();

    if (!errorText.empty()) {
        ImGui::Spacing();
        ImGui::TextColored(errorColour, "%s", drawableText(errorText).c_str());
    }
}

void FileBrowser::drawLocationChooser() {
    ImGui::SetNextItemWidth(-1);
    rememberNextCombo("##location_combo");
    std::optional<fs::path> chosen;
    if (imgui_compat::beginComboWithOwnFace("##location_combo", 0)) {
        for (const LocationEntry& location : locations_) {
            const std::string pathText = narrowText(location.path);
            ImGui::PushID(pathText.c_str());
            const std::string label = drawableText(location.label + "  -  " + pathText);
            if (selectableText(label, currentFolder_ == location.path)) chosen = location.path;
            rememberItem("location:" + pathText);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    imgui_compat::drawComboFace(drawableText(displayName(currentFolder_)).c_str());
    if (chosen) openFolder(*chosen);
}

std::string FileBrowser::rowLabel(const BrowserEntry& entry) {
    return drawableText(entry.isFolder ? "> " + entry.name : entry.name + "  -  " + formatSize(entry.sizeBytes));
}

void FileBrowser::updateShownRows() {
    if (widestRow < 0.0f) {
        // Every row claims the widest label's width, so the chooser keeps one width while it scrolls
        // instead of following the rows in view. Measured once per listing, not per filter or frame.
        widestRow = 0.0f;
        for (const BrowserEntry& entry : browserEntries) {
            const std::string label = rowLabel(entry);
            widestRow = std::max(widestRow, ImGui::CalcTextSize(label.data(), label.data() + label.size(), false).x);
        }
    }
    if (!rowsStale && shownFilter == filterText) return;
    rowsStale = false;
    shownFilter = filterText;
    shownRows.clear();
    for (std::size_t i = 0; i < browserEntries.size(); ++i)
        if (matchesFilter(browserEntries[i], shownFilter)) shownRows.push_back(i);
}

void FileBrowser::drawMediaChooser() {
    const std::string preview =
        selectedFile_.empty() ? std::string("Choose a media file") : drawableText(displayName(selectedFile_));
    ImGui::SetNextItemWidth(-1);
    rememberNextCombo("##media_combo");
    std::optional<BrowserEntry> chosen;
    if (imgui_compat::beginComboWithOwnFace("##media_combo", ImGuiComboFlags_HeightLarge)) {
        updateShownRows();
        const int shown = static_cast<int>(shownRows.size());
        // Only the rows in view are submitted: a folder of 100,000 files costs a screenful a frame.
        ImGuiListClipper clipper;
        clipper.Begin(shown);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const BrowserEntry& entry = browserEntries[shownRows[static_cast<std::size_t>(row)]];
                const std::string pathText = narrowText(entry.path);
                ImGui::PushID(pathText.c_str());
                if (selectableText(rowLabel(entry), selectedFile_ == entry.path, widestRow)) chosen = entry;
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", drawableText(pathText).c_str());
                rememberItem("media:" + pathText);
                ImGui::PopID();
            }
        }
        if (shown == 0) {
            ImGui::TextColored(noMatchColour, "No media files match.");
            rememberItem("No media files match.");
        }
        ImGui::EndCombo();
    }
    imgui_compat::drawComboFace(preview.c_str());
    // Acted on once the listing has been drawn, on a copy of the entry.
    if (chosen) chooseEntry(*chosen);
}
