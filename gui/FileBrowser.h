#pragma once

#include <filesystem>
#include <functional>
#include <string>

// The file-browser panel at the left of the window: folders, locations, the media list and the error line.
//
// Threads: main thread only.
class FileBrowser {
public:
    using OpenMedia = std::function<void(const std::filesystem::path& path, bool autoplay)>;

    explicit FileBrowser(OpenMedia openMedia) : openMedia(std::move(openMedia)) {}

    void initBrowser() {}
    void draw(float width, float height);

    const std::filesystem::path& selectedFile() const { return selected; }
    const std::string& error() const { return errorText; }
    void setError(std::string text) { errorText = std::move(text); }

private:
    OpenMedia openMedia;
    std::filesystem::path selected;
    std::string errorText;
};
