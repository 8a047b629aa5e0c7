#pragma once

// The desktop shell as the start-up sequence and the command bodies see it. The GTK implementation
// lives in shell/; tests use stand-ins.

#include "core/panic.hpp"
#include "core/result.hpp"

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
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

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes
};

struct SaveDialogOptions {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions; // without the dot: {"zip"}
    std::string default_file_name;
};

// The running application: windows by label and the back end's desktop services. Safe to use from
// any thread; window operations are carried out on the event-loop thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual bool has_window(std::string const& label) = 0;
    virtual void show_window(std::string const& label) = 0;
    virtual void focus_window(std::string const& label) = 0;
    virtual void close_window(std::string const& label) = 0;
    virtual void set_window_icon(std::string const& label, RgbaImage const& icon) = 0;
    // Blocks until the user has chosen; nothing when cancelled. From a worker thread the dialog runs
    // on the event loop while the caller waits; inside a synchronous command it runs modally, and
    // page calls that arrive meanwhile wait until it is closed.
    virtual std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const& options) = 0;

    // The desktop's default handler opens a URI (file:, http:, https:, mailto: …) or a local file or
    // folder. Does not wait for the handler; the error is the system's own text.
    virtual Result<void> open_uri(std::string const& uri) { return unsupported("open_uri", uri); }
    virtual Result<void> open_path(std::filesystem::path const& path)
    {
        return unsupported("open_path", path.string());
    }
    // Shows the file selected in the file manager, or opens the folder that holds it where the file
    // manager cannot select it.
    virtual Result<void> reveal_path(std::filesystem::path const& path)
    {
        return unsupported("reveal_path", path.string());
    }

private:
    static Result<void> unsupported(char const* operation, std::string const& target)
    {
        return Error("this shell cannot " + std::string(operation), target);
    }
};

// States registered with the shell and looked up by type.
class StateRegistry {
public:
    template <typename T>
    void manage(std::shared_ptr<T> state)
    {
        auto const [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted)
            panic(std::string("state for type '") + typeid(T).name() + "' is already being managed");
    }

    template <typename T>
    std::shared_ptr<T> get() const
    {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    std::map<std::type_index, std::any> states_;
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
};

inline constexpr char const* fatal_error_caption = "OrvantaReport — Fatal Error";

} // namespace orvanta
