/*
 * Puts the player on the session bus as an MPRIS object. A thread of its own connects, registers
 * both interfaces, owns the name and then runs a private GLib context, where client calls arrive.
 * Calls and property writes become requests in a queue that the main thread empties with
 * takeRequests; method calls are held in a map until answer replies to them. In the other
 * direction, publish stores a copy of the state, which property reads use without touching the
 * player. One mutex guards what the two threads share, and replies and signals are sent after it
 * is released.
 */
#include "desktop/MprisService.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "common/Diagnostics.h"

// The desktop entry's name and MIME types, taken from the entry itself by the build (CMakeLists.txt).
#ifndef KELVORA_APP_ID
#define KELVORA_APP_ID "io.github.kelvora.Kelvora"
#endif
#ifndef KELVORA_MIME_TYPES
#define KELVORA_MIME_TYPES ""
#endif

namespace {

constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
// The path MPRIS reserves for "no track": the track id is typed as an object path, which cannot be
// empty.
constexpr const char* noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* argumentError = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* failedError = "org.freedesktop.DBus.Error.Failed";
constexpr const char* busyText = "A dialog is open in the player: try again once it is closed";

// D-Bus strings must be UTF-8, and GDBus refuses (with a GLib-CRITICAL, and no answer at all) an error whose
// text is not: a path from a URI may hold any bytes.
void returnError(GDBusMethodInvocation* invocation, const char* name, const std::string& text) {
    // Returns a new string with the invalid bytes replaced, to be freed here.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // This uses up the invocation, so each one may be answered just once. That is why the callers
    // take it out of the waiting map first.
    g_dbus_method_invocation_return_dbus_error(invocation, name, valid);
    g_free(valid);
}

// GDBus checks calls and writes against this text before the handlers run: unknown names, wrong
// argument types and writes to read-only properties do not reach them. handleCall relies on that,
// because its last branches take any remaining name as Quit or OpenUri. A method added here
// therefore needs its own branch there.
constexpr const char* introspection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The three callbacks run on the bus thread, whose context was the thread default when the object
// was registered. The last argument is the service itself, passed at registration.
void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<MprisService*>(self)->handleCall(interface, method, parameters, invocation);
}

GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
                        GError** error, gpointer self) {
    GVariant* value = static_cast<MprisService*>(self)->readProperty(interface, property);
    // GDBus expects an error to be set whenever a getter returns null.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return value;
}

gboolean onSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                       GVariant* value, GError** error, gpointer self) {
    if (static_cast<MprisService*>(self)->writeProperty(property, value)) return TRUE;
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "Property %s is read-only", property);
    return FALSE;
}

const GDBusInterfaceVTable vtable{onMethodCall, onGetProperty, onSetProperty, {}};

// Where the session bus is, without ever letting GIO start one (dbus-launch through X11): the address the
// session gives, else the per-user socket systemd and dbus-broker keep in XDG_RUNTIME_DIR. Empty with the
// reason when there is none.
std::string sessionBusAddress(std::string& reason) {
    const char* given = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given && given[0]) {
        // An autolaunch address is the one that would make GIO start a bus, so it counts as having
        // none, without trying the socket below.
        if (g_str_has_prefix(given, "autolaunch:")) {
            reason = "DBUS_SESSION_BUS_ADDRESS asks to start a bus";
            return {};
        }
        return given;
    }
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0]) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        // Only an existing socket counts; a stale directory or a plain file of that name leads to
        // the reason below.
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            // Commas, semicolons and some other characters have a meaning in D-Bus addresses, so
            // the path must be escaped. /run/user/1000/bus needs no change and gives
            // unix:path=/run/user/1000/bus.
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    reason = "DBUS_SESSION_BUS_ADDRESS is not set";
    return {};
}

void reportNoBus(const std::string& reason) {
    diagnostics::writeLine("No D-Bus session bus (" + reason + "): the desktop's player controls are off");
}

