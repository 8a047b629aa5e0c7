#pragma once

// A second start of the program on a data folder that a running copy holds brings that copy's window
// forward instead of opening another: it connects to a socket in the data folder (owner-only, like
// the folder) and the running copy answers "ok" and presents its window. The connection is the whole
// request, so nothing a peer sends is ever read.

#include <filesystem>
#include <functional>
#include <memory>

namespace orvanta {

inline constexpr char const* wake_socket_name = "orvanta-report.sock";

// True when a running copy took the request within a second or two.
bool send_wake_request(std::filesystem::path const& data_folder);

class WakeListener {
public:
    // Listens on the data folder's socket (replacing a file a killed copy left behind, which only the
    // holder of the data folder's lock may do); `on_wake` runs on the main loop for each request.
    // Nothing when the socket cannot be made (a path too long for a socket address, say): the program
    // runs on, and a second start waits for it and then says it is already running.
    static std::unique_ptr<WakeListener> start(std::filesystem::path const& data_folder,
                                               std::function<void()> on_wake);
    WakeListener(WakeListener const&) = delete;
    WakeListener& operator=(WakeListener const&) = delete;
    ~WakeListener();

    // Stops taking requests and removes the socket: a second start meanwhile waits for the lock instead.
    void stop();

    struct State;

private:
    explicit WakeListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace orvanta
