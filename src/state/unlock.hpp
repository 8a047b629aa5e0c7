#pragma once

#include "core/result.hpp"
#include "core/secret_bytes.hpp"
#include "state/app_state.hpp"

namespace orvanta {

// Applies the 32-byte database key to the open connection, verifies it (unless the file was new),
// creates or migrates the schema, seeds the reference data, remembers the key and marks the state
// unlocked. The key is taken over: every copy is wiped on every path.
Result<void> unlock_database(AppState& state, SecretBytes key);

} // namespace orvanta
