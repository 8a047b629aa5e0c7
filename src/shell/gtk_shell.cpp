/*
 * Shows the program's pages in GTK windows and answers the calls they make. The builder
 * initialises GTK, creates one Shell that is never freed, gives it its handle and then its
 * windows; run() enters the main loop. A page message goes through receive(), which parses and
 * checks it and queues it while a modal dialog is open, and then through route(), which picks a
 * shell operation, an automation command or the invoke handler. Answers and window actions from
 * other threads come back as tasks on the main loop. When the loop ends, pending commands finish
 * before a requested restart.
 */
#include "shell/gtk_shell.hpp"

#include "bridge/dispatcher.hpp"
#include "bridge/request_nesting.hpp"
#include "commands/app/splash.hpp"
#include "core/data_folder.hpp"
#include "core/panic.hpp"
#include "logging/logger.hpp"
#include "shell/asset_server.hpp"
#include "shell/assets.hpp"
#include "shell/automation.hpp"
#include "shell/bridge_script.hpp"
#include "shell/desktop.hpp"
#include "shell/dialog_answers.hpp"
#include "shell/dialogs.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_colours.hpp"
#include "shell/page_input.hpp"
#include "shell/page_painting.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_operations.hpp"
#include "shell/wake_channel.hpp"
#include "updater/updater.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <gtk/gtk.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace orvanta {

// The 16 x 16 icon of windows that are given none of their own (generated from icons/orvanta-16.png).
std::span<std::uint8_t const> default_window_icon_png();

