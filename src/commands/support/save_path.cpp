#include "commands/support/save_path.hpp"

#include "commands/support/page_path.hpp"
#include "core/os_error.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace orvanta {
namespace {

constexpr std::array<char const*, 14> system_folders{"/bin",   "/boot",  "/dev",    "/etc",  "/lib",
                                                     "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                                     "/sbin",  "/sys",   "/usr",    "/var"};
constexpr char const* allowed_under_var = "/var/tmp";

// Component-wise: /usr/share lies under /usr, /usrdata does not.
bool lies_under(std::filesystem::path const& folder, std::filesystem::path const& base)
{
    auto f = folder.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f) {
        if (f == folder.end() || *f != *b)
            return false;
    }
    return true;
}

bool has_extension(std::filesystem::path const& path, std::string_view expected)
{
    // A name whose only dot is its first character (".csv") has no extension.
    std::string const extension = path.extension().string();
    if (extension.size() != expected.size() + 1)
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (lower(extension[i + 1]) != lower(expected[i]))
            return false;
    }
    return true;
}

// realpath itself, so that the error is the system's own (the standard library answers an empty path
// with an error of its own making).
Result<std::filesystem::path> canonical_folder(std::filesystem::path const& folder)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (resolved == nullptr)
        return Error(os_error_text(errno));
    return std::filesystem::path(resolved.get());
}

// The folder a write to the path would end up in, following a final link (dangling ones too).
std::filesystem::path link_destination_folder(std::filesystem::path const& path)
{
    std::filesystem::path destination = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(destination, error)) || error)
            break;
        auto const link = std::filesystem::read_symlink(destination, error);
        if (error)
            break;
        destination = link.is_absolute() ? link : destination.parent_path() / link;
    }
    std::error_code error;
    auto folder = std::filesystem::weakly_canonical(destination.parent_path(), error);
    return error ? destination.parent_path().lexically_normal() : folder;
}

} // namespace

bool is_system_folder(std::filesystem::path const& canonical_folder)
{
    if (lies_under(canonical_folder, allowed_under_var))
        return false;
    for (char const* folder : system_folders) {
        if (lies_under(canonical_folder, folder))
            return true;
    }
    return false;
}

Result<std::filesystem::path> check_save_path(std::string_view text, SavePathRule const& rule)
{
    TRY(refuse_nul_in_path(text));
    auto const& texts = rule.texts;
    if (text.find("..") != std::string_view::npos)
        return Error(texts.traversal);
    std::filesystem::path const path(text);
    if (!has_extension(path, rule.extension))
        return Error(texts.wrong_extension);
    if (!path.has_relative_path())
        return Error(texts.no_parent);

    // A bare file name has an empty parent, which does not resolve: the command wants a full path.
    auto const parent = canonical_folder(path.parent_path());
    if (!parent)
        return Error(texts.unresolved_parent + parent.error().message);
    if (!path.has_filename())
        return Error(texts.no_file_name);

    auto target = *parent / path.filename();
    if (is_system_folder(*parent))
        return Error(texts.system_folder);
    // The name itself may be a link into a system folder.
    if (is_system_folder(link_destination_folder(target)))
        return Error(texts.system_folder);
    return target;
}

} // namespace orvanta
