/*
 * Keeps one process-wide hook behind a mutex and sends failures to it. A panic is reported where
 * it is raised, before the throw, so code that later catches a Panic does not report it again; any
 * other exception is reported where it is caught.
 */
#include "core/panic.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orvanta {
namespace {

std::mutex hook_mutex;

void default_panic_hook(PanicInfo const& info)
{
    std::string const text = info.payload.value_or("unknown panic");
    std::fprintf(stderr, "thread panicked at %s:\n%s\n", info.location.c_str(), text.c_str());
    std::fflush(stderr);
}

PanicHook& current_hook()
{
    // Built on first use, so it is ready even for code that runs during static initialisation.
    // Callers hold hook_mutex while they use the reference.
    static PanicHook hook = default_panic_hook;
    return hook;
}

PanicInfo info_from_current_exception()
{
    try {
        // Rethrows the exception being handled to learn its type, so this must be called from
        // inside a catch block; with no active exception, the bare throw would end in
        // std::terminate.
        throw;
    } catch (std::exception const& e) {
        return PanicInfo{e.what(), "<unknown>"};
    } catch (...) {
        return PanicInfo{std::nullopt, "<unknown>"};
    }
}

} // namespace

PanicHook take_panic_hook()
{
    std::lock_guard lock(hook_mutex);
    PanicHook previous = std::move(current_hook());
    current_hook() = default_panic_hook;
    return previous;
}

void set_panic_hook(PanicHook hook)
{
    std::lock_guard lock(hook_mutex);
    current_hook() = std::move(hook);
}

void report_panic(PanicInfo const& info)
{
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex);
        // Copied so that the hook runs with the mutex released: a hook that calls set_panic_hook
        // would otherwise deadlock.
        hook = current_hook();
    }
    if (hook)
        hook(info);
}

std::string format_location(std::source_location const& where)
{
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
           std::to_string(where.column());
}

void panic(std::string message, std::source_location where)
{
    report_panic(PanicInfo{message, format_location(where)});
    throw Panic(std::move(message));
}

std::optional<std::string> catch_unrecoverable(std::function<void()> const& body)
{
    try {
        body();
        return std::nullopt;
    } catch (Panic const& p) {
        return std::string(p.what());
    } catch (...) {
        auto info = info_from_current_exception();
        report_panic(info);
        return info.payload.value_or("unknown panic");
    }
}

void install_terminate_handler()
{
    // Being static, this keeps the handler found on the first call. A second call would otherwise
    // store the lambda below as its own predecessor, and it would call itself without end.
    static std::terminate_handler const previous = std::get_terminate();
    std::set_terminate([] {
        if (auto current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (Panic const&) {
                // already reported where it was raised
            } catch (...) {
                report_panic(info_from_current_exception());
            }
        }
        if (previous)
            previous();
        std::abort();
    });
}

} // namespace orvanta
