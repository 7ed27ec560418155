/*
 * Talks to a media player over D-Bus for tests, with two flows that share one connection. Calls
 * and property reads block the thread that makes them until the reply or the timeout, and
 * callLater moves that wait to a thread of its own. Signals arrive on signalThread, which turns
 * them into records that the test copies out under the mutex. Property values come back as owned
 * references, which the typed readers check, convert and release, returning a fixed marker value
 * when the read fails or the type differs.
 */
#include "support/MprisClient.h"

#include <utility>

namespace {
constexpr int callTimeoutMs = 20000;  // generous: the player answers between loop turns, on a loaded machine
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

// Takes ownership of the error and frees it, so the caller must not use it afterwards.
std::string take(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}
}  // namespace

MprisClient::MprisClient(const std::string& address, std::string destination)
    : dest(std::move(destination)), context(g_main_context_new()) {
    GError* error = nullptr;
    // The message bus flag makes GLib register with the bus and get a unique name, which is needed
    // before calls can be routed to other names on it.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // On failure no signal thread is started and connection stays null, which is what connected()
    // reports.
    if (!connection) {
        g_error_free(error);
        return;
    }
    // The thread uses this local promise by reference. The wait at the end keeps it alive until
    // the subscription is made, so a constructed client is already listening.
    std::promise<void> subscribed;
    std::future<void> ready = subscribed.get_future();
    signalThread = std::thread([this, &subscribed] {
        g_main_context_push_thread_default(context);
        // Signals are delivered in the context that was the thread's default when subscribing.
        subscription = g_dbus_connection_signal_subscribe(connection, nullptr, nullptr, nullptr, objectPath, nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
        subscribed.set_value();
        while (!stopping) g_main_context_iteration(context, TRUE);
        // Unsubscribing happens on the thread that subscribed, while its context is still the
        // default. The loop after it runs what was already queued, so nothing that points to this
        // object is left pending.
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        while (g_main_context_iteration(context, FALSE)) {}
        g_main_context_pop_thread_default(context);
    });
    ready.wait();
}

MprisClient::~MprisClient() {
    // Callers go first because they still use the connection. One whose call is unanswered holds
    // up the destructor until the reply or the call timeout.
    for (std::thread& caller : callers) caller.join();
    if (signalThread.joinable()) {
        // The flag is set before the wakeup, so the blocking iteration returns and the loop then
        // sees it. Without the wakeup the thread could sleep on until some other event came.
        stopping = true;
        g_main_context_wakeup(context);
        signalThread.join();
    }
    if (connection) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_unref(context);
}

// Runs on signalThread. The record is built without the lock, which is held just for the append.
// Signals other than the two handled here, or with arguments of another type, are dropped and do
// not count in signalCount.
void MprisClient::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* signal,
                           GVariant* parameters, gpointer self) {
    auto* client = static_cast<MprisClient*>(self);
    Signal s;
    s.name = signal;
    if (s.name == "Seeked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)"))) {
        gint64 position = 0;
        g_variant_get(parameters, "(x)", &position);
        s.position = position;
    } else if (s.name == "PropertiesChanged" && g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
        const gchar* changedInterface = nullptr;
        GVariantIter* values = nullptr;
        GVariantIter* invalidated = nullptr;
        // The & in the format borrows the interface name from the parameters, whereas the two
        // iterators are allocated and must be freed below.
        g_variant_get(parameters, "(&sa{sv}as)", &changedInterface, &values, &invalidated);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The loop call releases the previous value on each pass, so the body must not unref it,
        // and leaving the loop early would leak the current one.
        while (g_variant_iter_loop(values, "{&sv}", &key, &value)) {
            s.changed.emplace_back(key);
            if (g_strcmp0(key, "PlaybackStatus") == 0) s.playbackStatus = g_variant_get_string(value, nullptr);
            if (g_strcmp0(key, "Volume") == 0) s.volume = g_variant_get_double(value);
        }
        g_variant_iter_free(values);
        g_variant_iter_free(invalidated);
    } else {
        return;
    }
    const std::lock_guard lock(client->mutex);
    client->received.push_back(std::move(s));
}

// Blocks for up to callTimeoutMs. A floating `parameters` is consumed by the call, while one
// already owned, as from callLater, keeps its caller's reference.
MprisClient::Reply MprisClient::call(const std::string& interface, const std::string& method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, dest.c_str(), objectPath, interface.c_str(), method.c_str(), parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (!reply) return {take(error)};
    g_variant_unref(reply);
    return {};
}

