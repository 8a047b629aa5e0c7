/*
 * Converts the bootstrap record between JSON text and BootstrapFile, and moves that text to and
 * from disk. Reading opens the file, takes a bounded amount of text, parses it under a callback
 * that watches for repeated keys, and then pulls out the fields one at a time until the first
 * failure. Writing renders the whole document first, puts it in a temporary file and only then
 * gives that file its final name. The functions without a path argument do the same at
 * bootstrap_path().
 */
#include "bootstrap/bootstrap_file.hpp"

#include "core/compact_json.hpp"
#include "core/data_folder.hpp"
#include "core/file_io.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <vector>

namespace orvanta {
namespace {

// The file is a few hundred bytes; anything far larger is not ours (a device, a wrong link) and is
// refused rather than read without end.
constexpr std::size_t max_bootstrap_bytes = 1 << 20;

Error parse_error(std::string const& reason)
{
    return Error("Failed to parse bootstrap file: " + reason);
}

Error write_error(Error const& reason)
{
    return with_context("Failed to write bootstrap file: ", reason);
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest, which names the
// line and column, is what a reader needs.
std::string json_reason(nlohmann::json::exception const& error)
{
    std::string text = error.what();
    if (!text.empty() && text.front() == '[') {
        if (auto end = text.find("] "); end != std::string::npos)
            text.erase(0, end + 2);
    }
    return text;
}

// These are the keys refused when repeated. A field added to the record has to be listed here as
// well as in parse_bootstrap and serialize_bootstrap, or a second copy of it would silently win
// over the first.
constexpr std::array<char const*, 9> field_names{
    "version",
    "password_salt",
    "backup_code_salt",
    "password_encrypted_db_key",
    "backup_code_encrypted_db_key",
    "password_encrypted_db_key_nonce",
    "backup_code_encrypted_db_key_nonce",
    "encrypted_backup_code",
    "encrypted_backup_code_nonce",
};

bool is_field_name(std::string const& key)
{
    for (char const* name : field_names) {
        if (key == name)
            return true;
    }
    return false;
}

// Null is a wrong type here, unlike in optional_text. An empty string passes, and the base64 is
// not looked at, so a caller may still meet a decoding failure later.
Result<std::string> required_text(nlohmann::json const& doc, char const* name)
{
    auto it = doc.find(name);
    if (it == doc.end())
        return parse_error(std::string("missing field `") + name + "`");
    if (!it->is_string())
        return parse_error(std::string("invalid type for `") + name + "`: expected a string, found " +
                           it->type_name());
    return it->get<std::string>();
}

// A missing key and a null one both give an empty optional. The difference is not kept:
// serialize_bootstrap leaves the key out in either case.
Result<std::optional<std::string>> optional_text(nlohmann::json const& doc, char const* name)
{
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null())
        return std::optional<std::string>{};
    if (!it->is_string())
        return parse_error(std::string("invalid type for `") + name + "`: expected a string or null, found " +
                           it->type_name());
    return std::optional<std::string>(it->get<std::string>());
}

// The JSON reader stores an integer without a minus sign as unsigned, so the is_number_unsigned
// test alone turns away -1 and 2.0. The range test then lets 4294967295 through and stops
// 4294967296, which the cast at the end would otherwise cut to 0.
Result<std::uint32_t> version_field(nlohmann::json const& doc)
{
    auto it = doc.find("version");
    if (it == doc.end())
        return parse_error("missing field `version`");
    // Fractions (2.0 included) and negative numbers are refused; only the value's range is checked, not
    // the value itself, so a file of a later version is read as this layout.
    bool const fits =
        it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (!fits)
        return parse_error("invalid value for `version`: expected an unsigned 32-bit integer, found " +
                           to_compact_json(*it));
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

} // namespace

std::filesystem::path bootstrap_path()
{
    return app_data_folder() / bootstrap_file_name;
}

Result<BootstrapFile> parse_bootstrap(std::string_view text)
{
    // The reader keeps the last of repeated keys without a word; the callback sees every key of the
    // top-level object as it is read, so a repeated one of ours can be refused.
    std::vector<std::string> seen;
    // Holds the first repeated key found. It is reported after the parse, so a syntax error
    // anywhere in the text takes precedence over a duplicate.
    std::optional<std::string> duplicate;
    nlohmann::json::parser_callback_t const watch_keys = [&](int depth, nlohmann::json::parse_event_t event,
                                                             nlohmann::json& parsed) {
        // Keys of the outermost object arrive at depth 1. A key of the same name inside a nested
        // value comes with a greater depth and does not count as a repeat.
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && !duplicate) {
            auto const& key = parsed.get_ref<std::string const&>();
            if (is_field_name(key)) {
                for (auto const& earlier : seen) {
                    if (earlier == key)
                        duplicate = key;
                }
                seen.push_back(key);
            }
        }
        // Returning false would make the reader drop the element, so the callback only observes
        // and keeps everything.
        return true;
    };

