#include "shell/main_loop.hpp"

#include "core/panic.hpp"

#include <atomic>
#include <glib.h>
#include <thread>

namespace orvanta {
namespace {
std::atomic<std::thread::id> main_thread_id{};
}

void post_to_main_loop(std::function<void()> work)
{
    auto* boxed = new std::function<void()>(std::move(work));
    // Always queued, even from the main thread itself, so work never runs inside its caller.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // A failure inside one piece of work must not take the event loop down with it.
            (void)catch_unrecoverable(*static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void mark_main_thread()
{
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread()
{
    return main_thread_id.load() == std::this_thread::get_id();
}

} // namespace orvanta
