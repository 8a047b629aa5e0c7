#pragma once

// Handing files and URLs to the desktop: the default handler of a URI, and the file manager.

#include "core/result.hpp"

#include <filesystem>
#include <string>

namespace orvanta {

// Starts the default handler of the URI's scheme or file type; does not wait for it.
Result<void> launch_default_handler(std::string const& uri);

// The same for a local file or folder, named by its path.
Result<void> open_with_default_handler(std::filesystem::path const& path);

// Asks the file manager (org.freedesktop.FileManager1) to show the file selected; where no file
// manager answers, opens the folder that holds it.
Result<void> reveal_in_file_manager(std::filesystem::path const& path);

} // namespace orvanta
