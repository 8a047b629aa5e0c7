#include "commands/exports/csv_export.hpp"

#include "commands/support/save_path.hpp"
#include "core/file_io.hpp"

namespace orvanta {

namespace {

constexpr SavePathRule csv_rule{"csv",
                                {
                                    "Path traversal ('..') is not allowed",
                                    "Only .csv files may be written by this command",
                                    "Invalid path: no parent directory",
                                    "Cannot resolve parent directory: ",
                                    "Invalid path: no file name",
                                    "Writing to system directories is not allowed",
                                }};

} // namespace

Result<void> write_csv_export(WriteCsvExportArgs const& args)
{
    auto const target = TRY(check_save_path(args.path, csv_rule));

    // The old file stays whole until the new one is complete (a full disk loses nothing), and the
    // rename replaces a link instead of writing where it points, so links and anything but a regular
    // file are refused.
    if (auto written = write_file_atomically(target, args.contents, 0600, Leftovers::RemovedAtNextStart);
        !written)
        return with_context("Failed to write CSV file: ", written.error());
    return {};
}

} // namespace orvanta