// The value returned has a floating reference, which whoever receives it takes over; nobody frees
// it here.
GVariant* stringList(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

std::vector<std::string> mimeTypes() {
    std::vector<std::string> types;
    const std::string all = KELVORA_MIME_TYPES;
    size_t start = 0;
    while (start < all.size()) {
        // The last entry has no comma after it: min turns "not found" into the end of the text,
        // and the step past it ends the loop. In "video/mp4,,audio/ogg" the commas are at 9 and
        // 10, so the second round finds an empty entry and skips it.
        const size_t end = std::min(all.find(',', start), all.size());
        if (end > start) types.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return types;
}

// D-Bus strings must be UTF-8; a file name need not be.
GVariant* textValue(const std::string& text) {
    // Passing the size keeps the conversion from relying on a terminator.
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    GVariant* value = g_variant_new_string(valid);
    g_free(valid);
    return value;
}

// Works out the position at the moment of a read from the last published one. Both clock values
// are in microseconds: at rate 2, a read 5 ms after 10000000 was published gives 10010000.
int64_t positionNow(const MprisState& state, int64_t publishedAt) {
    if (state.playbackStatus != "Playing") return state.positionMicros;
    // Between two loop turns (at most a few milliseconds apart while playing) the clock moves on.
    const auto moved = static_cast<int64_t>(static_cast<double>(g_get_monotonic_time() - publishedAt) * state.rate);
    const int64_t position = state.positionMicros + std::max<int64_t>(0, moved);
    // The estimate must not run past the end; a length of 0 is unknown and sets no limit.
    return state.lengthMicros > 0 ? std::min(position, state.lengthMicros) : position;
}

}  // namespace

// A context of its own keeps the D-Bus callbacks on the bus thread, away from the default main
// context.
MprisService::MprisService() : context(g_main_context_new()), cancellable(g_cancellable_new()) {}

MprisService::~MprisService() {
    // The thread uses both objects released below, so it has to be joined first.
    stop();
    g_object_unref(cancellable);
    g_main_context_unref(context);
}

void MprisService::start(std::function<void()> wakeLoop) {
    // A thread that ended by itself, for instance because the connection failed, is still
    // joinable: only after stop can the service be started again.
    if (busThread.joinable()) return;
    std::string reason;
    std::string address = sessionBusAddress(reason);
    if (address.empty()) {
        reportNoBus(reason);
        return;
    }
    // Both are set before the thread is created, so it sees them from its first step.
    wake = std::move(wakeLoop);
    stopping = false;
    // A service stopped before is started again.
    g_cancellable_reset(cancellable);
    busThread = std::thread([this, address = std::move(address)] { run(address); });
}

void MprisService::run(const std::string& address) {
    // GDBus delivers calls to the context that is the thread default at registration, so this has
    // to come before connecting.
    g_main_context_push_thread_default(context);
    // The object is registered before the name is owned: a client that sees the name appear finds
    // the object already there.
    if (connectAndRegister(address) && ownName()) {
        // stop sets `stopping` first and then wakes the context, so this cannot sleep through it.
        while (!stopping) g_main_context_iteration(context, TRUE);
    }
    // Also runs after a failed start, where it may find no connection or one without a name.
    disconnect();
    // Calls GDBus queued before the object went away.
    while (g_main_context_iteration(context, FALSE)) {}
    g_main_context_pop_thread_default(context);
}

bool MprisService::connectAndRegister(const std::string& address) {
    GError* error = nullptr;
    // A private connection, unlike the shared one of g_bus_get, may be closed by its owner. The
    // cancellable lets stop break off a connection attempt that hangs.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    if (!bus) {
        // While stopping, the failure is just the cancelled attempt and not worth a message.
        if (!stopping) reportNoBus(error->message);
        g_error_free(error);
        return false;
    }
    // With this on, GIO would end the whole process when the bus goes away; now only the controls
    // are lost.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    for (GDBusInterfaceInfo** interface = node->interfaces; *interface; ++interface) {
        // Both interfaces sit on the same object path, each with its own registration id. An id of
        // 0 means failure and is not kept.
        const unsigned id =
            g_dbus_connection_register_object(bus, objectPath, *interface, &vtable, this, nullptr, nullptr);
        if (id > 0) registrations.push_back(id);
    }
    g_dbus_node_info_unref(node);
    // The connection becomes visible to the main thread only now, so publish sends no signal
    // before the object is registered.
    const std::lock_guard lock(mutex);
    connection = bus;
    return true;
}

