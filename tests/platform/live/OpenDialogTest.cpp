#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/FileBrowser.h"
#include "platform/LinuxPlatform.h"
#include "support/GuiHarness.h"
#include "support/MediaFixtures.h"
#include "support/TempFolder.h"

// Last: the X11 headers these pull in define macros that clash with other headers.
#include <SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real GTK dialog, driven the way a person would: each case runs this test again in a child process
// under its own Xvfb server (xvfb-run picks a free display), with the player's window on X11, a temporary
// home and no session bus. In the child, a driver thread finds the dialog with xdotool, looks at its state
// from inside GTK's loop, and types into it; the interface loop checks what the browser did afterwards.
namespace {

constexpr const char* childFlag = "KELVORA_OPEN_DIALOG_CHILD";

bool inChild() { return std::getenv(childFlag) != nullptr; }

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((fs::path(folder) / tool).c_str(), X_OK) == 0) return true;
    return false;
}

std::optional<std::string> missingTool() {
    for (const char* tool : {"xvfb-run", "Xvfb", "xauth", "xdotool", "timeout"})
        if (!onPath(tool)) return std::string(tool);
    return std::nullopt;
}

struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// Runs the current test again as `wrapper... <this program> --gtest_filter=<this test>` in its own process
// group, with `environment` applied (nullopt removes a variable); the whole group is killed after
// `timeoutSeconds` and once the child has ended, so no server outlives the test.
ChildResult rerunInChild(const std::vector<std::string>& wrapper,
                         const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
                         const fs::path& outputFile, int timeoutSeconds) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = wrapper;
    args.push_back(self);
    args.push_back(filter);

    ChildResult result;
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        setpgid(0, 0);
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(120);
        for (const auto& [name, value] : environment) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        setenv(childFlag, "1", 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(121);
    }
    setpgid(child, child);
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // xvfb-run asks its server to stop without waiting for it; give the server time to remove its lock
    // file before anything left in the group is killed.
    const auto grace = std::chrono::steady_clock::now() + (done != 0 ? 5s : 0s);
    while (kill(-child, 0) == 0 && std::chrono::steady_clock::now() < grace) std::this_thread::sleep_for(20ms);
    kill(-child, SIGKILL);
    if (done == 0) {
        waitpid(child, &status, 0);
        result.output = "(the child was killed after " + std::to_string(timeoutSeconds) + " s)\n";
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    std::ifstream text(outputFile);
    std::stringstream buffer;
    buffer << text.rdbuf();
    result.output += buffer.str();
    return result;
}

ChildResult runUnderXvfb(const fs::path& root, const fs::path& home);

// Runs the current test again under a fresh Xvfb, with the folders under `root` prepared by the caller and
// `root`/home as the home folder.
ChildResult rerunUnderXvfb(const fs::path& root) {
    const fs::path home = root / "home";
    fs::create_directories(home);
    // Two servers started at the same moment may pick the same free display number, and one of them then
    // fails to start; such a start is tried again after a pause that differs between processes.
    ChildResult result;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300 + (getpid() % 7) * 150));
        result = runUnderXvfb(root, home);
        if (result.exitCode == 0 || result.output.find("Xvfb failed to start") == std::string::npos) break;
    }
    return result;
}

