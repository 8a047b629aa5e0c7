#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace orvanta {

// An unrecoverable error ("panic"): a broken invariant that the code cannot handle where it happens.
// `panic()` runs the installed panic hook (which logs it) and then unwinds with `Panic`; the unwinding
// poisons any `PoisonableMutex` held on the way. The command dispatcher and the thread entry points
// catch it, so one failed operation does not end the program.
struct PanicInfo {
    std::optional<std::string> payload; // empty when the payload was not text
    std::string location;               // file:line:column
};

using PanicHook = std::function<void(PanicInfo const&)>;

class Panic : public std::exception {
public:
    explicit Panic(std::string message) : message_(std::move(message)) {}
    char const* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Replaces the hook and returns the one installed before (the default hook writes to standard error).
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Runs the current hook for a panic that was not raised through `panic()` (a stray exception).
void report_panic(PanicInfo const& info);

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

std::string format_location(std::source_location const& where);

// Runs `body`; if it ends in an unrecoverable error (a `Panic` or any stray exception), makes sure the
// hook has seen it and returns its text. Returns nothing when the body returned normally.
std::optional<std::string> catch_unrecoverable(std::function<void()> const& body);

// Uncaught exceptions on any thread go through the panic hook before the process aborts.
void install_terminate_handler();

} // namespace orvanta