bool MprisService::ownName() {
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; the answers PRIMARY_OWNER (1) and ALREADY_OWNER (4) mean it is ours.
    constexpr guint32 doNotQueue = 4;
    // Reads the connection without the lock, which works because only this thread ever changes it.
    auto request = [this](const std::string& wanted) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", wanted.c_str(), doNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            setupTimeoutMs, cancellable, &error);
        // Null covers an error from the bus, the timeout and a cancel by stop; only the last is
        // kept quiet.
        if (!reply) {
            if (!stopping) diagnostics::writeLine("Failed to own " + wanted + " on the session bus: " + error->message);
            g_error_free(error);
            return false;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        return answer == 1 || answer == 4;
    };
    std::string wanted = busName;
    if (!request(wanted)) {
        // Without this check a cancelled first request would lead to a pointless second one.
        if (stopping) return false;
        // Another player of ours has it: the MPRIS way to be a second instance.
        wanted = std::string(busName) + ".instance" + std::to_string(getpid());
        if (!request(wanted)) return false;
    }
    // The name is stored only once the bus has granted it, so ownedName does not show a name
    // merely asked for.
    const std::lock_guard lock(mutex);
    name = wanted;
    return true;
}

void MprisService::disconnect() {
    GDBusConnection* bus = nullptr;
    std::map<uint64_t, GDBusMethodInvocation*> unanswered;
    {
        // Everything shared is moved out under the lock and handled after it. From here on publish
        // and emitSeeked find no connection, and a late answer finds no invocation.
        const std::lock_guard lock(mutex);
        bus = std::exchange(connection, nullptr);
        unanswered = std::exchange(waiting, {});
        requests.clear();
        name.clear();
    }
    // Callers still waiting get an error at once instead of running into their timeout.
    for (auto& [id, invocation] : unanswered) returnError(invocation, failedError, "The player is quitting");
    if (!bus) return;
    // The ids are used by the bus thread alone and need no lock.
    for (const unsigned id : registrations) g_dbus_connection_unregister_object(bus, id);
    registrations.clear();
    // Closing the connection gives the name back at once; flushing first lets the answers above go out.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    // Drops only this reference: a signal being sent on the main thread holds its own, so the
    // object lives until that is done.
    g_object_unref(bus);
}

void MprisService::stop() {
    if (!busThread.joinable()) return;
    // The flag comes first: the cancel and the wakeup below make the bus thread look at it, and it
    // has to read true by then. The cancel ends a blocking setup call, the wakeup a sleeping
    // context.
    stopping = true;
    g_cancellable_cancel(cancellable);
    g_main_context_wakeup(context);
    // After the join a second stop returns at its first line. The bus thread must not call stop,
    // as from the wake callback, since it would wait for itself.
    busThread.join();
}

// Called on the bus thread; the invocation is null for a property written, whose answer id then
// stays 0.
void MprisService::queue(MprisRequest request, GDBusMethodInvocation* invocation) {
    bool busy = false;
    {
        const std::lock_guard lock(mutex);
        // The flag is read under the same lock that guards the queue, so a request either gets in
        // before setModal empties it or is refused here.
        busy = modal;
        if (!busy && invocation) {
            // The invocation is stored before the request can be taken, so the main thread cannot
            // answer an id that is not in the map yet.
            request.answer = nextAnswer++;
            waiting.emplace(request.answer, invocation);
        }
        if (!busy) requests.push_back(std::move(request));
    }
    if (busy) {
        // Answered now rather than when the dialog closes: the caller would time out, and what it asked
        // for would happen long after it gave up (a Quit included). A property written now has no caller
        // waiting and is dropped.
        if (invocation) returnError(invocation, failedError, busyText);
        return;
    }
    // Called without the lock, so the loop it wakes can take the request straight away.
    if (wake) wake();
}

void MprisService::setModal(bool open) {
    std::map<uint64_t, GDBusMethodInvocation*> unanswered;
    {
        const std::lock_guard lock(mutex);
        // Closing the dialog only lowers the flag: what came in meanwhile was refused, so nothing
        // is left to catch up on.
        modal = open;
        if (!open) return;
        // What came in since the last turn would otherwise wait for the dialog too.
        unanswered = std::exchange(waiting, {});
        requests.clear();
    }
    for (auto& [id, invocation] : unanswered) returnError(invocation, failedError, busyText);
}