namespace {

constexpr char const* target_shell = "orvanta_report_lib::shell";

// Expects tightly packed RGBA rows: a 16 x 16 image needs 16 * 16 * 4 = 1024 bytes, 64 to a row.
// An empty image or a size that does not match gives null; otherwise the caller owns the reference
// returned.
GdkPixbuf* pixbuf_from(RgbaImage const& image)
{
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return nullptr;
    // g_bytes_new copies the pixels, so the pixbuf does not depend on how long the image lives.
    // The pixbuf holds its own reference to the bytes, which is why ours can go at once.
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// Answers a page call through WebKit's reply object, always on the main loop whatever thread answers.
// The answer travels as the reply's text (the page's promise is rejected with it, and the bridge script
// reads the answer back from that text), never as a script value: WebKit turns a returned value into
// the page's through a shared script context of its own, which it drops after ten idle seconds and
// makes anew. A value made in the context of a call that had taken longer belonged to the dropped
// context, and letting go of that context afterwards tore its script engine down and crashed the shell.
class ScriptReplyResponder final : public Responder {
public:
    // Takes a reference of its own, because the answer may come long after the signal handler that
    // supplied the reply has returned.
    explicit ScriptReplyResponder(WebKitScriptMessageReply* reply)
        : reply_(webkit_script_message_reply_ref(reply))
    {
    }
    ~ScriptReplyResponder() override
    {
        // The last owner may let go on another thread, and this object is gone when the task runs,
        // so the pointer and the flag are copied out first. An unanswered call gets an error here;
        // otherwise the page's promise would stay pending. The task also gives back the reference
        // taken in the constructor.
        auto* reply = reply_;
        bool const answered = answered_;
        post_to_main_loop([reply, answered] {
            if (!answered)
                send(reply, R"({"err":"The call ended without an answer"})");
            webkit_script_message_reply_unref(reply);
        });
    }
    // The text is pasted in unquoted, so it must already be JSON: "null" becomes {"ok":null}. The
    // same holds for reject(), where a plain message has to be turned into a JSON string first.
    void resolve(std::string json_text) override { answer("{\"ok\":" + json_text + "}"); }
    void reject(std::string json_value_text) override { answer("{\"err\":" + json_value_text + "}"); }

private:
    static void send(WebKitScriptMessageReply* reply, std::string const& text)
    {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
    void answer(std::string text)
    {
        // Set before the task is posted, so that a destructor running right afterwards does not
        // add the "ended without an answer" error.
        answered_ = true;
        // The task carries its own reference and so needs nothing from this object, which may be
        // destroyed before the loop gets to it.
        auto* reply = webkit_script_message_reply_ref(reply_);
        post_to_main_loop([reply, text = std::move(text)] {
            send(reply, text);
            webkit_script_message_reply_unref(reply);
        });
    }

    WebKitScriptMessageReply* reply_;
    std::atomic<bool> answered_{false};
};

// A call that passed parsing, together with the reply it must settle. It is moved along from the
// queue or the held list to route(), so it has one holder at a time.
struct PageCall {
    std::string command;
    nlohmann::json args;
    std::shared_ptr<Reply> reply;
};

// {"cmd": NAME, "args": OBJECT}, as the bridge script sends it.
std::optional<PageCall> parse_page_call(std::string const& text, std::shared_ptr<Reply> reply)
{
    // With exceptions switched off, broken text yields a discarded value. That is not an object,
    // so it leaves by the same check as valid JSON of the wrong kind.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    auto command = parsed.find("cmd");
    if (command == parsed.end() || !command->is_string())
        return std::nullopt;
    // Missing and null arguments both become an empty object: {"cmd":"x"} is accepted with {},
    // while {"cmd":"x","args":[1]} is refused as malformed.
    nlohmann::json args = nlohmann::json::object();
    if (auto given = parsed.find("args"); given != parsed.end() && !given->is_null()) {
        if (!given->is_object())
            return std::nullopt;
        args = std::move(*given);
    }
    return PageCall{command->get<std::string>(), std::move(args), std::move(reply)};
}

// Borrowed pointers: GTK owns the widgets. Both are null in the entry that window() returns for an
// unknown label.
struct WindowEntry {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

class Shell;

// The user data of the script message signal. The label is fixed when the view is made, so the
// shell knows which window is calling without relying on what the message says.
struct BridgeEndpoint {
    Shell* shell;
    std::string label;
};

// Everything the running shell owns. It lives until the process ends: GTK callbacks, worker threads
// and the application handle all point into it.
class Shell {
public:
    Shell(AppContext context, ShellOptions options, StateRegistry states, InvokeHandler invoke_handler)
        : context_(std::move(context)), options_(std::move(options)), states_(std::move(states)),
          invoke_handler_(std::move(invoke_handler)), assets_(embedded_asset_table())
    {
        // The error_code overload does not throw; if the link cannot be read, the path stays empty
        // and restart_now() keeps the program name from the arguments.
        std::error_code error;
        executable_ = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!options_.dialog_answers.empty())
            set_dialog_answers_file(options_.dialog_answers);
        services_.version = context_.version;
        services_.opener_scope = context_.opener_scope;
        // Looked up each time a dialog opens rather than now, since no window exists yet and main
        // may be hidden or closed later.
        services_.dialog_parent = [this] { return dialog_parent(); };
        services_.open_uri = [](std::string const& uri) { return launch_default_handler(uri); };
        services_.restart = [this] { request_restart(); };

        auto settings = updater::built_in_updater_settings();
        // The file this process was started from: once an update has replaced it, the process's own
        // link names the deleted old file, while the path read at start-up names the new one.
        if (!executable_.empty())
            settings.executable = executable_;
        services_.updater = std::make_shared<updater::Updater>(std::move(settings));
        services_.send_update_progress = [this](std::uint32_t rid, std::string event_json) {
            send_update_progress(rid, std::move(event_json));
        };
        services_.update_installed = [this](std::filesystem::path const& program) {
            // The restart reads this path on the main thread, whereas the updater may report from
            // another one, hence the lock.
            std::lock_guard lock(restart_mutex_);
            installed_executable_ = program;
        };
    }

    // Has to be called before pages can make calls, because route() puts this handle into each
    // invocation.
    void set_handle(std::shared_ptr<AppHandle> handle) { handle_ = std::move(handle); }
    AppContext const& context() const { return context_; }
    AssetSet const& assets() const { return assets_; }
    bool automation() const { return options_.automation; }

    Result<void> create_windows();
    int run(SetupHook const& setup);

    bool has_window(std::string const& label) const
    {
        std::lock_guard lock(windows_mutex_);
        return windows_.contains(label);
    }
    // Returns a copy, so the lock is not held while the caller works with the widgets. The
    // pointers inside are dependable only on the main thread, where windows are destroyed.
    WindowEntry window(std::string const& label) const
    {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(label);
        return it == windows_.end() ? WindowEntry{} : it->second;
    }
    // Searches by widget because the destroy signal supplies the widget and not the label.
    void forget_window(GtkWidget* window)
    {
        std::lock_guard lock(windows_mutex_);
        std::erase_if(windows_, [window](auto const& entry) { return entry.second.window == window; });
    }
    GtkWindow* dialog_parent() const
    {
        // A hidden or closed main window gives null, and the dialog then opens without a parent.
        auto const main = window(std::string(trusted_window));
        return main.window != nullptr && gtk_widget_get_visible(main.window) ? GTK_WINDOW(main.window)
                                                                             : nullptr;
    }

    // A modal dialog on the event loop's own thread: page calls wait until it is closed.
    void enter_modal() { ++modal_depth_; }
    void leave_modal()
    {
        // A counter rather than a flag, so nested dialogs work: with two open, closing the inner
        // one leaves the depth at 1 and schedule_drain() returns without doing anything.
        --modal_depth_;
        schedule_drain();
    }

    void receive(std::string const& label, JSCValue* value, WebKitScriptMessageReply* script_reply);
    void serve(WebKitURISchemeRequest* request) const;
    // Only sets a flag and ends the main loop; run() starts the new copy after the pending
    // commands are done. Being posted, it can be called from any thread.
    void request_restart()
    {
        post_to_main_loop([this] {
            restart_requested_ = true;
            gtk_main_quit();
        });
    }

private:
    // Posted in call order, like the answers, so the page hears every event before the call settles.
    void send_update_progress(std::uint32_t rid, std::string event_json)
    {
        post_to_main_loop([this, rid, event_json = std::move(event_json)] {
            auto const label = std::string(trusted_window);
            // Checked when the event is delivered, because main may have closed or left the
            // embedded pages since it was posted. It also ensures that the view used below is not
            // null.
            if (!caller_may_call(label))
                return;
            // The event is our own JSON of numbers and fixed names, so it reads as a script literal.
            auto const script = std::string(bridge_update_progress_function) + "(" + std::to_string(rid) +
                                ", " + event_json + ");";
            webkit_web_view_evaluate_javascript(window(label).view, script.c_str(),
                                                static_cast<gssize>(script.size()), bridge_world_name,
                                                nullptr, nullptr, nullptr, nullptr);
        });
    }
    WebKitWebView* create_view(WindowConfig const& config);
    bool caller_may_call(std::string const& label) const;
    void route(PageCall call);
    // The e2e build's release command and the ready signals held until it came; true when `call` was
    // taken here.
    bool hold_app_ready_call(PageCall& call);
    // Posts the queued calls to the main loop instead of running them inside the caller, which may
    // still be busy with its dialog. At most one such task is pending at a time.
    void schedule_drain()
    {
        if (modal_depth_ > 0 || queued_.empty() || drain_posted_)
            return;
        drain_posted_ = true;
        post_to_main_loop([this] {
            // Cleared before the loop, so that a dialog opened and closed by one of these calls
            // can post a new drain.
            drain_posted_ = false;
            // The depth is read again for each call, since routing one may open a dialog. With A
            // and B queued and A showing a modal dialog, B stays queued until that dialog has
            // closed.
            while (modal_depth_ == 0 && !queued_.empty()) {
                auto call = std::move(queued_.front());
                // Taken off the queue before it is routed; a nested main loop would otherwise find
                // the same call at the front again.
                queued_.pop_front();
                route(std::move(call));
            }
        });
    }
    void finish_commands();
    void restart_now();
    void bring_forward();

    AppContext context_;
    ShellOptions options_;
    StateRegistry states_;
    InvokeHandler invoke_handler_;
    AssetSet assets_;
    ShellServices services_;
    // Shared with each invocation. The handle refers back to this Shell by plain reference, so
    // there is no ownership cycle.
    std::shared_ptr<AppHandle> handle_;
    std::filesystem::path executable_;
    // Null until create_windows() makes it, which has to happen before create_view() uses it.
    WebKitWebContext* web_context_ = nullptr;
    std::unique_ptr<WakeListener> wake_listener_;

    // Guards installed_executable_ alone.
    std::mutex restart_mutex_;
    std::filesystem::path installed_executable_; // set by an installed update

    // Guards windows_. It is mutable so that const lookups can lock it, and it is not recursive:
    // code holding it must not call window() or has_window().
    mutable std::mutex windows_mutex_;
    std::map<std::string, WindowEntry> windows_;

    // Main thread only.
    int modal_depth_ = 0;
    // Calls accepted while a modal dialog was open, in order of arrival.
    std::deque<PageCall> queued_;
    // The e2e build's hold on the splash (ShellOptions::hold_app_ready): the set-up hook, which arms
    // the splash watchdog, and the page's ready signals wait here until the test's go.
    bool app_ready_held_ = false;
    std::function<void()> held_setup_;
    std::vector<PageCall> held_ready_signals_;
    bool drain_posted_ = false;
    // Tells run() whether the main loop ended for a restart or because the main window closed.
    bool restart_requested_ = false;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    auto* endpoint = static_cast<BridgeEndpoint*>(data);
    // An exception must not unwind through WebKit's C frames, so failures are caught and logged
    // here. A reply dropped on the way is still answered, by its responder's destructor.
    if (auto failure = catch_unrecoverable([&] { endpoint->shell->receive(endpoint->label, value, reply); }))
        log_event(LogLevel::Error, target_shell, "A page call failed inside the shell",
                  {field("error", *failure)});
    // Tells WebKit that the reply is dealt with here, even though the answer may come later.
    return TRUE;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<Shell const*>(data)->serve(request);
}

// Answers a request for the program's own scheme from the embedded assets. An address outside them
// and an asset that is not found both end in the same "Not found" error.
void Shell::serve(WebKitURISchemeRequest* request) const
{
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> served;
    if (uri != nullptr && is_embedded_uri(uri)) {
        char const* path = webkit_uri_scheme_request_get_path(request);
        // random_nonce is passed as a function, so the asset server decides when a nonce is
        // needed.
        served = serve_asset(assets_, context_.content_security_policy, path != nullptr ? path : "/",
                             random_nonce);
    }
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bytes are a copy, because WebKit may go on reading the stream after this function has
    // returned and `served` is gone.
    GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    // The header list replaces the response's headers, so it names the content type as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    if (served->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    served->content_security_policy->c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes over the header list, so it is not released below with the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Needs both the right window and an embedded address in it. The address is read afresh on each
// call, because a view keeps its label when it navigates.
bool Shell::caller_may_call(std::string const& label) const
{
    if (label != trusted_window)
        return false;
    auto const entry = window(label);
    if (entry.view == nullptr)
        return false;
    char const* uri = webkit_web_view_get_uri(entry.view);
    return uri != nullptr && is_embedded_uri(uri);
}

void Shell::receive(std::string const& label, JSCValue* value, WebKitScriptMessageReply* script_reply)
{
    // Made before anything is checked, so that every refusal below has a reply to answer through.
    auto reply = std::make_shared<Reply>(std::make_shared<ScriptReplyResponder>(script_reply));
    std::optional<PageCall> call;
    bool too_deep = false;
    // A value that is not a string leaves `call` empty and is refused as malformed.
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        // Refused before any JSON value exists: a deep value would overflow the stack when copied.
        too_deep = request_nesting_exceeds(text);
        if (!too_deep)
            call = parse_page_call(text, reply);
        g_free(text);
    }
    if (too_deep) {
        reply->reject(json_text(request_too_deep_text()));
        return;
    }
    if (!call) {
        reply->reject(json_text("Malformed call: expected {\"cmd\": text, \"args\": object}"));
        return;
    }
    // Comes after parsing so that the log entry and the refusal can name the command.
    if (!caller_may_call(label)) {
        log_event(LogLevel::Warn, target_shell, "Refused a call from a page that may not call",
                  {field("window", label), field("command", call->command)});
        reply->reject(json_text(not_allowed_text(call->command)));
        return;
    }
    // The queue counts even with no dialog open: if A waited for a dialog that has just closed and
    // B arrives before the posted drain has run, B must line up behind A.
    if (modal_depth_ > 0 || !queued_.empty()) {
        queued_.push_back(std::move(*call));
        return;
    }
    route(std::move(*call));
}

// Called from route() in automation mode only. It returns false for a call that should go on as
// usual; when it returns true the call has been answered or moved away, and the caller must not
// touch it.
bool Shell::hold_app_ready_call(PageCall& call)
{
    if (call.command == automation_release_app_ready) {
        if (app_ready_held_) {
            // Cleared before the held signals are routed, or route() would bring them back here
            // and hold them again.
            app_ready_held_ = false;
            log_event(LogLevel::Info, target_shell, "The test released the page's ready signal");
            // Set-up runs ahead of the ready signals, as it would without the hold, so the splash
            // watchdog is armed before a signal can arrive. The exchange ensures it runs once.
            if (auto setup = std::exchange(held_setup_, nullptr))
                setup();
            for (auto& held : std::exchange(held_ready_signals_, {}))
                route(std::move(held));
        }
        // Answered whether or not anything was held, so releasing twice is harmless.
        call.reply->resolve("null");
        return true;
    }
    if (app_ready_held_ && call.command == "signal_app_ready") {
        log_event(LogLevel::Info, target_shell, "The page's ready signal waits for the test's go");
        held_ready_signals_.push_back(std::move(call));
        return true;
    }
    return false;
}

// Tries shell operations first, then the e2e hold, then automation commands, and last the
// program's own handler. The caller must already have been checked by receive(), because the
// permission lookup below assumes the trusted window.
void Shell::route(PageCall call)
{
    if (is_shell_operation(call.command)) {
        // An operation that is not granted and one that is not implemented get the same answer.
        if (!operation_granted(context_.permissions, trusted_window, call.command) ||
            !shell_operation_implemented(call.command)) {
            call.reply->reject(json_text(not_allowed_text(call.command)));
            return;
        }
        run_shell_operation(services_, call.command, call.args, call.reply);
        return;
    }
    if (options_.automation && hold_app_ready_call(call))
        return;
    // The arguments are moved, but the command name and the reply are copied, so both can still be
    // used for the "not found" answer at the end.
    Invocation invocation{call.command, Payload{std::move(call.args)}, call.reply, handle_, &states_};
    if (options_.automation) {
        if (auto const* entry = find_automation_command(call.command)) {
            dispatch(*entry, std::move(invocation));
            return;
        }
    }
    // False from the handler means that it does not know the command; having no handler at all
    // counts the same.
    if (!invoke_handler_ || !invoke_handler_(std::move(invocation)))
        call.reply->reject(json_text("Command " + call.command + " not found"));
}

// Decides what a view may load. TRUE means the decision was made here, FALSE leaves it to WebKit.
// Embedded pages and two about: addresses load in place; a clicked link within the opener's scope
// goes to the desktop's handler; other navigations are refused and logged.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data)
{
    auto const* shell = static_cast<Shell const*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing is ever downloaded: a response the view cannot show is dropped.
        if (!webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A type the view can show is left to WebKit's default handling.
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string const uri = raw_uri != nullptr ? raw_uri : "";
    // Only navigation inside an existing view gets this far. A request for a new window is refused
    // below even when its address is embedded.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_embedded_uri(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Refused before the address is opened elsewhere, so the view stays on its page whether or not
    // the launch succeeds.
    webkit_policy_decision_ignore(decision);
    // A link the user clicked still opens, outside the program.
    bool const clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action);
    // A clicked web link in scope opens outside and returns here. The same address set by a
    // script, without a click, falls through to the refusal in the log.
    if (clicked && !is_embedded_uri(uri) && url_in_scope(shell->context().opener_scope, uri)) {
        if (auto opened = launch_default_handler(uri); !opened)
            log_event(LogLevel::Warn, target_shell, "Could not open a link",
                      {field("uri", uri), field("error", opened.error().message)});
        return TRUE;
    }
    log_event(LogLevel::Warn, target_shell,
              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                  ? "Refused to open a new window"
                  : "Refused a navigation away from the program",
              {field("uri", uri)});
    return TRUE;
}

GtkWidget* on_create_window(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    // Null tells WebKit that no view will be made for the page's request.
    return nullptr;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    // Denied without asking the user; TRUE keeps WebKit from applying its own default.
    webkit_permission_request_deny(request);
    return TRUE;
}

// Only records the event: the window stays open and nothing is reloaded.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer)
{
    char const* uri = webkit_web_view_get_uri(view);
    log_event(LogLevel::Error, target_shell, "The web process of a window ended",
              {field("uri", uri != nullptr ? uri : ""), field("reason", static_cast<int>(reason))});
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    log_event(
        LogLevel::Error, target_shell, "A page failed to load",
        {field("uri", uri != nullptr ? uri : ""), field("error", error != nullptr ? error->message : "")});
    // FALSE lets WebKit go on to show its own error page.
    return FALSE;
}

// Files dragged in from other programs are ignored; drags inside the page still work.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    // GTK knows the source widget only when the drag began in this program; for a drag from
    // another one it is null.
    if (gtk_drag_get_source_widget(context) != nullptr)
        return FALSE;
    // An action of 0 tells the source that a drop is not accepted here, and TRUE keeps the event
    // from the view's own handler.
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    if (gtk_drag_get_source_widget(context) != nullptr)
        return FALSE;
    // Ends the drag as failed and without asking the source to delete its data, so a refused move
    // loses nothing.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// Only an editable field has a context menu, and only with its editing entries.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer)
{
    // TRUE suppresses the menu, FALSE lets WebKit show it.
    if (!webkit_hit_test_result_context_is_editable(hit))
        return TRUE;
    // The menu is trimmed in place, and the result says whether it is still to be shown.
    return keep_editing_entries(menu) ? FALSE : TRUE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer)
{
    // TRUE consumes the key press, so it goes no further than the window.
    return is_reload_key(event->keyval, static_cast<GdkModifierType>(event->state)) ? TRUE : FALSE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    // Hands the test driver the existing main view instead of opening a new one. create_view()
    // marks its views as controlled by automation, which WebKit requires of a view returned here.
    return static_cast<Shell const*>(data)->window(std::string(trusted_window)).view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto const* shell = static_cast<Shell const*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context().product_name.c_str());
    // The zeros stay for parts that are not found: "1.4" gives 1, 4, 0, and "2.3.1-beta" gives 2,
    // 3, 1.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(shell->context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    // Catches downloads that start without passing through the response policy above.
    webkit_download_cancel(download);
}

// Builds a view with its bridge, settings and signal handlers, but loads nothing. web_context_
// must exist already. The caller has to put the view into a container, which takes over its
// floating reference.
WebKitWebView* Shell::create_view(WindowConfig const& config)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The script runs in a script world of its own, so the page's scripts do not share its
    // variables. It is injected into the top frame only, before the page's own scripts run.
    WebKitUserScript* script = webkit_user_script_new_for_world(
        bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        bridge_world_name, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler_name,
                                                                           bridge_world_name);
    // The signal's detail must be the same handler name as the one registered above, or no message
    // arrives. The closure owns the endpoint and deletes it when the handler is disconnected or
    // the content manager goes away.
    g_signal_connect_data(
        content, (std::string("script-message-with-reply-received::") + bridge_handler_name).c_str(),
        G_CALLBACK(on_script_message), new BridgeEndpoint{this, config.label},
        [](gpointer data, GClosure*) { delete static_cast<BridgeEndpoint*>(data); }, G_CONNECT_DEFAULT);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The pages' console goes to standard output only when a developer asks for it.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, std::getenv("ORVANTA_DEBUG_CONSOLE") != nullptr);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    // The context and the content manager can only be set while the view is being constructed,
    // hence g_object_new with properties. The view keeps its own references, so the local ones are
    // released right after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    PageColour const colour = page_colour(config.label);
    // GDK wants channels from 0 to 1, so 51 becomes 51 / 255 = 0.2. The alpha of 1 makes the
    // background opaque.
    GdkRGBA const background{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);

    // The handlers keep a bare pointer to the Shell, which works because it lives as long as the
    // process.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create_window), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    return view;
}

// The window's own background, seen before the web view has drawn its first frame.
void paint_window_background(GtkWidget* window, PageColour colour)
{
    GtkCssProvider* provider = gtk_css_provider_new();
    auto const css = "window { background-color: " + css_hex(colour) + "; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // This priority ranks above the theme's, so the theme cannot put its own colour back. The
    // style context keeps the provider alive after our reference goes.
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The part of the screen left free by panels and docks. With no display or no monitor the size
// stays 0 x 0, which create_windows() reads as unknown.
GdkRectangle work_area()
{
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return area;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some displays name no primary monitor; the first one stands in.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// Without a session bus there is no accessibility bus either; WebKit's web processes would still try
// to reach one and write a warning each. An empty address tells them not to try.
void skip_missing_accessibility_bus()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
        return;
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::error_code error;
        // A check that fails counts as no bus, and the error is dropped.
        if (std::filesystem::exists(std::filesystem::path(runtime) / "bus", error))
            return;
    }
    // The last argument keeps a value that the user has already set.
    setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 0);
}

