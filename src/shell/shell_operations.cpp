/*
 * Carries out the operations a page asks of the shell and answers each through its reply, in JSON
 * text. The key is looked up in a table, and the handler found there reads its arguments, calls
 * the services it was given and resolves or rejects the reply. Some handlers answer before they
 * return; file dialogs answer from a callback, and update checks and downloads do their work off
 * the main loop. The closures for that later work hold the reply by shared pointer, so it outlives
 * the handler.
 */
#include "shell/shell_operations.hpp"

#include "core/compact_json.hpp"
#include "core/panic.hpp"
#include "shell/dialogs.hpp"
#include "shell/permissions.hpp"

#include <array>
#include <system_error>
#include <thread>

namespace orvanta {
namespace {

using Operation = void (*)(ShellServices const&, nlohmann::json const&, std::shared_ptr<Reply> const&);

// A missing key and a value that is no object both give a shared null, so lookups can be chained
// without checks: without "options", every option reads as null in turn. Otherwise the reference
// points into `object`, which must outlive it.
nlohmann::json const& member(nlohmann::json const& object, char const* key)
{
    static nlohmann::json const null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// A value of another type reads as empty text, just like a missing one, so callers cannot tell the
// two apart.
std::string text_member(nlohmann::json const& object, char const* key)
{
    auto const& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool bool_member(nlohmann::json const& object, char const* key)
{
    auto const& value = member(object, key);
    // Only a JSON true counts; 1 and "true" read as false.
    return value.is_boolean() && value.get<bool>();
}

// The dialog options the page sends: {title, multiple, directory, defaultPath, filters: [{name,
// extensions}]}.
FileDialogRequest dialog_request(nlohmann::json const& args, FileDialogRequest::Mode mode)
{
    auto const& options = member(args, "options");
    FileDialogRequest request;
    request.mode = mode;
    request.title = text_member(options, "title");
    request.multiple = bool_member(options, "multiple");
    request.folders = bool_member(options, "directory");
    request.default_path = text_member(options, "defaultPath");
    auto const& filters = member(options, "filters");
    if (filters.is_array()) {
        for (auto const& entry : filters) {
            FileFilter filter{text_member(entry, "name"), {}};
            auto const& extensions = member(entry, "extensions");
            if (extensions.is_array()) {
                for (auto const& extension : extensions)
                    if (extension.is_string())
                        filter.extensions.push_back(extension.get<std::string>());
            }
            // A filter left with no usable extension is dropped whole, name included; entries that
            // are not text were already skipped one by one.
            if (!filter.extensions.empty())
                request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

// A handle as the page sends it: an unsigned 32-bit number.
std::optional<std::uint32_t> rid_member(nlohmann::json const& args)
{
    auto const& rid = member(args, "rid");
    // The order matters: text and fractions fail the first test and -1 the second, so the unsigned
    // read sees no negative number. 4294967295 passes and 4294967296 is refused.
    if (!rid.is_number_integer() || rid.get<std::int64_t>() < 0 || rid.get<std::uint64_t>() > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(rid.get<std::uint64_t>());
}

std::string invalid_rid_text(std::string_view command)
{
    return "invalid args `rid` for command `" + std::string(command) + "`: expected a resource id";
}

// What a build without an updater says of any handle, in the updater's own words.
std::string unknown_update_text(std::uint32_t rid)
{
    return "The update handle " + std::to_string(rid) + " is not open.";
}

// The update check and download block on the network for at most their bounds; the main loop must keep
// painting meanwhile. Answers are posted back by the reply itself. False when no thread could be had.
bool in_background(ShellServices const& services, std::function<void()> work)
{
    // A runner supplied by the services takes the work instead of a new thread, and handing it
    // over counts as started.
    if (services.run_in_background) {
        services.run_in_background(std::move(work));
        return true;
    }
    try {
        // Nobody joins the thread, so the work must own all it uses: callers capture copies and
        // shared pointers, never the `services` reference.
        std::thread([work = std::move(work)] {
            // A reply left unanswered by a failure still tells the page that the call ended.
            (void)catch_unrecoverable(work);
        }).detach();
        return true;
    } catch (std::system_error const&) {
        return false;
    }
}

std::string no_thread_text()
{
    return "Could not start the update: no thread could be started.";
}

// One check runs at a time, on one thread with one connection: a check asked for while one runs (a
// second click after leaving the card and coming back, the frame's own check) gets that one's answer.
void updater_check(ShellServices const& services, nlohmann::json const&, std::shared_ptr<Reply> const& reply)
{
    // Without an updater the check succeeds with null rather than failing.
    if (!services.updater) {
        reply->resolve("null");
        return;
    }
    auto const& updater = services.updater;
    // The callback is registered before any work starts, so no answer can be missed. True means
    // this call has to run the check; a call that joins a running one gets false and is done once
    // registered.
    bool const first = updater->await_check([reply](updater::CheckResult found) {
        if (!found) {
            reply->reject(json_text(found.error().message));
            return;
        }
        reply->resolve(to_compact_json(updater::update_to_json(found.value())));
    });
    if (!first)
        return;
    // The failure goes through the updater rather than straight to this reply, since other calls
    // may have joined the check by now.
    if (!in_background(services, [updater] { updater->run_awaited_check(); }))
        updater->answer_awaited_check(Error(no_thread_text()));
}

// Stops the running check, or with a handle the running download of that update; answers null either
// way, and the stopped call answers with its own failure.
void updater_cancel(ShellServices const& services, nlohmann::json const& args,
                    std::shared_ptr<Reply> const& reply)
{
    if (services.updater) {
        // A missing rid and an explicit null both mean the check. A malformed rid is refused, so
        // that it does not stop the check by mistake.
        if (member(args, "rid").is_null())
            services.updater->cancel_check();
        else if (auto const rid = rid_member(args))
            services.updater->cancel_download(*rid);
        else {
            reply->reject(json_text(invalid_rid_text("cancel")));
            return;
        }
    }
    reply->resolve("null");
}

void updater_download_and_install(ShellServices const& services, nlohmann::json const& args,
                                  std::shared_ptr<Reply> const& reply)
{
    // The handle is checked before the updater, so a malformed one gets the same refusal with or
    // without an updater.
    auto const rid = rid_member(args);
    if (!rid) {
        reply->reject(json_text(invalid_rid_text("download_and_install")));
        return;
    }
    if (!services.updater) {
        reply->reject(json_text(unknown_update_text(*rid)));
        return;
    }
    // Everything needed from `services` is copied into the closure, because the handler returns
    // while the download still runs.
    bool const started = in_background(services, [updater = services.updater,
                                                  send = services.send_update_progress,
                                                  installed = services.update_installed, id = *rid, reply] {
        auto written = updater->download_and_install(id, [&send, id](updater::DownloadEvent const& event) {
            if (send)
                send(id, to_compact_json(updater::download_event_to_json(event)));
        });
        if (!written) {
            reply->reject(json_text(written.error().message));
            return;
        }
        // Called only after a successful install, and before the page is answered, so the shell
        // has been told by the time the page hears of it.
        if (installed)
            installed(written.value());
        reply->resolve("null");
    });
    // The closure took a copy of the reply, so this one can still be answered when no thread
    // started.
    if (!started)
        reply->reject(json_text(no_thread_text()));
}

void app_version(ShellServices const& services, nlohmann::json const&, std::shared_ptr<Reply> const& reply)
{
    reply->resolve(json_text(services.version));
}

void dialog(ShellServices const& services, FileDialogRequest request, std::shared_ptr<Reply> const& reply)
{
    // Decides the shape of the answer, not the number of files: an open with `multiple` gives an
    // array even for one path, as in ["/a"], while any other dialog gives plain text, "/a". A save
    // ignores `multiple`.
    bool const many = request.mode == FileDialogRequest::Mode::Open && request.multiple;
    show_file_dialog(services.dialog_parent ? services.dialog_parent() : nullptr, request,
                     [reply, many](FileDialogResult chosen) {
                         // A dialog that ends without a choice is no failure: the page gets null.
                         if (!chosen) {
                             reply->resolve("null");
                             return;
                         }
                         nlohmann::json const answer =
                             many ? nlohmann::json(*chosen) : nlohmann::json(chosen->front());
                         reply->resolve(to_compact_json(answer));
                     });
}

void dialog_open(ShellServices const& services, nlohmann::json const& args,
                 std::shared_ptr<Reply> const& reply)
{
    dialog(services, dialog_request(args, FileDialogRequest::Mode::Open), reply);
}

void dialog_save(ShellServices const& services, nlohmann::json const& args,
                 std::shared_ptr<Reply> const& reply)
{
    dialog(services, dialog_request(args, FileDialogRequest::Mode::Save), reply);
}

void opener_open_url(ShellServices const& services, nlohmann::json const& args,
                     std::shared_ptr<Reply> const& reply)
{
    auto const url = text_member(args, "url");
    // Checked before the URL reaches the desktop. A missing or non-text url arrives here as empty
    // text and has to pass the same patterns.
    if (!url_in_scope(services.opener_scope, url)) {
        reply->reject(json_text("Not allowed to open url " + url));
        return;
    }
    if (auto opened = services.open_uri(url); !opened) {
        reply->reject(json_text("Failed to open url " + url + ": " + opened.error().message));
        return;
    }
    reply->resolve("null");
}

void process_restart(ShellServices const& services, nlohmann::json const&,
                     std::shared_ptr<Reply> const& reply)
{
    // Answered first, since nothing after the restart call can be counted on to run.
    reply->resolve("null");
    services.restart();
}

void resources_close(ShellServices const& services, nlohmann::json const& args,
                     std::shared_ptr<Reply> const& reply)
{
    auto const rid = rid_member(args);
    if (!rid) {
        reply->reject(json_text(invalid_rid_text("close")));
        return;
    }
    auto const id = *rid;
    // Update handles are the updater's; any other handle goes to the shell's own table, and a handle
    // nobody holds is refused in the updater's words, since that is what the page closes.
    auto closed = services.updater ? services.updater->close(id)
                                   : Result<void>(Error("resource id " + std::to_string(id) + " is invalid"));
    // Tried only once the first result is a refusal. With an updater, a refusal from this table is
    // discarded and the updater's stands; without one, this table's result replaces the
    // placeholder error, whether it is a success or a refusal.
    if (!closed && services.close_resource) {
        if (auto other = services.close_resource(id); other.ok() || !services.updater)
            closed = std::move(other);
    }
    if (!closed) {
        reply->reject(json_text(closed.error().message));
        return;
    }
    reply->resolve("null");
}

struct Row {
    std::string_view key;
    Operation run;
};

// Both the test for an implemented operation and the dispatch read this table, so one new row
// serves both. Keys must match exactly, and the order of the rows has no effect while they are
// unique.
constexpr std::array operations{
    Row{"plugin:app|version", &app_version},
    Row{"plugin:dialog|open", &dialog_open},
    Row{"plugin:dialog|save", &dialog_save},
    Row{"plugin:opener|open_url", &opener_open_url},
    Row{"plugin:process|restart", &process_restart},
    Row{"plugin:resources|close", &resources_close},
    Row{"plugin:updater|cancel", &updater_cancel},
    Row{"plugin:updater|check", &updater_check},
    Row{"plugin:updater|download_and_install", &updater_download_and_install},
};

Row const* find_operation(std::string_view key)
{
    for (auto const& row : operations) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

} // namespace

// Quotes and escapes plain text into a JSON string, so that error messages and the version reach
// the page as valid JSON whatever characters they hold.
std::string json_text(std::string const& text)
{
    return to_compact_json(nlohmann::json(text));
}

bool shell_operation_implemented(std::string_view operation)
{
    return find_operation(operation) != nullptr;
}

void run_shell_operation(ShellServices const& services, std::string const& operation,
                         nlohmann::json const& args, std::shared_ptr<Reply> const& reply)
{
    if (auto const* row = find_operation(operation)) {
        row->run(services, args, reply);
        return;
    }
    // An operation without a row is refused in the same words as one the page may not call.
    reply->reject(json_text(not_allowed_text(operation)));
}

} // namespace orvanta
