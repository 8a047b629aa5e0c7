#pragma once

// Binds a command body to the dispatcher. A body's parameters are deduced from its signature: the
// injected values (`AppState&`, `SplashControl&`, `std::shared_ptr<AppHandle> const&`) and, last, an
// argument struct whose `fields` name the page keys in parameter order. Its result kind follows from
// its return type: void, bool, std::uint64_t (count), std::string or JsonText (text), each optionally
// inside a Result.

#include "bridge/args.hpp"
#include "bridge/invocation.hpp"
#include "core/json_text.hpp"
#include "core/panic.hpp"
#include "commands/app/splash.hpp"
#include "commands/support/record_shape.hpp"
#include "state/app_state.hpp"

#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace orvanta {

// Sync runs on the command thread, one call after another in the page's order, however long it takes
// (a Nessus file at the size limit, the delete of a client): the windows go on drawing meanwhile, and
// the page's next call waits for it. Task runs on a thread of its own, started in its turn on the
// command thread, while other calls go on: it waits on the network or a browser, not on the database.
enum class CommandMode { Sync, Task };

// What a command takes and answers, as the page sees it: the argument keys in parameter order with
// their kinds ("string", "secret", "bool", "integer", "port", "strings"; "?" after an optional one)
// and the result kind ("null", "bool", "count", "text", "json"). Deduced from the body's signature,
// so it cannot drift from what the binder decodes.
struct CommandArgument {
    std::string_view key;
    std::string kind;
};
struct CommandSignature {
    std::vector<CommandArgument> arguments;
    std::string_view result;
};

struct CommandEntry {
    std::string_view name;
    CommandMode mode;
    void (*run)(std::string_view name, Invocation& invocation);
    CommandSignature (*signature)();
    // What a JSON answer holds (a list: what each element holds); none for every other result kind.
    RecordShape const* record;
};