// Sets up the shared web context and then one window for each configured entry. It needs GTK
// initialised and the handle set, because pages start loading here, ahead of run().
Result<void> Shell::create_windows()
{
    // Has to come before any web process starts, since those processes inherit the environment as
    // it is at that moment.
    skip_missing_accessibility_bus();
    if (paint_on_cpu_without_gpu())
        log_event(LogLevel::Info, target_shell, "No GPU render node: the pages are painted on the CPU");
    // An ephemeral context keeps cookies, cache and site storage in memory, so nothing of them is
    // left on disk.
    web_context_ = webkit_web_context_new_ephemeral();
    // The sandbox can only be switched on before the first web process has started.
    webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Registered before any view loads, because every window's address uses this scheme.
    webkit_web_context_register_uri_scheme(web_context_, std::string(asset_scheme).c_str(), on_asset_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(asset_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(asset_scheme).c_str());
    g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    // Failing to decode the icon is no error: the windows simply go without this default.
    if (auto icon = decode_png_rgba(default_window_icon_png())) {
        if (GdkPixbuf* pixbuf = pixbuf_from(*icon)) {
            gtk_window_set_default_icon(pixbuf);
            g_object_unref(pixbuf);
        }
    }

    GdkRectangle const area = work_area();
    // A wanted width of 1200 with 1024 available gives 1024; with an available size of 0, meaning
    // unknown, it stays 1200.
    auto clamp_to = [](int wanted, int available) {
        return available > 0 ? std::min(wanted, available) : wanted;
    };

    for (auto const& config : context_.windows) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gtk_window = GTK_WINDOW(window);
        paint_window_background(window, page_colour(config.label));
        // Before the web view sees the key: a reload would lose the unlocked session.
        g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
        gtk_window_set_title(gtk_window,
                             config.title.empty() ? context_.product_name.c_str() : config.title.c_str());
        gtk_window_set_decorated(gtk_window, config.decorations);
        gtk_window_set_keep_above(gtk_window, config.always_on_top);
        gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
        gtk_window_set_skip_pager_hint(gtk_window, config.skip_taskbar);
        if (config.center)
            gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);

        // The configured size where the screen allows it.
        int const width = clamp_to(config.width, area.width);
        int const height = clamp_to(config.height, area.height);
        WebKitWebView* view = create_view(config);
        if (config.resizable) {
            gtk_window_set_default_size(gtk_window, width, height);
            if (config.min_width > 0 || config.min_height > 0) {
                GdkGeometry hints{};
                // The minimum is limited too: a minimum of 1100 on a screen 1024 wide would
                // otherwise push the window past the edge despite its reduced default size.
                hints.min_width = clamp_to(config.min_width, area.width);
                hints.min_height = clamp_to(config.min_height, area.height);
                gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
            }
        } else {
            // GTK shrinks a window that cannot be resized to what its content asks for and ignores
            // the default size, so the size is requested on the view instead.
            gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
        }
        gtk_window_set_resizable(gtk_window, config.resizable);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

        {
            // Held for the insertion alone; the handlers connected below take the same lock. The
            // entry must exist before the page loads, or caller_may_call() would refuse the page's
            // first calls.
            std::lock_guard lock(windows_mutex_);
            windows_[config.label] = WindowEntry{window, view};
        }
        // Connected ahead of the quit handler, and handlers run in that order, so tasks that run
        // after main has closed no longer find its widgets. The plus sign turns the lambda into
        // the plain function pointer that G_CALLBACK needs.
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                             static_cast<Shell*>(data)->forget_window(w);
                         }),
                         this);
        // Closing "main" ends the program; closing the splash only forgets it.
        if (config.label == trusted_window)
            g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

        gtk_widget_show(GTK_WIDGET(view));
        if (config.visible)
            gtk_widget_show_all(window);
        // Hidden windows load as well, so their page can be ready by the time the window is shown.
        webkit_web_view_load_uri(view, (std::string(asset_origin) + "/" + config.url).c_str());
    }
    // Started last, so that a wake request finds the windows in the map.
    wake_listener_ = WakeListener::start(app_data_folder(), [this] { bring_forward(); });
    return {};
}

