#pragma once

// The desktop shell as the start-up sequence sees it: the built-in configuration, the builder that
// registers states and the command handler, and the platform's fatal message box. The GTK
// implementation lives in shell/; tests use stand-ins.

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/state_registry.hpp"

#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

struct Invocation;

struct WindowConfig {
    std::string label;
    std::string title;
    std::string url; // path of the embedded page, e.g. "index.html"
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool center = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool transparent = false;
};

// One directive of the content security policy, e.g. {"img-src", {"'self'", "data:"}}.
struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

// The shell operations ("plugin:<module>|<operation>") that the pages of one window may invoke.
struct PermissionGrant {
    std::string window;
    std::vector<std::string> operations;
};

// The shell's built-in configuration, built once on a thread of its own at start-up.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string description;
    // The policy every page starts from; the shell adds each page's nonces and script hashes.
    std::vector<CspDirective> content_security_policy;
    std::vector<PermissionGrant> permissions;
    // URL patterns ('*' matches anything) that the page may hand to the system opener.
    std::vector<std::string> opener_scope;
};

using SetupHook = std::function<void(std::shared_ptr<AppHandle> const&)>;
// Answers true when the command name is known (the invocation is or will be answered), false when it
// is not (the shell then rejects it with "Command {} not found").
using InvokeHandler = std::function<bool(Invocation&&)>;

class ShellApp {
public:
    virtual ~ShellApp() = default;
    // Runs the event loop on the calling (main) thread; returns the loop's exit code.
    virtual int run() = 0;
};

class ShellBuilder {
public:
    virtual ~ShellBuilder() = default;
    virtual void add_plugin(std::string const& name) = 0;
    StateRegistry& states() { return states_; }
    void set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
    void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
    virtual Result<std::unique_ptr<ShellApp>> build(AppContext context) = 0;

protected:
    StateRegistry states_;
    SetupHook setup_hook_;
    InvokeHandler invoke_handler_;
};

// What the desktop platform supplies to the start-up sequence.
class Platform {
public:
    virtual ~Platform() = default;
    // A modal error box with the caption "OrvantaReport — Fatal Error"; returns when it is closed.
    virtual void show_fatal_error(std::string const& message) = 0;
    virtual AppContext build_app_context() = 0;
    virtual std::unique_ptr<ShellBuilder> make_shell_builder() = 0;
    // The name of the shell, for the start-up log lines.
    virtual std::string shell_name() const = 0;
    // Asks the copy of the program that holds `data_folder` to bring its window forward; true when it
    // took the request. A platform without windows has nothing to bring forward.
    virtual bool wake_running_copy(std::filesystem::path const& data_folder)
    {
        (void)data_folder;
        return false;
    }
};

inline constexpr char const* fatal_error_caption = "OrvantaReport — Fatal Error";

} // namespace orvanta
