#include "commands/reports/report_history.hpp"

#include "commands/reports/report_rows.hpp"
#include "commands/support/json_records.hpp"
#include "core/data_folder.hpp"
#include "core/file_io.hpp"
#include "core/file_url.hpp"
#include "core/os_error.hpp"
#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"
#include "logging/logger.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

constexpr char const* report_file_gone_text = "Report file no longer exists on disk.";

RecordLayout const report_history_layout{
    "report history entry",
    "FROM report_history",
    {
        {"id", "id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"clientName", "client_name", ColumnKind::Text},
        {"engagementName", "engagement_name", ColumnKind::Text},
        {"scanName", "scan_name", ColumnKind::Text},
        {"templateName", "template_name", ColumnKind::Text},
        {"htmlPath", "html_path", ColumnKind::Text},
        {"generatedAt", "generated_at", ColumnKind::Text},
    },
};

Result<std::string> read_report_path(Database& db, std::string const& history_id)
{
    return query_one(db, "SELECT html_path FROM report_history WHERE id = ?1", params(history_id),
                     [](Statement& row) { return row.text(0); });
}

// The entry's path, read under the connection's lock and released before the caller touches the
// file system or the desktop.
Result<std::string> report_path_of(AppState& state, std::string const& history_id)
{
    auto db = TRY(state.db.lock());
    return read_report_path(*db, history_id);
}

// Removes a report file. A file that is already gone counts as removed; the error is the system's.
// unlink, not remove: a folder standing at the path is refused, never taken away with it.
Result<void> remove_report_file(std::string const& path)
{
    if (::unlink(path.c_str()) == 0)
        return {};
    int const error = errno;
    if (error == ENOENT)
        return {};
    return Error(os_error_text(error));
}

// Whether the stored path names a file right inside the current data folder's reports folder. Rows
// hold absolute paths, so a copied data folder still names the original folder's files, which are not
// this database's to remove.
bool is_in_reports_folder(std::string const& path)
{
    std::filesystem::path const file = std::filesystem::path(path).lexically_normal();
    return file.is_absolute() && file.has_filename() &&
           file.parent_path() == reports_folder().lexically_normal();
}

// A report file's name: the id of its row (a version 4 UUID in lower case) and ".html".
constexpr std::size_t report_file_name_size = 36 + 5;

bool is_report_file_name(std::string_view name)
{
    if (name.size() != report_file_name_size || !name.ends_with(".html"))
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        char const c = name[i];
        bool const dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// What a report file is called while its row's removal is under way: hidden, and of this program's own
// naming, so the next start can tell it from anything a user put there.
constexpr std::string_view set_aside_suffix = ".removed";

bool is_set_aside_name(std::string_view name)
{
    return name.size() == 1 + report_file_name_size + set_aside_suffix.size() && name.front() == '.' &&
           name.ends_with(set_aside_suffix) && is_report_file_name(name.substr(1, report_file_name_size));
}

// A row's file moved aside until the removal of its row is committed.
struct SetAside {
    std::filesystem::path file;
    std::filesystem::path aside;
};

// Moves the row's file aside, so that it is gone from its name before the row goes and can be put back
// should the row stay. A file already gone, or one outside the reports folder (left in place and
// logged, so the user can tell why it is still there), leaves nothing to move. What stands at the path
// and is not a file is never moved, nor taken away later.
Result<std::optional<SetAside>> set_aside(std::string const& path)
{
    if (!is_in_reports_folder(path)) {
        log_event(LogLevel::Warn, target_reports,
                  "Report file outside the reports folder left in place: " + log_quote(path));
        return std::optional<SetAside>();
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        int const error = errno;
        if (error == ENOENT)
            return std::optional<SetAside>();
        return Error(os_error_text(error));
    }
    if (S_ISDIR(info.st_mode))
        return Error(os_error_text(EISDIR));
    std::filesystem::path const file(path);
    auto aside = file.parent_path() / ("." + file.filename().string() + std::string(set_aside_suffix));
    if (::rename(file.c_str(), aside.c_str()) != 0)
        return Error(os_error_text(errno));
    return std::optional<SetAside>(SetAside{file, std::move(aside)});
}

// The row stayed: its file goes back to its name. Should that fail, the next start puts it back.
void put_back(SetAside const& moved)
{
    if (::rename(moved.aside.c_str(), moved.file.c_str()) != 0)
        log_event(LogLevel::Warn, target_reports,
                  "Failed to put back report file " + log_quote(moved.file.string()) + ": " +
                      os_error_text(errno));
}

// The row is gone: so goes its file. Should that fail, the next start removes it.
void remove_set_aside(SetAside const& moved)
{
    if (::unlink(moved.aside.c_str()) != 0 && errno != ENOENT)
        log_event(LogLevel::Warn, target_reports,
                  "Failed to delete report file " + log_quote(moved.file.string()) + ": " +
                      os_error_text(errno));
}

struct StoredReport {
    std::string id;
    std::string path;
};

Result<StoredReport> read_stored_report(Statement& row)
{
    // Each value is read before the record is built: a failure inside an aggregate's braces would leave
    // the members already made undestroyed.
    auto id = TRY(row.text(0));
    auto path = TRY(row.text(1));
    return StoredReport{std::move(id), std::move(path)};
}

} // namespace

// save_report_history writes the layout's keys from the values it stored.
RecordShape const report_history_record{{report_history_layout}};
RecordShape const report_history_stats_record{{"count"}, {"totalBytes"}};

std::filesystem::path reports_folder()
{
    return app_data_folder() / "reports";
}

Result<JsonText> save_report_history(SaveReportHistoryArgs const& args, AppState& state)
{
    auto const id = new_uuid_v4();
    auto const generated_at = command_timestamp_now(state.clock);

    auto const folder = reports_folder();
    if (auto created = create_private_directories(folder); !created)
        return with_context("Failed to create reports directory: ", created.error());
    auto const path = (folder / (id + ".html")).string();
    if (auto written = write_file_atomically(path, args.html_content, 0600); !written)
        return with_context("Failed to write report file: ", written.error());

    // A file without its row would be counted, listed and removed by nothing.
    auto recorded = [&]() -> Result<void> {
        auto db = TRY(state.db.lock());
        return execute(*db,
                       "INSERT INTO report_history (id, name, client_name, engagement_name, scan_name, "
                       "template_name, html_path, generated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       params(id, args.name, args.client_name, args.engagement_name, args.scan_name,
                              args.template_name, path, generated_at));
    }();
    if (!recorded) {
        (void)remove_report_file(path);
        return recorded.error();
    }
    return to_json_text(nlohmann::json{
        {"id", id},
        {"name", args.name},
        {"clientName", args.client_name},
        {"engagementName", args.engagement_name},
        {"scanName", args.scan_name},
        {"templateName", args.template_name},
        {"htmlPath", path},
        {"generatedAt", generated_at},
    });
}

