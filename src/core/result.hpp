/*
 * Carries either a value or an Error back from a function, so failures travel as return values. A
 * function returns a plain value or an Error and the constructors wrap it; the caller tests ok()
 * before reading the matching side. TRY does that test and passes the error up, using the release
 * functions that both forms of Result share.
 */
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvanta {

// What went wrong. `message` is the exact text the page receives; `detail` is for logs and tests.
struct Error {
    std::string message;
    std::string detail;

    Error() = default;
    explicit Error(std::string msg, std::string det = {}) : message(std::move(msg)), detail(std::move(det)) {}
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    // Lets a function returning Result<std::string> return a string literal: that would otherwise
    // take two user-defined conversions, to std::string and then to Result, and the language
    // allows one. Error and Result itself are excluded so that they reach their own constructors.
    template <typename U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Error> &&
             !std::is_same_v<std::decay_t<U>, Result>) Result(U&& value)
        : data_(std::in_place_index<0>, T(std::forward<U>(value)))
    {
    }

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Reading the side that is not held throws std::bad_variant_access, here and in error(), so
    // check ok() first.
    T& value() & { return std::get<0>(data_); }
    T const& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    Error& error() & { return std::get<1>(data_); }
    Error const& error() const& { return std::get<1>(data_); }
    Error&& error() && { return std::get<1>(std::move(data_)); }

    // Used by TRY: hands out the value or the error.
    T release_value() { return std::get<0>(std::move(data_)); }
    // Moves the error out but leaves the variant's index alone: ok() still answers false
    // afterwards, though the texts have been moved from.
    Error release_error() { return std::get<1>(std::move(data_)); }

private:
    // Index 0 is the value and index 1 the error; ok() and the accessors rely on this order.
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    // The default state is success, so a function can end with "return {};".
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // On success this gives an empty Error, where the general template would throw.
    Error& error() & { return error_; }
    Error const& error() const& { return error_; }
    // Does nothing, but lets TRY end with the same call for both forms.
    void release_value() {}
    Error release_error() { return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

inline Error make_error(std::string message, std::string detail = {})
{
    return Error(std::move(message), std::move(detail));
}

} // namespace orvanta

// Unwraps a Result or returns its error from the enclosing function (a GNU statement expression,
// which both g++ and clang accept).
#define TRY(expression)                                                                                      \
    __extension__({                                                                                          \
        auto _orvanta_try_result = (expression);                                                             \
        if (!_orvanta_try_result.ok())                                                                       \
            return _orvanta_try_result.release_error();                                                      \
        _orvanta_try_result.release_value();                                                                 \
    })
