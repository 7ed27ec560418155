#include "platform/LinuxPlatform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gio/gunixmounts.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

// Last: the X11 headers these pull in define macros (None, Status, Bool) that clash with other headers.
#include <SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// The build links exactly one implementation; on Linux it is this one.
Platform& Platform::instance() {
    static LinuxPlatform platform;
    return platform;
}

int LinuxPlatform::initComApartment() { return 0; }

void LinuxPlatform::shutdownComApartment() {}

std::optional<DecodedImage> LinuxPlatform::decodeImageFile(const std::filesystem::path& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return std::nullopt;
    // RGBA32 names the format whose bytes are R, G, B, A in memory (ABGR8888 on little-endian machines).
    // SDL surfaces hold straight alpha, and the conversion turns palettes and colour keys into alpha.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) return std::nullopt;

    std::optional<DecodedImage> result;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(rgba->w > 0 ? rgba->w : 0) * 4;
    const std::uint64_t totalBytes = rowBytes * static_cast<std::uint64_t>(rgba->h > 0 ? rgba->h : 0);
    if (rgba->w > 0 && rgba->h > 0 && totalBytes <= 0xFFFFFFFEull && SDL_LockSurface(rgba) == 0) {
        if (rgba->pixels && static_cast<std::uint64_t>(rgba->pitch) >= rowBytes) {
            DecodedImage image;
            image.width = rgba->w;
            image.height = rgba->h;
            image.pixels.resize(static_cast<std::size_t>(totalBytes));
            const auto* source = static_cast<const std::uint8_t*>(rgba->pixels);
            for (int y = 0; y < rgba->h; ++y)
                std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                            source + static_cast<std::size_t>(y) * rgba->pitch, static_cast<std::size_t>(rowBytes));
            result = std::move(image);
        }
        SDL_UnlockSurface(rgba);
    }
    SDL_FreeSurface(rgba);
    return result;
}

std::filesystem::path LinuxPlatform::knownFolderPath(KnownFolder folder) {
    if (folder == KnownFolder::Profile) {
        const char* home = g_get_home_dir();
        return home && *home ? std::filesystem::path(home) : std::filesystem::path();
    }
    GUserDirectory directory = G_USER_DIRECTORY_VIDEOS;
    if (folder == KnownFolder::Desktop) directory = G_USER_DIRECTORY_DESKTOP;
    if (folder == KnownFolder::Downloads) directory = G_USER_DIRECTORY_DOWNLOAD;
    if (folder == KnownFolder::Pictures) directory = G_USER_DIRECTORY_PICTURES;
    // GLib reads ~/.config/user-dirs.dirs once and keeps the answers; reloading makes every query follow
    // the file as it is now. The strings are copied at once, before another reload could free them.
    g_reload_user_special_dirs_cache();
    const char* path = g_get_user_special_dir(directory);
    return path && *path ? std::filesystem::path(path) : std::filesystem::path();
}

bool LinuxPlatform::writePngFile(const std::filesystem::path& path, int width, int height, const uint8_t* rgb) {
    if (!rgb || width <= 0 || height <= 0) return false;
    // SDL only reads through the surface here; the pixels are not changed.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgb), width, height, 24, width * 3,
                                                              SDL_PIXELFORMAT_RGB24);
    if (!surface) return false;
    const bool written = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);  // a half-written file is no picture
    }
    return written;
}

std::vector<std::filesystem::path> LinuxPlatform::driveRoots() {
    std::vector<std::filesystem::path> roots{"/"};
    GList* mounts = g_unix_mounts_get(nullptr);
    for (GList* item = mounts; item; item = item->next) {
        auto* mount = static_cast<GUnixMountEntry*>(item->data);
        // GIO's own rule for the mounts a file manager shows: removable media and mounts under the home
        // folder, not system mounts.
        if (g_unix_mount_guess_should_display(mount)) {
            const char* mountPath = g_unix_mount_get_mount_path(mount);
            if (mountPath && *mountPath && std::find(roots.begin(), roots.end(), mountPath) == roots.end())
                roots.emplace_back(mountPath);
        }
        g_unix_mount_free(mount);
    }
    g_list_free(mounts);
    return roots;
}

std::filesystem::path LinuxPlatform::userDataFolder() {
    const char* folder = g_get_user_data_dir();
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path();
}