std::vector<MprisRequest> MprisService::takeRequests() {
    const std::lock_guard lock(mutex);
    // Hands over the requests in order of arrival and leaves an empty queue. The invocations stay
    // in the map until answer is called for them.
    return std::exchange(requests, {});
}

void MprisService::answer(uint64_t id, const std::string& error) {
    GDBusMethodInvocation* invocation = nullptr;
    {
        const std::lock_guard lock(mutex);
        const auto found = waiting.find(id);
        // The call may already have been answered, by setModal when a dialog opened or by
        // disconnect. A second reply would use an invocation that is gone, so the id is then
        // ignored.
        if (found == waiting.end()) return;
        invocation = found->second;
        waiting.erase(found);
    }
    // Null stands for an empty result, which fits because no method declared above returns a
    // value.
    if (error.empty()) g_dbus_method_invocation_return_value(invocation, nullptr);
    else returnError(invocation, argumentError, error);
}

void MprisService::handleCall(const std::string& interface, const std::string& method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
    using Kind = MprisRequest::Kind;
    MprisRequest request;
    // This interface declares only two methods, so whatever is not Raise is Quit.
    if (interface == rootInterface) {
        if (method == "Raise") request.kind = Kind::Raise;
        else request.kind = Kind::Quit;
        queue(std::move(request), invocation);
        return;
    }
    // The methods without arguments, for which the kind alone is the whole request.
    static const std::map<std::string, Kind> plain{{"Next", Kind::Next},   {"Previous", Kind::Previous},
                                                   {"Pause", Kind::Pause}, {"PlayPause", Kind::PlayPause},
                                                   {"Stop", Kind::Stop},   {"Play", Kind::Play}};
    if (const auto found = plain.find(method); found != plain.end()) {
        request.kind = found->second;
    } else if (method == "Seek") {
        request.kind = Kind::Seek;
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        request.micros = offset;
    } else if (method == "SetPosition") {
        request.kind = Kind::SetPosition;
        const gchar* track = nullptr;
        gint64 position = 0;
        // The & borrows the text from the parameters instead of copying it; storing it in the
        // request makes the copy that outlives this call.
        g_variant_get(parameters, "(&ox)", &track, &position);
        request.text = track;
        request.micros = position;
    } else {
        const gchar* uri = nullptr;
        g_variant_get(parameters, "(&s)", &uri);
        gchar* host = nullptr;
        GError* error = nullptr;
        gchar* path = g_filename_from_uri(uri, &host, &error);
        const bool local = path && (!host || g_strcmp0(host, "localhost") == 0);
        g_free(host);
        if (!local) {
            // Only files on this machine can be played; the player is left as it is.
            returnError(invocation, argumentError, std::string("Not a local file URI: ") + uri);
            // The two failures leave different things to free: a URI that cannot be converted sets
            // the error and no path, a foreign host gives a path and no error.
            if (error) g_error_free(error);
            g_free(path);
            return;
        }
        request.kind = Kind::OpenFile;
        request.text = path;
        g_free(path);
    }
    queue(std::move(request), invocation);
}

bool MprisService::writeProperty(const std::string& property, GVariant* value) {
    MprisRequest request;
    if (property == "Volume") request.kind = MprisRequest::Kind::SetVolume;
    else if (property == "Rate") request.kind = MprisRequest::Kind::SetRate;
    else return false;
    // The declared type is already checked, so this is a double. Its range is not: volumeFor and
    // rateFor see to that on the main thread, after the writer has been told of success.
    request.value = g_variant_get_double(value);
    queue(std::move(request), nullptr);
    return true;
}

GVariant* MprisService::metadataValue(const MprisState& state) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    const std::string track = state.trackId.empty() ? noTrack : state.trackId;
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    if (!state.path.empty()) {
        // An unknown length is left out rather than sent as 0, which a client could take for a
        // real one.
        if (state.lengthMicros > 0)
            g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(state.lengthMicros));
        g_variant_builder_add(&builder, "{sv}", "xesam:title", textValue(state.title));
        // The conversion needs an absolute path and returns null for a relative one; the entry is
        // then left out.
        if (gchar* uri = g_filename_to_uri(state.path.c_str(), nullptr, nullptr)) {
            g_variant_builder_add(&builder, "{sv}", "xesam:url", g_variant_new_string(uri));
            g_free(uri);
        }
    }
    return g_variant_builder_end(&builder);
}

