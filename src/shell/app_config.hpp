#pragma once

#include "lib/shell.hpp"

namespace orvanta {

// The shell's built-in configuration: identity and the two windows.
AppContext make_app_context();

} // namespace orvanta
