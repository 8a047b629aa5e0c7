#pragma once

// The report history: every generated report kept as one HTML file in the data folder's "reports"
// folder, named after the id of the report_history row that records it.

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "db/database.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

namespace orvanta {

// What the history commands answer: an entry of the report history, and the history's figures.
extern RecordShape const report_history_record;
extern RecordShape const report_history_stats_record;

struct SaveReportHistoryArgs {
    std::string name;
    std::string client_name;
    std::string engagement_name;
    std::string scan_name;
    std::string template_name;
    std::string html_content;
    static constexpr auto fields = std::tuple{
        arg("name", &SaveReportHistoryArgs::name),
        arg("clientName", &SaveReportHistoryArgs::client_name),
        arg("engagementName", &SaveReportHistoryArgs::engagement_name),
        arg("scanName", &SaveReportHistoryArgs::scan_name),
        arg("templateName", &SaveReportHistoryArgs::template_name),
        arg("htmlContent", &SaveReportHistoryArgs::html_content),
    };
};

struct HistoryIdArgs {
    std::string history_id;
    static constexpr auto fields = std::tuple{
        arg("historyId", &HistoryIdArgs::history_id),
    };
};

// The folder of the report files: "reports" in the data folder.
std::filesystem::path reports_folder();

// Writes the document (owner-only, in one step) and only then records it; answers the new entry. When
// the row cannot be written the file is removed again. The state comes last: the page's keys are
// decoded first.
Result<JsonText> save_report_history(SaveReportHistoryArgs const& args, AppState& state);
// Every entry, newest first.
Result<JsonText> get_report_history(AppState& state);
// {"count": rows, "totalBytes": the sizes of the files that are still there}.
Result<JsonText> get_report_history_stats(AppState& state);
// Removes the entry's file and row: the file is moved aside, the row deleted, then the moved file
// removed, so no entry is ever listed without its file and one whose file cannot be moved keeps its row
// ("Failed to delete report file: {reason}"); a file already gone is no error. Only a file inside the
// reports folder is ever removed: one stored elsewhere (a copied data folder's rows name the original's
// files) is left in place and logged, and the row goes.
Result<void> delete_report_history(AppState& state, HistoryIdArgs const& args);
// Removes every readable row whose file it could move aside or that is gone, in one transaction, then
// those files, as delete_report_history does; a file that cannot be moved keeps its row (logged).
Result<void> clear_all_report_history(AppState& state);
// Mends the reports folder at start, touching only what this program makes: report files
// ("{uuid}.html") that no row names, as a save stopped before its row leaves them, go; the temporary
// files of report saves stopped before their rename go; a file a delete had moved aside goes back to
// its row if the row is still there, and goes otherwise. Nothing when any row cannot be read. Answers
// (and logs) how many went.
std::size_t remove_unowned_report_files(Database& db);

// Opens the entry's file, as a file URL, in the desktop's default handler.
Result<void> open_report_from_history(AppState& state, std::shared_ptr<AppHandle> const& app,
                                      HistoryIdArgs const& args);
// Shows the entry's file in the file manager.
Result<void> show_report_in_folder(AppState& state, std::shared_ptr<AppHandle> const& app,
                                   HistoryIdArgs const& args);

} // namespace orvanta