// A second start on this data folder: the window the user sees comes to the front (main once it is
// shown, the splash until then).
void Shell::bring_forward()
{
    // window() takes the lock itself, so main is looked up before the lock below.
    auto const main = window(std::string(trusted_window));
    GtkWidget* shown = main.window != nullptr && gtk_widget_get_visible(main.window) ? main.window : nullptr;
    if (shown == nullptr) {
        std::lock_guard lock(windows_mutex_);
        // No early exit: with several visible windows, the last one in label order is taken.
        for (auto const& [label, entry] : windows_)
            if (gtk_widget_get_visible(entry.window))
                shown = entry.window;
    }
    log_event(LogLevel::Info, target_shell, "A second start on this data folder brought the window forward");
    if (shown != nullptr)
        gtk_window_present(GTK_WINDOW(shown));
}

// Runs set-up, then blocks in the main loop until the main window closes or a restart is
// requested. The order after that matters: commands finish first, then the wake listener stops,
// then a new copy may start.
int Shell::run(SetupHook const& setup)
{
    app_ready_held_ = options_.automation && options_.hold_app_ready;
    // The hook is copied into the closure because it may run much later, from
    // hold_app_ready_call().
    if (setup && app_ready_held_)
        held_setup_ = [this, setup] { setup(handle_); };
    else if (setup)
        setup(handle_);
    gtk_main();
    finish_commands();
    // From here on a second start waits for the lock (a restart's new copy among them).
    if (wake_listener_)
        wake_listener_->stop();
    if (restart_requested_)
        restart_now();
    return 0;
}

