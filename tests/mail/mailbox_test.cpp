/*
 * Tests how parse_mailbox splits text into a display name and an address, and which text it
 * refuses. Tables of input and expected result drive the first and last test; the middle one sends
 * names through quoted_string and back. Refusals are compared by their full message, so the order
 * in which the parser makes its checks is part of what is tested.
 */
#include "mail/mailbox.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanta::mail {
namespace {

TEST(MailboxParser, ReadsBareAndNamedMailboxes)
{
    // The name comes back without its outer quotes and backslashes, and brackets inside the quotes
    // do not start an address. Quotes around a local part stay, as they belong to the address.
    struct Case {
        std::string text;
        std::string name;
        std::string address;
    };
    Case const cases[] = {
        {"tickets@acme.test", "", "tickets@acme.test"},
        {"  tickets@acme.test  ", "", "tickets@acme.test"},
        {"Acme Security <sec@acme.test>", "Acme Security", "sec@acme.test"},
        // The From text is "{name} <{address}>", so a comma or a dot in the firm's name must pass.
        {"Acme, Inc. <sec@acme.test>", "Acme, Inc.", "sec@acme.test"},
        {"\"Lee, Ann \\\"A.\\\"\" <ann@acme.test>", "Lee, Ann \"A.\"", "ann@acme.test"},
        {"\"Acme <Ops>\" <ops@acme.test>", "Acme <Ops>", "ops@acme.test"},
        {"<bare@acme.test>", "", "bare@acme.test"},
        {"Jürgen Weiß <jw@acme.test>", "Jürgen Weiß", "jw@acme.test"},
        {"first.last+tag@sub.acme.test", "", "first.last+tag@sub.acme.test"},
        {"\"odd local\"@acme.test", "", "\"odd local\"@acme.test"},
        {"ops@[192.0.2.1]", "", "ops@[192.0.2.1]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_mailbox(c.text);
        // ASSERT stops the test here, because the lines below read a result that exists only on
        // success.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed->display_name, c.name);
        EXPECT_EQ(parsed->address, c.address);
    }
}

// A firm's name as typed comes back from its quoted form unchanged, whatever quotes, backslashes,
// commas or brackets it holds.
TEST(MailboxParser, AQuotedNameReadsBackAsTyped)
{
    // The empty name becomes a pair of quotes with nothing between them, which must parse as a
    // name and give an empty one.
    for (std::string const name : {"ACME \"Security\"", "Back\\slash \\\"", "A <b>, c", "\"", ""}) {
        SCOPED_TRACE(name);
        auto const parsed = parse_mailbox(quoted_string(name) + " <sec@acme.test>");
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed->display_name, name);
        EXPECT_EQ(parsed->address, "sec@acme.test");
    }
}

TEST(MailboxParser, RefusesWhatCouldBreakTheEnvelopeOrAHeader)
{
    // Spaces around an address are trimmed, but a tab or line break at its end is refused, so
    // control characters are checked before trimming. A list of two addresses fails on the first
    // '@': the text is split at the last one, which leaves the other in the local part. An
    // unclosed quote swallows the '<', hence the message that it is missing.
    struct Case {
        std::string text;
        std::string error;
    };
    // The text with a zero byte is given its length, 15, because a plain literal would end at that
    // byte and pass as a good address. The overlong address has 250 + 10 = 260 characters.
    Case const cases[] = {
        {"", "the address is empty"},
        {"   ", "the address is empty"},
        {"ann@acme.test\r\nBcc: eve@evil.test", "control characters are not allowed"},
        {"Ann\n <ann@acme.test>", "control characters are not allowed"},
        {std::string("ann@acme.test\0x", 15), "control characters are not allowed"},
        {"ann@acme.test\t", "control characters are not allowed"},
        {"ann.acme.test", "missing '@'"},
        {"Ann <ann.acme.test>", "missing '@'"},
        {"@acme.test", "empty local part"},
        {"ann@", "empty domain"},
        {"Ann <>", "the address is empty"},
        {"jürgen@acme.test", "non-ASCII characters are not supported in an address"},
        {"ann@acmé.test", "non-ASCII characters are not supported in an address"},
        {"ann smith@acme.test", "invalid character a space in the local part"},
        {"ann@acme.test, eve@evil.test", "invalid character '@' in the local part"},
        {"Ann <ann@acme.test", "missing '>' at the end of the address"},
        {"Ann ann@acme.test>", "missing '<' before the address"},
        {"Ann <eve@evil.test> <ann@acme.test>", "more than one pair of angle brackets"},
        {"\"Ann <ann@acme.test>", "missing '<' before the address"},
        {"\"Ann\" Lee <ann@acme.test>", "text after the quoted display name"},
        {"Ann \"A\" Lee <ann@acme.test>", "unexpected '\"' in the display name; quote the name"},
        {"ann..lee@acme.test", "misplaced '.' in the local part"},
        {"ann@acme.test.", "misplaced '.' in the domain"},
        {std::string(250, 'a') + "@acme.test", "the address is longer than 254 characters"},
        {"Bad \xff name <ann@acme.test>", "the display name is not valid UTF-8"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_mailbox(c.text);
        // If the text is accepted after all, the address that was read from it is printed.
        ASSERT_FALSE(parsed.ok()) << parsed->address;
        EXPECT_EQ(parsed.error().message, c.error);
    }
}

} // namespace
} // namespace orvanta::mail
