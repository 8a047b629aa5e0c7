#pragma once

#include <functional>

namespace orvanta {

// Runs `work` on the GTK main loop and returns at once; callable from any thread.
void post_to_main_loop(std::function<void()> work);

// Records the calling thread as the one that runs the main loop.
void mark_main_thread();
bool on_main_thread();

} // namespace orvanta
