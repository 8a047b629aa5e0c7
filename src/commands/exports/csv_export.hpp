#pragma once

#include "core/command_args.hpp"
#include "core/result.hpp"

#include <string>
#include <tuple>

namespace orvanta {

struct WriteCsvExportArgs {
    std::string path;
    std::string contents;
    static constexpr auto fields = std::tuple{
        arg("path", &WriteCsvExportArgs::path),
        arg("contents", &WriteCsvExportArgs::contents),
    };
};

// Writes the page's CSV text, byte for byte, to a .csv file outside the system folders: a new
// owner-only (0600) file that replaces the old one in one step, never through a link.
Result<void> write_csv_export(WriteCsvExportArgs const& args);

} // namespace orvanta