// Needs a branch for each name changedProperties can give, because publish puts the result into
// its message without a check. Position has none: readProperty works it out from the clock.
GVariant* MprisService::playerValue(const MprisState& state, const std::string& property) const {
    if (property == "PlaybackStatus") return g_variant_new_string(state.playbackStatus.c_str());
    if (property == "Rate") return g_variant_new_double(state.rate);
    if (property == "Metadata") return metadataValue(state);
    if (property == "Volume") return g_variant_new_double(state.volume);
    if (property == "MinimumRate") return g_variant_new_double(state.minimumRate);
    if (property == "MaximumRate") return g_variant_new_double(state.maximumRate);
    if (property == "CanGoNext") return g_variant_new_boolean(state.canGoNext);
    if (property == "CanGoPrevious") return g_variant_new_boolean(state.canGoPrevious);
    if (property == "CanPlay") return g_variant_new_boolean(state.canPlay);
    if (property == "CanPause") return g_variant_new_boolean(state.canPause);
    if (property == "CanSeek") return g_variant_new_boolean(state.canSeek);
    if (property == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

GVariant* MprisService::readProperty(const std::string& interface, const std::string& property) {
    if (interface == rootInterface) {
        if (property == "CanQuit" || property == "CanRaise") return g_variant_new_boolean(TRUE);
        if (property == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (property == "Identity") return g_variant_new_string("Kelvora");
        if (property == "DesktopEntry") return g_variant_new_string(KELVORA_APP_ID);
        if (property == "SupportedUriSchemes") return stringList({"file"});
        if (property == "SupportedMimeTypes") return stringList(mimeTypes());
        return nullptr;
    }
    // The main thread may be replacing the state right now. The answers above are constants and
    // need no lock.
    const std::lock_guard lock(mutex);
    if (property == "Position") return g_variant_new_int64(positionNow(published, publishedAtMicros));
    return playerValue(published, property);
}

void MprisService::publish(const MprisState& state) {
    std::vector<std::string> changed;
    GDBusConnection* bus = nullptr;
    {
        const std::lock_guard lock(mutex);
        // The first state has nothing to be compared with, so it is stored without a signal.
        if (everPublished) changed = mpris_state::changedProperties(published, state);
        published = state;
        everPublished = true;
        // Stored together with the state, because positionNow adds the time passed since this
        // moment to the position.
        publishedAtMicros = g_get_monotonic_time();
        // The extra reference keeps the connection alive after the lock is released, even if the
        // bus thread disconnects meanwhile.
        if (connection && !changed.empty()) bus = G_DBUS_CONNECTION(g_object_ref(connection));
    }
    if (!bus) return;
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
    for (const std::string& property : changed)
        g_variant_builder_add(&values, "{sv}", property.c_str(), playerValue(state, property));
    // No destination means every listener gets it. The new values travel in the signal, so the
    // list of properties to be read again is empty.
    g_dbus_connection_emit_signal(
        bus, nullptr, objectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}@as)", playerInterface, &values, g_variant_new_strv(nullptr, 0)), nullptr);
    g_object_unref(bus);
}

// Position changes are not part of PropertiesChanged, so this signal is how clients learn that
// playback moved to another place.
void MprisService::emitSeeked(int64_t positionMicros) {
    GDBusConnection* bus = nullptr;
    {
        const std::lock_guard lock(mutex);
        if (connection) bus = G_DBUS_CONNECTION(g_object_ref(connection));
    }
    if (!bus) return;
    g_dbus_connection_emit_signal(bus, nullptr, objectPath, playerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(positionMicros)), nullptr);
    g_object_unref(bus);
}

// Returns a copy, because the bus thread may change the name later; it is empty before the name is
// granted and after disconnecting.
std::string MprisService::ownedName() const {
    const std::lock_guard lock(mutex);
    return name;
}