std::vector<std::filesystem::path> LinuxPlatform::systemDataFolders() {
    std::vector<std::filesystem::path> folders;
    for (const gchar* const* folder = g_get_system_data_dirs(); folder && *folder; ++folder)
        if (**folder) folders.emplace_back(*folder);
    return folders;
}

std::optional<std::string> LinuxPlatform::environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

namespace {

// GTK switches the whole process to the user's locale when it starts; the player's texts, number formats
// and path conversions assume the "C" locale, so GTK is told to leave it alone. GLib still treats file
// names as UTF-8 unless G_FILENAME_ENCODING says otherwise, and passes them through as bytes.
bool startGtk() {
    static bool setlocaleDisabled = false;
    if (!setlocaleDisabled) {
        gtk_disable_setlocale();
        setlocaleDisabled = true;
    }
    // Fails without a display (no DISPLAY, or the server refuses); it then fails again on later calls.
    return gtk_init_check(nullptr, nullptr);
}

gboolean filterAccepts(const GtkFileFilterInfo* info, gpointer data) {
    const auto* filter = static_cast<const OpenDialogFilter*>(data);
    // The file name as bytes for local files; the display name (UTF-8) for the rest, such as recent items.
    const char* name = info->filename ? info->filename : info->display_name;
    return name && filter->accepts(std::filesystem::path(name)) ? TRUE : FALSE;
}

// The counterpart of the active window: the SDL window with the keyboard, else the pointer, else the one
// drawn into by OpenGL.
SDL_Window* activeWindow() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
    if (SDL_Window* window = SDL_GetKeyboardFocus()) return window;
    if (SDL_Window* window = SDL_GetMouseFocus()) return window;
    return SDL_GL_GetCurrentWindow();
}

// The SDL window as a GDK window on GTK's own display connection; null unless both are X11.
GdkWindow* foreignWindow(SDL_Window* window) {
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
}

// GtkFileChooserNative keeps its dialog to itself and takes only a GtkWindow as parent; the dialog is made
// transient for the SDL window when it is mapped, so the window manager keeps it above the player.
gboolean makeDialogTransient(GSignalInvocationHint*, guint count, const GValue* values, gpointer owner) {
    if (count > 0 && G_VALUE_HOLDS_OBJECT(&values[0])) {
        GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
        if (object && GTK_IS_FILE_CHOOSER_DIALOG(object))
            if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(object)))
                gdk_window_set_transient_for(window, static_cast<GdkWindow*>(owner));
    }
    return TRUE;
}

}  // namespace

std::filesystem::path LinuxPlatform::showOpenDialog(const std::filesystem::path& startFolder,
                                                    const std::vector<OpenDialogFilter>& filters) {
    if (!startGtk()) return {};
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new("Open", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    if (!native) return {};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);

    GtkFileFilter* preselected = nullptr;
    for (const OpenDialogFilter& filter : filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
        if (filter.accepts) {
            // GTK's own patterns are case-sensitive; the test function is the same one the browser uses.
            gtk_file_filter_add_custom(
                gtkFilter, static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
                filterAccepts, new OpenDialogFilter(filter),
                [](gpointer data) { delete static_cast<OpenDialogFilter*>(data); });
        } else {
            gtk_file_filter_add_pattern(gtkFilter, "*");
        }
        gtk_file_chooser_add_filter(chooser, gtkFilter);  // takes the floating reference
        if (!preselected) preselected = gtkFilter;
    }
    if (preselected) gtk_file_chooser_set_filter(chooser, preselected);

    std::error_code error;
    if (!startFolder.empty() && std::filesystem::is_directory(startFolder, error))
        gtk_file_chooser_set_current_folder(chooser, startFolder.c_str());

    GdkWindow* owner = foreignWindow(activeWindow());
    const guint mapSignal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    const gulong hook = owner ? g_signal_add_emission_hook(mapSignal, 0, makeDialogTransient, owner, nullptr) : 0;
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    if (hook) g_signal_remove_emission_hook(mapSignal, hook);

    std::filesystem::path chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
        }
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    if (owner) g_object_unref(owner);
    // Let GTK take the closed dialog off the screen now, not whenever its loop next runs.
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);

    // Only an existing file named by a full path counts as a choice.
    if (!chosen.empty()) {
        const std::filesystem::file_status status = std::filesystem::status(chosen, error);
        if (error || !chosen.is_absolute() || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
            chosen.clear();
    }
    return chosen;
}