// The window has closed, but a call the page made before may still run on the command thread (a write,
// an import) or wait there: each is done to its end before the program ends, with the event loop going
// on for what it posts back (an answer, a dialog). A mark posted behind them says when they are done.
void Shell::finish_commands()
{
    // The tasks refer to this local, which works because the function does not return before it is
    // set. It is written and read on the main thread, so a plain bool is enough.
    bool done = false;
    // Two hops: the first runs on the command thread after the earlier commands, the second queues
    // behind whatever those posted to the main loop. When the flag turns true, their answers have
    // been delivered too.
    post_command([&done] { post_to_main_loop([&done] { done = true; }); });
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

void Shell::restart_now()
{
    std::vector<std::string> arguments = options_.arguments;
    // Makes sure there is a first element to replace with the program's path.
    if (arguments.empty())
        arguments.emplace_back();
    std::filesystem::path program = executable_;
    {
        // An installed update wins over the path read at start-up. With arguments {"app", "--x"}
        // and an update at /opt/new, the new process gets {"/opt/new", "--x"}; if both paths are
        // empty, "app" stays.
        std::lock_guard lock(restart_mutex_);
        if (!installed_executable_.empty())
            program = installed_executable_;
    }
    if (!program.empty())
        arguments[0] = program.string();
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, which must not change until the spawn
    // call has returned.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Returns once the child has started, without waiting for it. A failure is only logged, and
    // this process ends either way.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        log_event(LogLevel::Error, target_shell, "Could not start the program again",
                  {field("error", error != nullptr ? error->message : "")});
        if (error != nullptr)
            g_error_free(error);
    } else {
        log_event(LogLevel::Info, target_shell, "Restarting");
    }
}

