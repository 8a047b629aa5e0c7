#pragma once

#include "core/clock.hpp"
#include "core/poisonable_lock.hpp"
#include "db/database.hpp"

#include <memory>
#include <string>

namespace orvanta {

// The one application state handed to command bodies. The bodies the page calls run on the command
// thread, one after another (without the shell, in orvanta-invoke, the same); a task command's body
// runs on a thread of its own beside them, and none of today's takes this state. So the bodies take
// these locks one at a time, and any other thread that takes one (a test, a benchmark) waits for the
// body that holds it: a body holds `db` for as long as it uses the connection. A body that fails with
// an unrecoverable error while holding one leaves it poisoned.
//
// Lock order: `db` before `db_unlocked` (the unlock sets the flag while it holds the connection).
class AppState {
public:
    AppState(Database connection, bool db_file_is_new, Clock& clock = real_clock());
    AppState(AppState const&) = delete;
    AppState& operator=(AppState const&) = delete;

    PoisonableMutex<Database> db;
    PoisonableSharedMutex<std::shared_ptr<std::string const>> report_preview_html;
    PoisonableMutex<bool> db_unlocked;
    bool const db_file_is_new;
    // What the commands stamp their rows with.
    Clock& clock;
};

} // namespace orvanta
