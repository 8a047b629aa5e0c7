#pragma once

#include <string_view>

namespace orvanta {

// The program's version, as the build names it (the project version in CMakeLists.txt): what the
// page shows, what the shell reports and what the updater compares an offered release with.
std::string_view program_version();

} // namespace orvanta