// The back end's way to the windows, usable from worker threads: changes to windows are posted to
// the main loop. A label with no window is ignored without an error.
class GtkAppHandle final : public AppHandle {
public:
    explicit GtkAppHandle(Shell& shell) : shell_(shell) {}

    bool has_window(std::string const& label) override { return shell_.has_window(label); }
    void show_window(std::string const& label) override
    {
        on_window(label, [](GtkWidget* window) { gtk_widget_show_all(window); });
    }
    void focus_window(std::string const& label) override
    {
        on_window(label, [](GtkWidget* window) { gtk_window_present(GTK_WINDOW(window)); });
    }
    void close_window(std::string const& label) override
    {
        // Asks the window to close as its close button would, so the destroy handlers run; for
        // main they also end the program.
        on_window(label, [](GtkWidget* window) { gtk_window_close(GTK_WINDOW(window)); });
    }
    void set_window_icon(std::string const& label, RgbaImage const& icon) override
    {
        // The icon is copied into the task, because the caller's image may be gone by then. The
        // window is looked up inside for the same reason: it may close in between.
        post_to_main_loop([this, label, icon] {
            auto const entry = shell_.window(label);
            if (entry.window == nullptr)
                return;
            if (GdkPixbuf* pixbuf = pixbuf_from(icon)) {
                gtk_window_set_icon(GTK_WINDOW(entry.window), pixbuf);
                g_object_unref(pixbuf);
            }
        });
    }

