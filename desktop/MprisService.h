#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/MprisRequest.h"
#include "desktop/MprisState.h"

// The player on the session bus as the desktop's media controls expect it (MPRIS 2: the sound menu, media
// keys, headset buttons, playerctl): owns `org.mpris.MediaPlayer2.kelvora` (or, when another player has it,
// `org.mpris.MediaPlayer2.kelvora.instance<PID>`) and serves /org/mpris/MediaPlayer2. GDBus only; what a
// call does is decided on the main thread (desktop/MprisBridge). It finds the session bus itself (the
// address the session gives, else $XDG_RUNTIME_DIR/bus) and never lets GIO start one: without a bus it
// writes one line and the player runs on without it. While idle nothing turns: the bus thread sleeps in its
// poll. Stopping answers what still waits, closes the connection (the name goes with it) and joins.
//
// Threads: start, stop, takeRequests, answer, publish and emitSeeked run on the main thread. The bus
// thread (started by start, joined by stop) connects, registers the object and owns the name, then runs
// its own GLib context: GDBus dispatches every method call and property read or write there. A call never
// touches the player: it becomes an MprisRequest queued under `mutex` and the main loop is woken through
// `wake`; the main thread carries it out on its next turn and answers the waiting call (or, while a
// modal dialog holds the main thread, the bus thread answers it at once with an error). Property reads are
// answered on the bus thread from the last state the main thread published. GDBus's own worker thread
// does the socket I/O; emitting signals and answering calls are safe from any thread.
class MprisService {
public:
    static constexpr const char* busName = "org.mpris.MediaPlayer2.kelvora";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
    // How long the bus may take to answer a call while setting up; a bus that does not answer in this
    // time is not one worth waiting on at start.
    static constexpr int setupTimeoutMs = 5000;

    MprisService();
    ~MprisService();  // stops
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Connects in the background, so that a slow or missing bus never delays the start. Without a usable
    // session bus one diagnostic line says so and nothing else happens. `wake` ends the main loop's sleep
    // when a request is queued; it is called from the bus thread.
    void start(std::function<void()> wake);
    // Answers what still waits with an error, drops the name and the connection, joins the bus thread.
    void stop();

    // While a modal dialog holds the main thread (the open-file dialog runs a loop of its own), calls are
    // answered at once with an error instead of being queued, and what waits when it opens is answered
    // so; `open` false queues them again. Main thread.
    void setModal(bool open);

    std::vector<MprisRequest> takeRequests();
    // Answers the method call a request came from: success when `error` is empty, else a D-Bus error
    // reply carrying it (made valid UTF-8: it may name a path).
    void answer(uint64_t id, const std::string& error);
    // The player's state now; what changed since the last publish goes out as PropertiesChanged.
    void publish(const MprisState& state);
    void emitSeeked(int64_t positionMicros);

    // The well-known name owned, once owned; empty before, without a bus, or when it could not be had.
    std::string ownedName() const;

    // Bus-thread entry points of GDBus's callbacks (public only for them).
    void handleCall(const std::string& interface, const std::string& method, GVariant* parameters,
                    GDBusMethodInvocation* invocation);
    GVariant* readProperty(const std::string& interface, const std::string& property);
    bool writeProperty(const std::string& property, GVariant* value);

private:
    void run(const std::string& address);
    bool connectAndRegister(const std::string& address);
    bool ownName();
    void disconnect();
    void queue(MprisRequest request, GDBusMethodInvocation* invocation);
    GVariant* metadataValue(const MprisState& state) const;
    GVariant* playerValue(const MprisState& state, const std::string& property) const;

    std::thread busThread;
    std::function<void()> wake;           // set by start before the bus thread runs, then only read
    GMainContext* context = nullptr;      // the bus thread's; created and freed by the owner
    GCancellable* cancellable = nullptr;  // ends a connect or call in progress when stopping
    std::atomic<bool> stopping{false};
    std::vector<unsigned> registrations;  // bus thread

    mutable std::mutex mutex;               // guards everything below
    GDBusConnection* connection = nullptr;  // set once registered; the main thread emits through it
    std::string name;
    std::vector<MprisRequest> requests;
    std::map<uint64_t, GDBusMethodInvocation*> waiting;  // calls queued and not yet answered
    bool modal = false;                                  // a dialog holds the main thread (setModal)
    uint64_t nextAnswer = 1;
    MprisState published;
    bool everPublished = false;
    int64_t publishedAtMicros = 0;  // monotonic time of the last publish, for the position read between turns
};
