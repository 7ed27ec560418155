#pragma once

#include "platform/Platform.h"

// Platform services on Linux: SDL2_image decodes images, GLib answers the user's folders (home and the
// XDG user directories), GIO lists the mounted file systems shown to the user, GTK 3 shows the open-file
// dialog. There is no COM apartment to set up. Stateless: the libraries keep their own caches.
class LinuxPlatform final : public Platform {
public:
    int initComApartment() override;
    void shutdownComApartment() override;
    std::optional<DecodedImage> decodeImageFile(const std::filesystem::path& path) override;
    std::filesystem::path knownFolderPath(KnownFolder folder) override;
    // SDL2_image's PNG writer.
    bool writePngFile(const std::filesystem::path& path, int width, int height, const uint8_t* rgb) override;
    std::vector<std::filesystem::path> driveRoots() override;
    // GLib's answers, read from the environment once per process.
    std::filesystem::path userDataFolder() override;
    std::vector<std::filesystem::path> systemDataFolders() override;
    std::optional<std::string> environmentVariable(const std::string& name) override;
    // GTK 3's file chooser (GtkFileChooserNative), transient for the SDL window that has the focus.
    std::filesystem::path showOpenDialog(const std::filesystem::path& startFolder,
                                         const std::vector<OpenDialogFilter>& filters) override;
};