    nlohmann::json doc;
    // Broken syntax, an empty text and anything but white space after the document all throw, and
    // leave here as an Error.
    try {
        doc = nlohmann::json::parse(text.begin(), text.end(), watch_keys);
    } catch (nlohmann::json::exception const& error) {
        return parse_error(json_reason(error));
    }
    // Must come before the fields are read: by now doc holds only the last of the repeated values.
    if (duplicate)
        return parse_error("duplicate field `" + *duplicate + "`");
    // Valid JSON such as [] or 42 gets this far. Without the test, the lookups would find nothing
    // and report a missing `version` instead of the real trouble.
    if (!doc.is_object())
        return parse_error(std::string("invalid type: expected an object, found ") + doc.type_name());

    BootstrapFile file;
    // The order of these lines decides which error is reported when several fields are bad: the
    // first one here wins.
    file.version = TRY(version_field(doc));
    file.password_salt = TRY(required_text(doc, "password_salt"));
    file.backup_code_salt = TRY(required_text(doc, "backup_code_salt"));
    file.password_encrypted_db_key = TRY(required_text(doc, "password_encrypted_db_key"));
    file.backup_code_encrypted_db_key = TRY(required_text(doc, "backup_code_encrypted_db_key"));
    file.password_encrypted_db_key_nonce = TRY(required_text(doc, "password_encrypted_db_key_nonce"));
    file.backup_code_encrypted_db_key_nonce = TRY(required_text(doc, "backup_code_encrypted_db_key_nonce"));
    file.encrypted_backup_code = TRY(optional_text(doc, "encrypted_backup_code"));
    file.encrypted_backup_code_nonce = TRY(optional_text(doc, "encrypted_backup_code_nonce"));
    return file;
}

Result<std::string> serialize_bootstrap(BootstrapFile const& file)
{
    try {
        // An ordered_json keeps keys in the order they are assigned, where the plain json type
        // would sort them by name. The assignments below therefore fix the layout of the file.
        nlohmann::ordered_json doc;
        doc["version"] = file.version;
        doc["password_salt"] = file.password_salt;
        doc["backup_code_salt"] = file.backup_code_salt;
        doc["password_encrypted_db_key"] = file.password_encrypted_db_key;
        doc["backup_code_encrypted_db_key"] = file.backup_code_encrypted_db_key;
        doc["password_encrypted_db_key_nonce"] = file.password_encrypted_db_key_nonce;
        doc["backup_code_encrypted_db_key_nonce"] = file.backup_code_encrypted_db_key_nonce;
        if (file.encrypted_backup_code)
            doc["encrypted_backup_code"] = *file.encrypted_backup_code;
        if (file.encrypted_backup_code_nonce)
            doc["encrypted_backup_code_nonce"] = *file.encrypted_backup_code_nonce;
        return to_indented_json(doc, 2);
    } catch (nlohmann::json::exception const& error) {
        return Error("JSON serialize error: " + json_reason(error));
    }
}

// Failures to open or read get this function's prefix, while parse failures keep the text of
// parse_bootstrap, so the two kinds stay distinguishable.
Result<BootstrapFile> read_bootstrap_file(std::filesystem::path const& path)
{
    auto read_error = [](Error const& reason) {
        return with_context("Failed to read bootstrap file: ", reason);
    };
    auto file = open_regular_file(path);
    if (!file)
        return read_error(file.error());
    auto text = read_all(file->get(), max_bootstrap_bytes);
    if (!text)
        return read_error(text.error());
    return parse_bootstrap(*text);
}

Result<void> write_bootstrap_file(std::filesystem::path const& path, BootstrapFile const& file,
                                  BootstrapWrite mode)
{
    // Rendered before the disk is touched, so a document that cannot be serialised leaves no
    // temporary file.
    std::string const text = TRY(serialize_bootstrap(file));
    // Refused before anything is written; the final rename refuses a file that appears meanwhile.
    struct stat existing {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // something standing at the path. Any lstat failure is taken as absence here and left to the
    // later steps.
    if (mode == BootstrapWrite::CreateOnly && ::lstat(path.c_str(), &existing) == 0)
        return Error(bootstrap_exists_text);

    auto temporary = AtomicFile::create(path, S_IRUSR | S_IWUSR);
    if (!temporary)
        return write_error(temporary.error());
    if (auto written = temporary->write(text); !written)
        return write_error(written.error());
    if (mode == BootstrapWrite::Replace) {
        if (auto moved = temporary->commit(); !moved)
            return write_error(moved.error());
        return {};
    }
    // There are three outcomes: an error, false when the name was taken after the lstat above, and
    // true when the file is in place. The taken name gets the same text as the early refusal.
    auto const placed = temporary->commit_if_absent();
    if (!placed)
        return write_error(placed.error());
    if (!*placed)
        return Error(bootstrap_exists_text);
    return {};
}

std::size_t remove_unfinished_bootstrap_writes(std::filesystem::path const& folder)
{
    return remove_temporary_files(folder, bootstrap_file_name);
}

Result<BootstrapFile> read_bootstrap()
{
    return read_bootstrap_file(bootstrap_path());
}

Result<void> write_bootstrap(BootstrapFile const& file, BootstrapWrite mode)
{
    return write_bootstrap_file(bootstrap_path(), file, mode);
}

} // namespace orvanta
