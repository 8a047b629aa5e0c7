#pragma once

#include "platform/shell.hpp"

namespace orvanta {

// The shell's built-in configuration: identity, the two windows, the content security policy, the
// grant of window "main" and the opener's scope. Compiled in; nothing is read at run time.
AppContext make_app_context();

} // namespace orvanta