// The parent's half of a dialog test: makes the folder tree the child works in (always with "start"),
// then runs the test again in a child under Xvfb, where the real dialog is driven.
void runDialogChild(const std::function<void(const fs::path& root)>& prepare) {
    if (auto tool = missingTool()) GTEST_SKIP() << "needs " << *tool << " to run the dialog under Xvfb";
    TempFolder t;
    fs::create_directories(t.path() / "start");
    prepare(t.path());
    const ChildResult r = rerunUnderXvfb(t.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

ChildResult runUnderXvfb(const fs::path& root, const fs::path& home) {
    return rerunInChild({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp"},
                        {{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", std::nullopt},
                         {"XDG_DATA_HOME", std::nullopt},
                         {"XDG_CACHE_HOME", std::nullopt},
                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                         {"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"GSETTINGS_BACKEND", "memory"},
                         {"NO_AT_BRIDGE", "1"},
                         {"SDL_VIDEODRIVER", "x11"},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"MESA_SHADER_CACHE_DISABLE", "true"},
                         {"KELVORA_DIALOG_ROOT", root.string()}},
                        root / "child-output.txt", 150);
}

// ---- In the child ----------------------------------------------------------------------------------

// Runs a command line through the shell with a 10-second limit; its standard output, or nothing when it
// failed.
std::optional<std::string> shell(const std::string& line) {
    FILE* pipe = popen(("timeout 10 " + line + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0) return std::nullopt;
    return out;
}

// The file chooser dialog that is on screen, or null. GTK's thread only.
GtkWidget* visibleChooserDialog() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item && !found; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    return found;
}

// What the dialog showed, read on GTK's thread while the dialog runs.
struct DialogState {
    bool found = false;
    bool modal = false;
    std::string folder;
    std::string filter;
    std::vector<std::string> filters;
    bool mediaFilterTakesUpperCase = false;
    bool mediaFilterRefusesText = false;
    unsigned long window = 0;
    std::optional<std::string> transientFor;  // xprop's WM_TRANSIENT_FOR line, when xprop is installed
};

class DialogDriver {
public:
    explicit DialogDriver(std::function<void(DialogDriver&)> script)
        : thread([this, script = std::move(script)] {
              script(*this);
              // A script that failed half-way may leave the dialog up, which would hold the loop forever.
              cancelIfShown();
              finished = true;
          }) {}
    ~DialogDriver() {
        if (thread.joinable()) thread.join();
    }

    // The dialog's X window id, once it is on screen; empty after `timeout`.
    std::string waitForDialog(std::chrono::seconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto out = shell("xdotool search --onlyvisible --name '^Open$'"); out && !out->empty()) {
                dialogShown = true;
                return out->substr(0, out->find('\n'));
            }
            std::this_thread::sleep_for(100ms);
        }
        fail("the dialog did not appear");
        return "";
    }
    bool waitGone(std::chrono::seconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto out = shell("xdotool search --onlyvisible --name '^Open$'");
            if (!out || out->empty()) return true;
            std::this_thread::sleep_for(100ms);
        }
        fail("the dialog did not close");
        return false;
    }

    // Reads the dialog's state inside GTK's loop; with `showAllFiles` it then picks "All files" the way
    // its file-type list would.
    std::optional<DialogState> inspect(bool showAllFiles = false) {
        auto call = std::make_shared<Call>();
        call->showAllFiles = showAllFiles;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &DialogDriver::inspectInGtk, new std::shared_ptr<Call>(call),
                        [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
        std::unique_lock<std::mutex> lock(call->mutex);
        if (!call->wake.wait_for(lock, 10s, [&] { return call->done; })) {
            fail("the dialog's state could not be read");
            return std::nullopt;
        }
        DialogState state = call->state;
        lock.unlock();
        // Read from the server while the dialog is still up.
        if (state.window && onPath("xprop"))
            state.transientFor = shell("xprop -id " + std::to_string(state.window) + " WM_TRANSIENT_FOR");
        return state;
    }

    void keys(const std::string& window, const std::vector<std::string>& steps) {
        shell("xdotool windowfocus " + window);
        std::this_thread::sleep_for(300ms);
        for (const std::string& step : steps) {
            if (!shell("xdotool " + step)) fail("xdotool " + step + " failed");
            std::this_thread::sleep_for(300ms);
        }
    }

    // Closes a dialog that a failed script left open, so the interface loop can go on.
    void cancelIfShown() {
        if (!dialogShown) return;
        g_idle_add(
            [](gpointer) -> gboolean {
                if (GtkWidget* dialog = visibleChooserDialog())
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }

    void fail(const std::string& what) {
        std::lock_guard<std::mutex> lock(failuresMutex);
        failures.push_back(what);
    }
    std::vector<std::string> takeFailures() {
        std::lock_guard<std::mutex> lock(failuresMutex);
        return std::move(failures);
    }

    std::atomic<bool> finished{false};

private:
    struct Call {
        bool showAllFiles = false;
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
        DialogState state;
    };

    static gboolean inspectInGtk(gpointer data) {
        Call& call = **static_cast<std::shared_ptr<Call>*>(data);
        DialogState state;
        if (GtkWidget* dialog = visibleChooserDialog()) {
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            state.found = true;
            state.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
            if (gchar* folder = gtk_file_chooser_get_current_folder(chooser)) {
                state.folder = folder;
                g_free(folder);
            }
            GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
            if (current && gtk_file_filter_get_name(current)) state.filter = gtk_file_filter_get_name(current);
            GSList* filters = gtk_file_chooser_list_filters(chooser);
            GtkFileFilter* allFiles = nullptr;
            for (GSList* item = filters; item; item = item->next) {
                GtkFileFilter* filter = GTK_FILE_FILTER(item->data);
                const char* name = gtk_file_filter_get_name(filter);
                state.filters.push_back(name ? name : "");
                if (name && std::string(name) == "All files") allFiles = filter;
            }
            g_slist_free(filters);
            if (current) {
                GtkFileFilterInfo info{};
                info.contains =
                    static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
                info.filename = "/videos/Holiday.MP4";
                info.display_name = "Holiday.MP4";
                state.mediaFilterTakesUpperCase = gtk_file_filter_filter(current, &info);
                info.filename = "/videos/notes.txt";
                info.display_name = "notes.txt";
                state.mediaFilterRefusesText = !gtk_file_filter_filter(current, &info);
            }
            if (GdkWindow* window = gtk_widget_get_window(dialog); window && GDK_IS_X11_WINDOW(window))
                state.window = gdk_x11_window_get_xid(window);
            if (call.showAllFiles && allFiles) gtk_file_chooser_set_filter(chooser, allFiles);
        }
        std::lock_guard<std::mutex> lock(call.mutex);
        call.state = std::move(state);
        call.done = true;
        call.wake.notify_all();
        return G_SOURCE_REMOVE;
    }

    std::atomic<bool> dialogShown{false};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::thread thread;
};

// The player's window as an X window id, to compare with the dialog's WM_TRANSIENT_FOR.
unsigned long playerWindow(GuiHarness& h) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(h.core.vplayer().window(), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

// Runs the interface loop: opens `start`, runs `before` once the listing is up, presses "Browse" while a
// driver thread runs `script` on the dialog, and once the script has ended waits until `settled` holds (at
// most 400 turns). Adds a failure for everything the script reported.
void browseWith(GuiHarness& h, const fs::path& start, const std::function<void(DialogDriver&)>& script,
                const std::function<bool()>& settled, const std::function<void()>& before = {}) {
    FileBrowser& browser = h.gui().fileBrowser();
    std::optional<FileBrowser::ItemRect> last;
    bool clicked = false;
    int afterDriver = 0;
    std::unique_ptr<DialogDriver> driver;
    h.run(
        [&](int turn) {
            if (turn == 0) {
                browser.openFolder(start);
                return true;
            }
            if (!clicked) {
                // Click once "Browse" has been drawn at the same place twice.
                const auto rect = browser.itemRect("Browse");
                if (rect && last && rect->minX == last->minX && rect->minY == last->minY) {
                    if (before) before();
                    driver = std::make_unique<DialogDriver>(script);
                    h.click(static_cast<int>((rect->minX + rect->maxX) / 2),
                            static_cast<int>((rect->minY + rect->maxY) / 2));
                    clicked = true;
                }
                last = rect;
                return turn < 200;
            }
            if (!driver->finished) {
                std::this_thread::sleep_for(10ms);
                return turn < 3000;
            }
            return !settled() && ++afterDriver < 400;
        },
        4000);
    ASSERT_TRUE(clicked) << "the Browse button was never drawn";
    for (const std::string& failure : driver->takeFailures()) ADD_FAILURE() << failure;
    driver.reset();  // joins the driver thread
}

fs::path dialogRoot() { return fs::path(std::getenv("KELVORA_DIALOG_ROOT")); }

// Opens the dialog's location field, types the path (quoted for the shell) and accepts it.
std::vector<std::string> typePath(const fs::path& path) {
    return {"key --clearmodifiers ctrl+l", "type --delay 20 " + fixtures::shellQuote(path.string()), "key Return"};
}

void expectMediaFilesFirst(const DialogState& state, const fs::path& start, unsigned long owner) {
    EXPECT_TRUE(state.found);
    EXPECT_EQ(fs::path(state.folder), start);
    EXPECT_EQ(state.filter, "Media files");
    EXPECT_EQ(state.filters, (std::vector<std::string>{"Media files", "All files"}));
    EXPECT_TRUE(state.mediaFilterTakesUpperCase);
    EXPECT_TRUE(state.mediaFilterRefusesText);
    EXPECT_TRUE(state.modal);
    // Transient for the player's window, when xprop is there to read the property.
    EXPECT_NE(owner, 0u) << "the player's window is not an X11 window";
    if (onPath("xprop")) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "0x%lx", owner);
        ASSERT_TRUE(state.transientFor.has_value()) << "xprop could not read the dialog's window";
        EXPECT_NE(state.transientFor->find(expected), std::string::npos)
            << *state.transientFor << " (player window " << expected << ")";
    }
}

}  // namespace

TEST(OpenDialog, OpensInTheCurrentFolderAndPlaysTheTypedMediaFile) {
    if (inChild()) {
        const fs::path root = dialogRoot();
        const fs::path start = root / "start", clip = root / "other" / "Red Clip.mp4";
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        const unsigned long owner = playerWindow(h);
        std::optional<DialogState> seen;
        browseWith(
            h, start,
            [&](DialogDriver& d) {
                const std::string window = d.waitForDialog();
                if (window.empty()) return;
                seen = d.inspect();
                d.keys(window, typePath(clip));
                d.waitGone();
            },
            [&] { return h.core.state().load() == Playing; });
        FileBrowser& browser = h.gui().fileBrowser();
        ASSERT_TRUE(seen.has_value());
        expectMediaFilesFirst(*seen, start, owner);
        EXPECT_EQ(browser.currentFolder(), clip.parent_path());
        EXPECT_EQ(browser.selectedFile(), clip);
        EXPECT_EQ(browser.error(), "");
        EXPECT_EQ(h.core.currentPath(), clip.string());
        EXPECT_EQ(h.core.state().load(), Playing);
        return;
    }
    const std::string source =
        fixtures::media("dialog-red-4s.mp4",
                        "-f lavfi -i color=c=0xC02020:s=320x240:r=25:d=4 -f lavfi -i sine=frequency=440:duration=4 "
                        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
    ASSERT_FALSE(source.empty());
    runDialogChild([&](const fs::path& root) {
        fs::create_directories(root / "other");
        fs::copy_file(source, root / "other" / "Red Clip.mp4");
    });
}

TEST(OpenDialog, EscapeChangesNothing) {
    if (inChild()) {
        const fs::path root = dialogRoot();
        const fs::path start = root / "start";
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        FileBrowser& browser = h.gui().fileBrowser();
        std::optional<DialogState> seen;
        int turnsAfter = 0;
        browseWith(
            h, start,
            [&](DialogDriver& d) {
                const std::string window = d.waitForDialog();
                if (window.empty()) return;
                seen = d.inspect();
                d.keys(window, {"key Escape"});
                d.waitGone();
            },
            [&] { return ++turnsAfter > 20; },
            // An error line from before must survive the cancelled dialog, like the folder.
            [&] { browser.openFolder(root / "missing"); });
        ASSERT_TRUE(seen.has_value());
        EXPECT_TRUE(seen->found);
        EXPECT_EQ(fs::path(seen->folder), start);
        EXPECT_EQ(browser.currentFolder(), start);
        EXPECT_TRUE(browser.selectedFile().empty());
        EXPECT_EQ(browser.error(), "Cannot open folder.");
        EXPECT_FALSE(h.core.isMediaLoaded());
        return;
    }
    runDialogChild([](const fs::path& root) { std::ofstream(root / "start" / "clip.mp4") << "not really"; });
}

TEST(OpenDialog, NonMediaFileChosenUnderAllFilesIsRefused) {
    if (inChild()) {
        const fs::path root = dialogRoot();
        const fs::path start = root / "start", notes = root / "other" / "notes.txt";
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        FileBrowser& browser = h.gui().fileBrowser();
        std::optional<DialogState> seen;
        browseWith(
            h, start,
            [&](DialogDriver& d) {
                const std::string window = d.waitForDialog();
                if (window.empty()) return;
                seen = d.inspect(/*showAllFiles=*/true);
                d.keys(window, typePath(notes));
                d.waitGone();
            },
            [&] { return !browser.error().empty(); });
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->filter, "Media files");  // as it opened, before "All files" was picked
        EXPECT_EQ(browser.error(), "Unsupported media file.");
        EXPECT_EQ(browser.currentFolder(), start);
        EXPECT_TRUE(browser.selectedFile().empty());
        EXPECT_FALSE(h.core.isMediaLoaded());
        return;
    }
    runDialogChild([](const fs::path& root) {
        fs::create_directories(root / "other");
        std::ofstream(root / "other" / "notes.txt") << "a text file";
    });
}

// Without a display GTK cannot start: the dialog gives an empty path at once, quietly.
TEST(OpenDialog, WithoutADisplayGivesAnEmptyPath) {
    if (inChild()) {
        LinuxPlatform platform;
        const fs::path chosen = platform.showOpenDialog(fs::temp_directory_path(), FileBrowser::dialogFilters());
        EXPECT_TRUE(chosen.empty()) << chosen;
        // A second call fails the same way instead of finding a half-started GTK.
        EXPECT_TRUE(platform.showOpenDialog(fs::path(), {}).empty());
        return;
    }
    TempFolder t;
    const ChildResult r = rerunInChild({}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                                       t.path() / "child-output.txt", 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Gtk-"), std::string::npos) << r.output;
}
