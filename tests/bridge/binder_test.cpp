/*
 * Runs single commands straight through their entries, with no dispatcher queue between, and
 * checks both directions of the binding: how a JSON or byte payload becomes typed C++ arguments,
 * and how a return value or error becomes the answer text. A payload goes into `call`, which wraps
 * it in an `Invocation`, runs the entry and hands back the one recorded answer. Most cases use an
 * echo command that takes one argument of every kind and returns what it got. The rejection table
 * compares whole error texts, the acceptance table single echoed values. Small commands without
 * arguments cover the remaining result kinds.
 */
#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

using namespace orvanta;
using nlohmann::json;

namespace {

struct Answer {
    bool ok = false;
    std::string text;
};

class RecordingResponder final : public Responder {
public:
    // Answers are appended rather than overwritten, so that a second answer to the same call shows
    // up in the count that `call` checks.
    void resolve(std::string json_text) override { answers.push_back({true, std::move(json_text)}); }
    void reject(std::string json_value_text) override
    {
        answers.push_back({false, std::move(json_value_text)});
    }
    std::vector<Answer> answers;
};

// One argument of every kind, in a fixed order, to see decoding order and texts.
struct EveryKindArgs {
    std::string name;
    std::optional<std::string> notes;
    bool enabled = false;
    std::optional<bool> flag;
    std::int64_t count = 0;
    std::optional<std::int64_t> limit;
    // The valid range is that of 16 bits: the tables below accept 0 and 65535 and reject -1 and
    // 65536.
    Port port;
    std::vector<std::string> ids;
    std::optional<std::vector<std::string>> tags;
    // The order of this tuple is part of what is tested: when several arguments are bad, the first
    // one listed here is the one named in the error. The text given to `arg` is the payload key
    // and may differ from the member, as `smtpPort` and `findingIds` do.
    static constexpr auto fields = std::tuple{
        arg("name", &EveryKindArgs::name),       arg("notes", &EveryKindArgs::notes),
        arg("enabled", &EveryKindArgs::enabled), arg("flag", &EveryKindArgs::flag),
        arg("count", &EveryKindArgs::count),     arg("limit", &EveryKindArgs::limit),
        arg("smtpPort", &EveryKindArgs::port),   arg("findingIds", &EveryKindArgs::ids),
        arg("tags", &EveryKindArgs::tags),
    };
};

// Echoes what it received, so a test sees absent vs empty values.
JsonText echo_every_kind(EveryKindArgs const& a)
{
    json out;
    out["name"] = a.name;
    // An absent optional is written as null instead of being left out, so that an empty text or
    // list stays distinct from no value at all.
    out["notes"] = a.notes ? json(*a.notes) : json();
    out["enabled"] = a.enabled;
    out["flag"] = a.flag ? json(*a.flag) : json();
    out["count"] = a.count;
    out["limit"] = a.limit ? json(*a.limit) : json();
    // The echo uses its own keys: what came in as `smtpPort` and `findingIds` goes out as `port`
    // and `ids`. The acceptance table looks values up by these outgoing names.
    out["port"] = a.port.value;
    out["ids"] = a.ids;
    out["tags"] = a.tags ? json(*a.tags) : json();
    return JsonText{out.dump()};
}

json valid_payload()
{
    // Holds just the required keys. The optional ones stay out, so this payload is itself the case
    // for missing optionals, and each other case needs to change only what it is about.
    return json{
        {"name", "Acme"}, {"enabled", true}, {"count", 2}, {"smtpPort", 587}, {"findingIds", json::array()}};
}

Answer call(CommandEntry const& entry, Payload payload, StateRegistry const* states = nullptr)
{
    auto responder = std::make_shared<RecordingResponder>();
    Invocation invocation;
    invocation.command = std::string(entry.name);
    invocation.payload = std::move(payload);
    invocation.reply = std::make_shared<Reply>(responder);
    invocation.states = states;
    // The entry runs on the calling thread and the recorder is read right after it returns, so
    // this helper suits only commands that have answered by then. The recorder has no lock for
    // that reason.
    entry.run(entry.name, invocation);
    // This has to be an EXPECT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. A call without any answer therefore goes on to the
    // empty check below, not to `front()` of an empty vector.
    EXPECT_EQ(responder->answers.size(), 1u);
    return responder->answers.empty() ? Answer{} : responder->answers.front();
}

json with(json payload, std::string const& key, json value)
{
    // The payload was taken by value, so the caller's object stays as it was. An existing key is
    // replaced and a new one is added, which lets calls be nested with `without`.
    payload[key] = std::move(value);
    return payload;
}
json without(json payload, std::string const& key)
{
    payload.erase(key);
    return payload;
}

// Lists the keys that `echo_every_kind` writes, not the payload keys. It stands at namespace scope
// because the constexpr entry below refers to it, and only an object with static storage has an
// address usable in a constant expression.
RecordShape const echoed_record{{"count"}, {"enabled"}, {"flag"}, {"ids"}, {"limit"},
                                {"name"},  {"notes"},   {"port"}, {"tags"}};

constexpr auto every_kind = command<&echo_every_kind>("echo_every_kind", echoed_record);

std::string invalid(std::string const& key, std::string const& detail)
{
    // Dumping the message as a JSON string adds the outer quotes and escapes the inner ones, so a
    // detail such as `string "2"` can be written plainly in the table. The command name is fixed,
    // so this serves only the echo command.
    return json("invalid args `" + key + "` for command `echo_every_kind`: " + detail).dump();
}

} // namespace