std::future<MprisClient::Reply> MprisClient::callLater(const std::string& interface, const std::string& method,
                                                       GVariant* parameters) {
    // Turns the floating reference into one owned by the new thread, which releases it after the
    // call. The value therefore stays valid however late that thread starts.
    if (parameters) g_variant_ref_sink(parameters);
    // A promise cannot be copied, so a shared pointer lets the lambda capture it and keeps it
    // alive after this method returns.
    auto promise = std::make_shared<std::promise<Reply>>();
    std::future<Reply> answer = promise->get_future();
    callers.emplace_back([this, promise, interface, method, parameters] {
        promise->set_value(call(interface, method, parameters));
        if (parameters) g_variant_unref(parameters);
    });
    return answer;
}

// Demanding the reply type (v) turns a reply of another shape into an error too. `error` is
// written only on failure, so an earlier message in it survives a successful read.
GVariant* MprisClient::property(const std::string& interface, const std::string& name, std::string* error) {
    GError* failure = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, dest.c_str(), objectPath, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", interface.c_str(), name.c_str()), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &failure);
    if (!reply) {
        const std::string message = take(failure);
        if (error) *error = message;
        return nullptr;
    }
    GVariant* value = nullptr;
    // Unpacking the variant gives a reference of its own, so the value outlives the reply released
    // next.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string MprisClient::text(const std::string& interface, const std::string& name) {
    GVariant* value = property(interface, name);
    if (!value) return "<none>";
    std::string result =
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "<not a string>";
    g_variant_unref(value);
    return result;
}

// -1000.0 stands for both a failed read and a value that is not a double.
double MprisClient::number(const std::string& name) {
    GVariant* value = property(player, name);
    if (!value) return -1000.0;
    const double result = g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) ? g_variant_get_double(value) : -1000.0;
    g_variant_unref(value);
    return result;
}

int64_t MprisClient::position() {
    GVariant* value = property(player, "Position");
    if (!value) return -1;
    const int64_t result = g_variant_is_of_type(value, G_VARIANT_TYPE_INT64) ? g_variant_get_int64(value) : -1;
    g_variant_unref(value);
    return result;
}

// A failed read or a value of another type also gives false, so a false result alone does not
// prove that the property is false.
bool MprisClient::flag(const std::string& name) {
    GVariant* value = property(player, name);
    if (!value) return false;
    const bool result = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return result;
}

// Reads from the root interface, unlike number, position and flag, which read from the player
// interface.
std::vector<std::string> MprisClient::texts(const std::string& name) {
    std::vector<std::string> result;
    GVariant* value = property(root, name);
    if (!value) return result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        // Only the array is allocated here. The strings belong to `value`, so they are copied
        // before it is released.
        const gchar** items = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i) result.emplace_back(items[i]);
        g_free(items);
    }
    g_variant_unref(value);
    return result;
}

std::string MprisClient::metadata(const std::string& key) {
    GVariant* value = property(player, "Metadata");
    if (!value) return "<none>";
    std::string result = "<missing>";
    if (GVariant* entry = g_variant_lookup_value(value, key.c_str(), nullptr)) {
        if (g_variant_is_of_type(entry, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(entry, G_VARIANT_TYPE_OBJECT_PATH))
            result = g_variant_get_string(entry, nullptr);
        else if (g_variant_is_of_type(entry, G_VARIANT_TYPE_INT64)) result = std::to_string(g_variant_get_int64(entry));
        else result = "<" + std::string(g_variant_get_type_string(entry)) + ">";
        g_variant_unref(entry);
    }
    g_variant_unref(value);
    return result;
}

// The value is always sent as a double inside a variant. The floating variants made here are
// consumed by the call, so there is nothing to release but the reply.
std::string MprisClient::setNumber(const std::string& name, double value) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, dest.c_str(), objectPath, "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", player, name.c_str(), g_variant_new_double(value)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (!reply) return take(error);
    g_variant_unref(reply);
    return {};
}

// Asks the bus itself, not the player, so it works while no player is running. A failed call
// counts as no owner.
bool MprisClient::nameHasOwner(const std::string& name) {
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Returns a copy, so the test can walk it while signalThread goes on appending.
std::vector<MprisClient::Signal> MprisClient::signalsSoFar() const {
    const std::lock_guard lock(mutex);
    return received;
}

// The list only grows, so a count taken before an action is the index of the first signal recorded
// after it.
size_t MprisClient::signalCount() const {
    const std::lock_guard lock(mutex);
    return received.size();
}