Result<JsonText> get_report_history(AppState& state)
{
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(*db, report_history_layout, "ORDER BY generated_at DESC",
                                          no_params(), report_row_hook())));
}

Result<JsonText> get_report_history_stats(AppState& state)
{
    auto db = TRY(state.db.lock());
    auto const count = TRY(query_one(*db, "SELECT COUNT(*) FROM report_history", no_params(),
                                     [](Statement& row) { return row.integer(0); }));
    auto const paths = TRY(query_list(
        *db, "SELECT html_path FROM report_history", no_params(), [](Statement& row) { return row.text(0); },
        [](Error const& reason) { log_unreadable_report_row(reason.message); }));
    std::uint64_t total_bytes = 0;
    for (auto const& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            total_bytes += static_cast<std::uint64_t>(info.st_size);
    }
    return to_json_text(nlohmann::json{{"count", count}, {"totalBytes", total_bytes}});
}

Result<void> delete_report_history(AppState& state, HistoryIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const path = TRY(read_report_path(*db, args.history_id));
    // The file is moved aside before the row goes and removed after, so no entry is ever listed
    // without its file, and a file that cannot be moved keeps its row.
    auto moved = set_aside(path);
    if (!moved)
        return with_context("Failed to delete report file: ", moved.error());
    if (auto deleted = execute(*db, "DELETE FROM report_history WHERE id = ?1", params(args.history_id));
        !deleted) {
        if (*moved)
            put_back(**moved);
        return deleted.error();
    }
    if (*moved)
        remove_set_aside(**moved);
    return {};
}

