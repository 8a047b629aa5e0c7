#pragma once

#include "core/result.hpp"

#include <string_view>

namespace orvanta {

inline constexpr char const* nul_in_path_text = "Invalid path: it contains a NUL byte";

// Every path the page sends goes through this before any check or file call. System calls take paths
// as C strings, which end at the first NUL: "…/.bashrc\0.csv" would pass an extension test as a .csv
// name and then open ".bashrc". Fails with nul_in_path_text.
Result<void> refuse_nul_in_path(std::string_view path);

} // namespace orvanta