TEST(CommandBinder, DecodesEachArgumentKindAsTheTableSays)
{
    struct Case {
        char const* what;
        json payload;
        bool ok;
        std::string expected; // the answer text as the page receives it
    };
    // Each row breaks a valid payload in one way, except the last two, where several arguments are
    // bad or missing and `name` wins as the first field. Numbers are judged by their JSON type and
    // not by their value: `2e3` parses as floating point and is refused although it equals 2000.
    // 9223372036854775808 is 2^63, one more than the largest i64, so it is an integer of the wrong
    // range and gets "invalid value" instead of "invalid type".
    Case const cases[] = {
        {"missing required key", without(valid_payload(), "name"), false,
         invalid("name", "command echo_every_kind missing required key name")},
        {"snake_case key is a different key",
         without(with(valid_payload(), "finding_ids", json::array()), "findingIds"), false,
         invalid("findingIds", "command echo_every_kind missing required key findingIds")},
        {"null for a required text", with(valid_payload(), "name", nullptr), false,
         invalid("name", "invalid type: null, expected a string")},
        {"string true is not a bool", with(valid_payload(), "enabled", "true"), false,
         invalid("enabled", "invalid type: string \"true\", expected a boolean")},
        {"2.0 is not an integer", with(valid_payload(), "count", 2.0), false,
         invalid("count", "invalid type: floating point `2.0`, expected i64")},
        {"2e3 is not an integer", with(valid_payload(), "count", json::parse("2e3")), false,
         invalid("count", "invalid type: floating point `2000.0`, expected i64")},
        {"\"2\" is not an integer", with(valid_payload(), "count", "2"), false,
         invalid("count", "invalid type: string \"2\", expected i64")},
        {"integer past i64", with(valid_payload(), "count", json::parse("9223372036854775808")), false,
         invalid("count", "invalid value: integer `9223372036854775808`, expected i64")},
        {"port 65536", with(valid_payload(), "smtpPort", 65536), false,
         invalid("smtpPort", "invalid value: integer `65536`, expected u16")},
        {"port -1", with(valid_payload(), "smtpPort", -1), false,
         invalid("smtpPort", "invalid value: integer `-1`, expected u16")},
        {"list with a number", with(valid_payload(), "findingIds", json::array({"a", 1})), false,
         invalid("findingIds", "invalid type: integer `1`, expected a string")},
        {"list given as a string", with(valid_payload(), "findingIds", "a"), false,
         invalid("findingIds", "invalid type: string \"a\", expected a sequence")},
        {"optional of the wrong type", with(valid_payload(), "limit", "5"), false,
         invalid("limit", "invalid type: string \"5\", expected i64")},
        {"first failing parameter is named", json{{"notes", 5}, {"count", "x"}}, false,
         invalid("name", "command echo_every_kind missing required key name")},
        {"array payload has no keys", json::array({"Acme"}), false,
         invalid("name", "command echo_every_kind missing required key name")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const answer = call(every_kind, c.payload);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.text, c.expected);
    }
}

