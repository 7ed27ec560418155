#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A D-Bus client of the player's MPRIS object on a given bus, as the desktop's sound menu or playerctl is:
// calls methods, reads and writes properties, and records the PropertiesChanged and Seeked signals.
//
// Threads: a thread of its own runs the GLib context the signals are delivered on (`mutex` guards what
// they record). The player answers method calls from its main loop, so a test that runs that loop on its
// own thread calls them with callLater and waits for the answer between turns; property reads and writes
// are answered by the player's bus thread and may be made directly.
class MprisClient {
public:
    static constexpr const char* player = "org.mpris.MediaPlayer2.Player";
    static constexpr const char* root = "org.mpris.MediaPlayer2";

    MprisClient(const std::string& address, std::string destination = "org.mpris.MediaPlayer2.kelvora");
    ~MprisClient();
    MprisClient(const MprisClient&) = delete;
    MprisClient& operator=(const MprisClient&) = delete;

    bool connected() const { return connection != nullptr; }

    // The answer of a method call: empty `error` on success, else the error's message.
    struct Reply {
        std::string error;
    };
    // Calls `method` of `interface` with `parameters` (floating, taken) on a thread of its own.
    std::future<Reply> callLater(const std::string& interface, const std::string& method,
                                 GVariant* parameters = nullptr);
    Reply call(const std::string& interface, const std::string& method, GVariant* parameters = nullptr);

    // The property's value (a new reference, unref it), or null with `error` set.
    GVariant* property(const std::string& interface, const std::string& name, std::string* error = nullptr);
    std::string text(const std::string& interface, const std::string& name);
    double number(const std::string& name);
    int64_t position();
    bool flag(const std::string& name);
    std::vector<std::string> texts(const std::string& name);
    // Metadata entries of the Player, as text (integers printed, object paths as their text).
    std::string metadata(const std::string& key);
    // Writes the Player's property; the error message, empty on success.
    std::string setNumber(const std::string& name, double value);

    bool nameHasOwner(const std::string& name);

    // The signals received so far.
    struct Signal {
        std::string name;                  // "Seeked", or "PropertiesChanged"
        int64_t position = 0;              // Seeked
        std::vector<std::string> changed;  // PropertiesChanged: the properties named
        std::string playbackStatus;        // PropertiesChanged: the status it carries, if any
        double volume = -1.0;              // PropertiesChanged: the volume it carries, if any
    };
    std::vector<Signal> signalsSoFar() const;
    size_t signalCount() const;

private:
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* signal,
                         GVariant* parameters, gpointer self);

    std::string dest;
    GDBusConnection* connection = nullptr;
    GMainContext* context = nullptr;
    std::thread signalThread;
    std::atomic<bool> stopping{false};
    unsigned subscription = 0;
    mutable std::mutex mutex;
    std::vector<Signal> received;
    std::vector<std::thread> callers;  // joined at the end
};
