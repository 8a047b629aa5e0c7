#include "shell/shell_operations.hpp"

#include "shell/dialogs.hpp"
#include "shell/permissions.hpp"

#include <array>

namespace orvanta {
namespace {

using Operation = void (*)(ShellServices const&, nlohmann::json const&, std::shared_ptr<Reply> const&);

nlohmann::json const& member(nlohmann::json const& object, char const* key)
{
    static nlohmann::json const null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

std::string text_member(nlohmann::json const& object, char const* key)
{
    auto const& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool bool_member(nlohmann::json const& object, char const* key)
{
    auto const& value = member(object, key);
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
            if (!filter.extensions.empty())
                request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

void app_version(ShellServices const& services, nlohmann::json const&, std::shared_ptr<Reply> const& reply)
{
    reply->resolve(json_text(services.version));
}

void dialog(ShellServices const& services, FileDialogRequest request, std::shared_ptr<Reply> const& reply)
{
    bool const many = request.mode == FileDialogRequest::Mode::Open && request.multiple;
    show_file_dialog(
        services.dialog_parent ? services.dialog_parent() : nullptr, request,
        [reply, many](FileDialogResult chosen) {
            if (!chosen) {
                reply->resolve("null");
                return;
            }
            nlohmann::json const answer = many ? nlohmann::json(*chosen) : nlohmann::json(chosen->front());
            reply->resolve(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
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
    reply->resolve("null");
    services.restart();
}

void resources_close(ShellServices const& services, nlohmann::json const& args,
                     std::shared_ptr<Reply> const& reply)
{
    auto const& rid = member(args, "rid");
    if (!rid.is_number_unsigned() || rid.get<std::uint64_t>() > UINT32_MAX) {
        reply->reject(json_text("invalid args `rid` for command `close`: expected a resource id"));
        return;
    }
    auto const id = static_cast<std::uint32_t>(rid.get<std::uint64_t>());
    auto closed = services.close_resource
                      ? services.close_resource(id)
                      : Result<void>(Error("resource id " + std::to_string(id) + " is invalid"));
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

constexpr std::array operations{
    Row{"plugin:app|version", &app_version},         Row{"plugin:dialog|open", &dialog_open},
    Row{"plugin:dialog|save", &dialog_save},         Row{"plugin:opener|open_url", &opener_open_url},
    Row{"plugin:process|restart", &process_restart}, Row{"plugin:resources|close", &resources_close},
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

std::string json_text(std::string const& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    reply->reject(json_text(not_allowed_text(operation)));
}

} // namespace orvanta