TEST(CommandBinder, AcceptedValuesReachTheBodyExactly)
{
    struct Case {
        char const* what;
        json payload;
        char const* key;
        json expected;
    };
    // `key` names the echoed field to look at, and an expected nullptr means that the optional
    // arrived without a value.
    Case const cases[] = {
        {"null optional is absent", with(valid_payload(), "notes", nullptr), "notes", nullptr},
        {"missing optional is absent", valid_payload(), "notes", nullptr},
        {"empty text is a value", with(valid_payload(), "notes", ""), "notes", ""},
        {"text is not trimmed", with(valid_payload(), "name", "  Acme \n"), "name", "  Acme \n"},
        {"integer 2", with(valid_payload(), "count", 2), "count", 2},
        {"smallest i64", with(valid_payload(), "count", json::parse("-9223372036854775808")), "count",
         json::parse("-9223372036854775808")},
        {"port 65535", with(valid_payload(), "smtpPort", 65535), "port", 65535},
        {"port 0", with(valid_payload(), "smtpPort", 0), "port", 0},
        {"empty list", valid_payload(), "ids", json::array()},
        {"optional list absent", with(valid_payload(), "tags", nullptr), "tags", nullptr},
        {"optional list given", with(valid_payload(), "tags", json::array({"x"})), "tags",
         json::array({"x"})},
        {"unknown keys are ignored", with(valid_payload(), "extra", json::object()), "name", "Acme"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const answer = call(every_kind, c.payload);
        // The text must be known to be a success before it is parsed as a record. A failure here
        // ends the test, so later rows do not run.
        ASSERT_TRUE(answer.ok) << answer.text;
        // A record arrives as a string holding its JSON text.
        auto const outer = json::parse(answer.text);
        ASSERT_TRUE(outer.is_string());
        // The second parse opens the record inside the string; the first one only removed the
        // outer quoting.
        EXPECT_EQ(json::parse(outer.get<std::string>())[c.key], c.expected);
    }
}

namespace {
std::uint64_t count_things()
{
    return 42;
}
} // namespace

TEST(CommandBinder, RawBytesFailEveryPageArgumentButNotACommandWithoutOne)
{
    auto const answer = call(every_kind, std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_FALSE(answer.ok);
    // Bytes have no keys, so decoding stops at the first field, and the message differs from the
    // one for a missing key.
    EXPECT_EQ(answer.text,
              invalid("name", "command echo_every_kind expected a value for key name but the IPC call "
                              "used a bytes payload"));

    static constexpr auto no_args = command<&count_things>("count_things");
    // With no argument to decode, the payload's form does not matter: bytes and a JSON text both
    // lead to the same number.
    EXPECT_EQ(call(no_args, std::vector<std::uint8_t>{1}).text, "42");
    EXPECT_EQ(call(no_args, json("anything")).text, "42");
}

namespace {
Result<void> fails_with_quotes()
{
    // The quotes and the line break need escaping in JSON, which shows whether the message
    // survives the trip unchanged.
    return Error("it said \"no\"\non two lines");
}
Result<std::string> returns_array_text()
{
    // A text that is itself valid JSON: it has to arrive as a quoted string and not as a list of
    // two numbers.
    return std::string("[1,2]");
}
bool returns_true()
{
    return true;
}
} // namespace

TEST(CommandBinder, ResultKindsAndErrorsAreEncodedUnchanged)
{
    static constexpr auto failing = command<&fails_with_quotes>("failing");
    static constexpr auto text = command<&returns_array_text>("text");
    static constexpr auto flag = command<&returns_true>("flag");
    auto const failed = call(failing, json::object());
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(json::parse(failed.text), "it said \"no\"\non two lines");
    EXPECT_EQ(call(text, json::object()).text, "\"[1,2]\"");
    EXPECT_EQ(call(flag, json::object()).text, "true");
}