namespace command_detail {

std::string encode_text(std::string const& text);
std::string missing_state_text(std::string_view command, char const* state);

template <typename T>
struct BodyTraits;
template <typename R, typename... P>
struct BodyTraits<R (*)(P...)> {
    using Return = R;
    using Params = std::tuple<P...>;
};

template <typename T>
struct is_result : std::false_type {
};
template <typename T>
struct is_result<Result<T>> : std::true_type {
};

template <typename P>
constexpr bool is_injected =
    std::is_same_v<std::decay_t<P>, AppState> || std::is_same_v<std::decay_t<P>, SplashControl> ||
    std::is_same_v<std::decay_t<P>, std::shared_ptr<AppHandle>>;

inline std::string encode_value(bool value)
{
    return value ? "true" : "false";
}
inline std::string encode_value(std::uint64_t count)
{
    return std::to_string(count);
}
inline std::string encode_value(std::string const& text)
{
    return encode_text(text);
}
inline std::string encode_value(JsonText const& json)
{
    return encode_text(json.text);
}

template <typename R>
void answer(Reply& reply, R&& result)
{
    using T = std::decay_t<R>;
    if constexpr (is_result<T>::value) {
        if (!result.ok()) {
            reply.reject(encode_text(result.error().message));
            return;
        }
        if constexpr (std::is_same_v<T, Result<void>>)
            reply.resolve("null");
        else
            reply.resolve(encode_value(result.value()));
    } else {
        reply.resolve(encode_value(result));
    }
}

// Resolves one injected parameter; the argument struct is passed in already decoded.
template <typename P, typename Args>
decltype(auto) parameter(Invocation& invocation, Args& args)
{
    using D = std::decay_t<P>;
    if constexpr (std::is_same_v<D, AppState>)
        return *invocation.states->get<AppState>();
    else if constexpr (std::is_same_v<D, SplashControl>)
        return *invocation.states->get<SplashControl>();
    else if constexpr (std::is_same_v<D, std::shared_ptr<AppHandle>>)
        return (invocation.app);
    else
        return (args);
}

template <typename P>
bool state_missing(Invocation& invocation, std::string_view command)
{
    using D = std::decay_t<P>;
    char const* name = nullptr;
    if constexpr (std::is_same_v<D, AppState>)
        name = invocation.states->get<AppState>() ? nullptr : "AppState";
    else if constexpr (std::is_same_v<D, SplashControl>)
        name = invocation.states->get<SplashControl>() ? nullptr : "SplashControl";
    if (name == nullptr)
        return false;
    invocation.reply->reject(encode_text(missing_state_text(command, name)));
    return true;
}

struct NoArgs {
    static constexpr auto fields = std::tuple<>{};
};

template <typename... P>
struct ArgsOf {
    using type = NoArgs;
};
template <typename First, typename... Rest>
struct ArgsOf<First, Rest...> {
    using type = std::conditional_t<is_injected<First>, typename ArgsOf<Rest...>::type, std::decay_t<First>>;
};

template <auto Body, typename... P>
void run_body(std::string_view name, Invocation& invocation, std::tuple<P...>*)
{
    using Args = typename ArgsOf<P...>::type;
    Args args{};
    if constexpr (!std::is_same_v<Args, NoArgs>) {
        auto decoded = decode_args<Args>(name, invocation.payload);
        if (!decoded) {
            invocation.reply->reject(encode_text(decoded.error().message));
            return;
        }
        args = std::move(decoded).value();
    }
    if ((state_missing<P>(invocation, name) || ...))
        return;
    using R = typename BodyTraits<decltype(Body)>::Return;
    auto failure = catch_unrecoverable([&] {
        if constexpr (std::is_void_v<R>) {
            Body(parameter<P>(invocation, args)...);
            invocation.reply->resolve("null");
        } else {
            answer(*invocation.reply, Body(parameter<P>(invocation, args)...));
        }
    });
    if (failure)
        invocation.reply->reject(encode_text("Command " + std::string(name) + " failed: " + *failure));
}

template <auto Body>
void run_command(std::string_view name, Invocation& invocation)
{
    using Params = typename BodyTraits<decltype(Body)>::Params;
    run_body<Body>(name, invocation, static_cast<Params*>(nullptr));
}

template <typename T>
constexpr std::string_view argument_kind()
{
    if constexpr (std::is_same_v<T, std::string>)
        return "string";
    else if constexpr (std::is_same_v<T, SecretBytes>)
        return "secret";
    else if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return "integer";
    else if constexpr (std::is_same_v<T, Port>)
        return "port";
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return "strings";
    else
        static_assert(sizeof(T) == 0, "no argument kind for this member type");
}

template <typename Member>
std::string argument_kind_text()
{
    if constexpr (args_detail::is_optional<Member>::value)
        return std::string(argument_kind<typename Member::value_type>()) + "?";
    else
        return std::string(argument_kind<Member>());
}

template <typename R>
struct ResultValue {
    using type = R;
};
template <typename T>
struct ResultValue<Result<T>> {
    using type = T;
};

template <typename R>
constexpr std::string_view result_kind()
{
    using T = typename ResultValue<std::decay_t<R>>::type;
    if constexpr (std::is_void_v<T>)
        return "null";
    else if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "count";
    else if constexpr (std::is_same_v<T, std::string>)
        return "text";
    else if constexpr (std::is_same_v<T, JsonText>)
        return "json";
    else
        static_assert(sizeof(T) == 0, "no result kind for this return type");
}

template <auto Body, typename... P>
CommandSignature signature_of(std::tuple<P...>*)
{
    using Args = typename ArgsOf<P...>::type;
    CommandSignature signature;
    signature.result = result_kind<typename BodyTraits<decltype(Body)>::Return>();
    std::apply(
        [&](auto const&... fields) {
            (signature.arguments.push_back(
                 {fields.key, argument_kind_text<typename std::decay_t<decltype(fields)>::member_type>()}),
             ...);
        },
        Args::fields);
    return signature;
}

template <auto Body>
CommandSignature command_signature()
{
    using Params = typename BodyTraits<decltype(Body)>::Params;
    return signature_of<Body>(static_cast<Params*>(nullptr));
}

template <auto Body>
constexpr bool answers_json = result_kind<typename BodyTraits<decltype(Body)>::Return>() == "json";

} // namespace command_detail

// One row of the command table.
template <auto Body>
constexpr CommandEntry command(std::string_view name, CommandMode mode = CommandMode::Sync)
{
    static_assert(!command_detail::answers_json<Body>, "a JSON command names the record it answers");
    return CommandEntry{name, mode, &command_detail::run_command<Body>,
                        &command_detail::command_signature<Body>, nullptr};
}

// The row of a command that answers JSON, with the record that its answer holds.
template <auto Body>
constexpr CommandEntry command(std::string_view name, RecordShape const& record,
                               CommandMode mode = CommandMode::Sync)
{
    static_assert(command_detail::answers_json<Body>, "only a JSON command answers a record");
    return CommandEntry{name, mode, &command_detail::run_command<Body>,
                        &command_detail::command_signature<Body>, &record};
}

} // namespace orvanta
