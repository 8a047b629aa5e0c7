#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace orvanta {

inline constexpr char const* data_folder_name = "orvanta-report";

// $XDG_DATA_HOME/orvanta-report, else $HOME/.local/share/orvanta-report, else orvanta-report under
// the current directory. Computed afresh on every call; only start-up creates it.
std::filesystem::path app_data_folder();

// Creates a folder and its missing parents with owner-only permissions (0700). An existing folder is
// no error. The error text is the operating system's.
Result<void> create_private_directories(std::filesystem::path const& folder);

} // namespace orvanta
