/*
 * Hands URIs and paths to the desktop through GIO. Paths are made absolute and turned into file
 * URIs, then take the same launch call as any other URI. Revealing a file first tries the file
 * manager over the session bus and falls back to opening the parent folder. GLib's errors are
 * owned by ErrorPtr and leave as message text in the Result.
 */
#include "shell/desktop.hpp"

#include <gio/gio.h>
#include <memory>
#include <optional>

namespace orvanta {
namespace {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};

std::string message_of(GError* error)
{
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

std::optional<std::string> file_uri(std::filesystem::path const& path, std::string& failure)
{
    GError* raw = nullptr;
    std::unique_ptr<char, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    ErrorPtr error(raw);
    if (!uri) {
        failure = message_of(error.get());
        return std::nullopt;
    }
    return std::string(uri.get());
}

} // namespace

Result<void> launch_default_handler(std::string const& uri)
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        ErrorPtr error(raw);
        return Error(message_of(error.get()));
    }
    return {};
}

Result<void> open_with_default_handler(std::filesystem::path const& path)
{
    std::string failure;
    auto uri = file_uri(std::filesystem::absolute(path), failure);
    if (!uri)
        return Error(failure);
    return launch_default_handler(*uri);
}

Result<void> reveal_in_file_manager(std::filesystem::path const& path)
{
    auto const absolute = std::filesystem::absolute(path);
    std::string failure;
    auto uri = file_uri(absolute, failure);
    if (!uri)
        return Error(failure);

    // From here on a D-Bus error is not reported: without a bus or an answer, control drops to the
    // folder fallback, whose result is what the caller sees.
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr bus_error(raw);
    if (bus != nullptr) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", uri->c_str());
        raw = nullptr;
        // g_variant_new() uses up the builder and the call takes the floating tuple, so neither is
        // released here. The wait is blocking, for at most 5000 ms.
        GVariant* answer = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
        ErrorPtr call_error(raw);
        g_object_unref(bus);
        if (answer != nullptr) {
            g_variant_unref(answer);
            return {};
        }
    }
    return open_with_default_handler(absolute.parent_path());
}

} // namespace orvanta