    // Blocks the caller until the user has chosen, and gives nullopt when there is no choice. The
    // route depends on the thread, since waiting for a future on the main thread would stop the
    // very loop that shows the dialog.
    std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const& options) override
    {
        FileDialogRequest request;
        request.mode = FileDialogRequest::Mode::Save;
        request.title = options.title;
        if (!options.extensions.empty())
            request.filters.push_back(FileFilter{options.filter_name, options.extensions});
        request.default_path = options.default_file_name;

        FileDialogResult chosen;
        if (on_main_thread()) {
            // The dialog's nested loop goes on delivering page messages; the raised depth makes
            // receive() queue them instead of running them in the middle of this call.
            shell_.enter_modal();
            chosen = run_file_dialog(shell_.dialog_parent(), request);
            shell_.leave_modal();
        } else {
            // Shared because std::function needs a callback that can be copied, and a promise can
            // only be moved.
            auto promise = std::make_shared<std::promise<FileDialogResult>>();
            auto answer = promise->get_future();
            post_to_main_loop([this, request, promise] {
                show_file_dialog(shell_.dialog_parent(), request, [promise](FileDialogResult result) {
                    promise->set_value(std::move(result));
                });
            });
            chosen = answer.get();
        }
        if (!chosen)
            return std::nullopt;
        // The request leaves `multiple` off, so the first path is the whole choice.
        return std::filesystem::path(chosen->front());
    }

    Result<void> open_uri(std::string const& uri) override { return launch_default_handler(uri); }
    Result<void> open_path(std::filesystem::path const& path) override
    {
        return open_with_default_handler(path);
    }
    Result<void> reveal_path(std::filesystem::path const& path) override
    {
        return reveal_in_file_manager(path);
    }

