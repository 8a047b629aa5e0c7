#pragma once

#include "core/result.hpp"
#include "platform/app_handle.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace orvanta {

// Asks where to save, writes the log folder there as a zip archive and answers the chosen path.
// Runs as a task: the dialog and the file work block a worker thread, never the main thread.
Result<std::string> export_logs(std::shared_ptr<AppHandle> const& app);

// Writes every regular file directly inside the log folder into a new zip archive at the path.
Result<void> write_logs_zip(std::filesystem::path const& archive);

// The same for any folder. A folder that cannot be listed gives a valid archive with no entries.
// Entries are deflated at level 6 and dated 1980-01-01 00:00:00, whatever the files' own times. The
// archive (0600) is written under a temporary name beside the path and renamed into place when
// complete, so a failure leaves what stood at the path untouched.
Result<void> write_folder_zip(std::filesystem::path const& folder, std::filesystem::path const& archive);

} // namespace orvanta