Result<void> clear_all_report_history(AppState& state)
{
    auto db = TRY(state.db.lock());
    // A row that cannot be read names no file this command could vouch for, so it stays.
    auto const reports =
        TRY(query_list(*db, "SELECT id, html_path FROM report_history", no_params(), read_stored_report,
                       [](Error const& reason) { log_unreadable_report_row(reason.message); }));

    // Each file is moved aside as delete_report_history does; one that cannot be moved keeps its row,
    // so the history still leads to it. The rest of the rows go in one transaction.
    std::vector<std::string> gone;
    std::vector<SetAside> moved;
    for (auto const& report : reports) {
        auto aside = set_aside(report.path);
        if (!aside) {
            log_event(LogLevel::Warn, target_reports,
                      "Failed to delete report file " + log_quote(report.path) + ": " +
                          aside.error().message);
            continue;
        }
        if (*aside)
            moved.push_back(std::move(**aside));
        gone.push_back(report.id);
    }
    auto removed_rows = db->with_transaction([&](Database& connection) -> Result<void> {
        for (auto const& id : gone)
            TRY(execute(connection, "DELETE FROM report_history WHERE id = ?1", params(id)));
        return {};
    });
    for (auto const& file : moved) {
        if (removed_rows)
            remove_set_aside(file);
        else
            put_back(file);
    }
    return removed_rows;
}

std::size_t remove_unowned_report_files(Database& db)
{
    // The file names the rows hold, wherever their folder (a copied data folder's rows name the
    // original's folder, and its own files by the same names). Without every row, nothing is removed.
    auto const paths = query_list(
        db, "SELECT html_path FROM report_history", no_params(), [](Statement& row) { return row.text(0); },
        [](Error const&) {});
    auto const count = query_one(db, "SELECT COUNT(*) FROM report_history", no_params(),
                                 [](Statement& row) { return row.integer(0); });
    if (!paths || !count || static_cast<std::int64_t>(paths->size()) != *count)
        return 0;
    std::set<std::string> owned;
    for (auto const& path : *paths)
        owned.insert(std::filesystem::path(path).filename().string());

    std::size_t removed = 0;
    std::size_t restored = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(reports_folder(), error);
    if (error)
        return 0;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string const name = it->path().filename().string();
        // A delete stopped between moving its file aside and committing: the file goes back to a row
        // still there, and goes with one that is gone.
        if (is_set_aside_name(name)) {
            std::string const file_name = name.substr(1, report_file_name_size);
            std::error_code status_error;
            if (!std::filesystem::is_regular_file(it->symlink_status(status_error)) || status_error)
                continue;
            auto const original = it->path().parent_path() / file_name;
            if (owned.contains(file_name) && !std::filesystem::exists(original, status_error)) {
                if (::rename(it->path().c_str(), original.c_str()) == 0)
                    ++restored;
            } else if (::unlink(it->path().c_str()) == 0) {
                ++removed;
            }
            continue;
        }
        bool const report_file = is_report_file_name(name) && !owned.contains(name);
        // What a save stopped before its rename left: the temporary file of a report's name.
        bool const unfinished = name.size() > report_file_name_size && name.front() == '.' &&
                                is_report_file_name(name.substr(1, report_file_name_size)) &&
                                is_temporary_file_name(name, name.substr(1, report_file_name_size));
        if (!report_file && !unfinished)
            continue;
        std::error_code status_error;
        if (!std::filesystem::is_regular_file(it->symlink_status(status_error)) || status_error)
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    if (removed > 0)
        log_event(LogLevel::Info, target_reports, "Removed report files that no history entry names",
                  {field("count", removed)});
    if (restored > 0)
        log_event(LogLevel::Info, target_reports, "Put back report files whose removal did not finish",
                  {field("count", restored)});
    return removed;
}

Result<void> open_report_from_history(AppState& state, std::shared_ptr<AppHandle> const& app,
                                      HistoryIdArgs const& args)
{
    auto const path = TRY(report_path_of(state, args.history_id));
    if (!app)
        return Error("Failed to open report: no desktop shell is running");
    if (auto opened = app->open_uri(file_url(path)); !opened)
        return with_context("Failed to open report: ", opened.error());
    return {};
}

Result<void> show_report_in_folder(AppState& state, std::shared_ptr<AppHandle> const& app,
                                   HistoryIdArgs const& args)
{
    auto const path = TRY(report_path_of(state, args.history_id));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Error(report_file_gone_text);
    if (!app)
        return Error("Failed to open folder: no desktop shell is running");
    if (auto shown = app->reveal_path(path); !shown)
        return with_context("Failed to open folder: ", shown.error());
    return {};
}

} // namespace orvanta