private:
    // Takes a plain function pointer, so the actions cannot capture anything that might be gone
    // when the task runs.
    void on_window(std::string const& label, void (*action)(GtkWidget*))
    {
        post_to_main_loop([this, label, action] {
            auto const entry = shell_.window(label);
            if (entry.window != nullptr)
                action(entry.window);
        });
    }

    Shell& shell_;
};

// Borrows the Shell, so destroying the app object leaves the shell running for callbacks and
// threads that still point to it.
class GtkShellApp final : public ShellApp {
public:
    GtkShellApp(Shell& shell, SetupHook setup) : shell_(shell), setup_(std::move(setup)) {}
    int run() override { return shell_.run(setup_); }

private:
    Shell& shell_;
    SetupHook setup_;
};

class GtkShellBuilder final : public ShellBuilder {
public:
    explicit GtkShellBuilder(ShellOptions options) : options_(std::move(options)) {}

    // The dialog, opener, process and updater services are built into the shell.
    void add_plugin(std::string const&) override {}

    // Meant to be called once, on the thread that will run the main loop: the options and states
    // are moved into the Shell.
    Result<std::unique_ptr<ShellApp>> build(AppContext context) override
    {
        if (!gtk_available())
            return Error("cannot open a display: GTK could not be initialised");
        // save_dialog() depends on this mark to choose between a nested loop and waiting.
        mark_main_thread();
        // Deliberately never freed: it must outlive every callback and worker thread of the process.
        auto* shell = new Shell(std::move(context), std::move(options_), std::move(states_), invoke_handler_);
        // Set in a second step because the handle needs the finished Shell, and before the windows
        // because their pages may call as soon as they load.
        shell->set_handle(std::make_shared<GtkAppHandle>(*shell));
        if (auto created = shell->create_windows(); !created)
            return created.error();
        return std::unique_ptr<ShellApp>(std::make_unique<GtkShellApp>(*shell, setup_hook_));
    }

private:
    ShellOptions options_;
};

} // namespace

// The first call initialises GTK and the result is kept, so later calls are cheap and a failure is
// not tried again.
bool gtk_available()
{
    static bool const ready = [] {
        // The window class the desktop entry names, whatever the executable is called.
        g_set_prgname("orvanta-report");
        g_set_application_name("OrvantaReport");
        // The checking variant returns false when there is no display, where gtk_init would end
        // the process. The names are set before it because GDK derives the window class from the
        // program name during initialisation.
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ready;
}

std::unique_ptr<ShellBuilder> make_gtk_shell_builder(ShellOptions options)
{
    return std::make_unique<GtkShellBuilder>(std::move(options));
}

} // namespace orvanta
