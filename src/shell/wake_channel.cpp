/*
 * Wakes the running copy of the program from a second start, over a Unix socket in the data
 * folder. The running copy's socket service answers each connection with a fixed reply, closes it
 * and calls back; the second start counts its request as taken only when it reads exactly that
 * reply. Both sides get the address from socket_path, so they meet only on the same folder.
 * Starting a listener deletes the socket file already there, so the folder's lock must be held
 * first.
 */
#include "shell/wake_channel.hpp"

#include "logging/logger.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvanta {
namespace {

constexpr char const* target_wake = "orvanta_report_lib::shell::wake";
constexpr char const reply_text[] = "ok\n";

// Nothing when the path does not fit a socket address. With Linux's 108-byte sun_path, a path of
// 107 bytes passes and one of 108 is refused.
std::optional<std::string> socket_path(std::filesystem::path const& data_folder)
{
    auto path = (data_folder / wake_socket_name).string();
    // sun_path holds the path and its terminating NUL.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return std::nullopt;
    return path;
}

// Takes over `error` and frees it, so the caller must not use it afterwards; a null one logs an
// empty text.
void log_gerror(char const* message, GError* error)
{
    log_event(LogLevel::Warn, target_wake, message, {field("error", error != nullptr ? error->message : "")});
    if (error != nullptr)
        g_error_free(error);
}

} // namespace

// The signal handler holds a plain pointer to this, so it must stay at one heap address until
// stop() has disconnected the handler. A null `service` means stopped.
struct WakeListener::State {
    GSocketService* service = nullptr;
    std::string path;
    std::function<void()> on_wake;
};

bool send_wake_request(std::filesystem::path const& data_folder)
{
    auto const path = socket_path(data_folder);
    if (!path)
        return false;
    GSocketClient* client = g_socket_client_new();
    // In seconds, so that a copy that hangs cannot hold up this start for good.
    g_socket_client_set_timeout(client, 2);
    GSocketAddress* address = g_unix_socket_address_new(path->c_str());
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(address);
    g_object_unref(client);
    if (connection == nullptr)
        return false; // nobody listening (yet, or any more)
    char answer[sizeof reply_text] = {};
    gsize got = 0;
    // Connecting proves little, since the kernel queues a connection before the other copy's main
    // loop accepts it. A peer that closes early makes this read succeed with fewer than 3 bytes,
    // which the comparison below turns into false.
    gboolean const read = g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(connection)),
                                                  answer, sizeof reply_text - 1, &got, nullptr, nullptr);
    g_object_unref(connection);
    return read && std::string_view(answer, got) == reply_text;
}

std::unique_ptr<WakeListener> WakeListener::start(std::filesystem::path const& data_folder,
                                                  std::function<void()> on_wake)
{
    auto path = socket_path(data_folder);
    if (!path) {
        log_event(LogLevel::Warn, target_wake,
                  "The data folder's path is too long for a socket; a second start cannot reach this one");
        return nullptr;
    }
    ::unlink(path->c_str()); // left by a copy that was killed; we hold the folder's lock
    auto state = std::make_unique<State>();
    state->service = g_socket_service_new();
    state->path = *path;
    state->on_wake = std::move(on_wake);
    GSocketAddress* address = g_unix_socket_address_new(path->c_str());
    GError* error = nullptr;
    gboolean const added =
        g_socket_listener_add_address(G_SOCKET_LISTENER(state->service), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    // Owner-only like the folder it is in, which already keeps everyone else out while it is made.
    if (added)
        ::chmod(path->c_str(), 0600);
    if (!added) {
        log_gerror("Could not listen for a second start of the program", error);
        // State has no destructor that would drop this reference.
        g_object_unref(state->service);
        return nullptr;
    }
    // The reply is sent and the connection closed before `on_wake` runs, so the second start does
    // not wait for the window work.
    g_signal_connect(state->service, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
                         auto* listening = static_cast<State*>(data);
                         GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
                         g_output_stream_write_all(out, reply_text, sizeof reply_text - 1, nullptr, nullptr,
                                                   nullptr);
                         g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                         if (listening->on_wake)
                             listening->on_wake();
                         return TRUE;
                     }),
                     state.get());
    g_socket_service_start(state->service);
    return std::unique_ptr<WakeListener>(new WakeListener(std::move(state)));
}

WakeListener::WakeListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

void WakeListener::stop()
{
    // Makes a second call, such as the destructor's after an explicit stop, do nothing; otherwise
    // it could unlink a socket that a later copy has made since.
    if (state_->service == nullptr)
        return;
    g_socket_service_stop(state_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(state_->service));
    // Must come before the State goes away: the handler would otherwise keep a dangling pointer if
    // anything else still held the service.
    g_signal_handlers_disconnect_by_data(state_->service, state_.get());
    g_object_unref(state_->service);
    state_->service = nullptr;
    ::unlink(state_->path.c_str());
}

WakeListener::~WakeListener()
{
    stop();
}

} // namespace orvanta
