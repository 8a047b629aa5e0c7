/*
 * Checks the bytes of the messages that build_message produces, first as one complete text and
 * then piece by piece for harder input. The later tests read a message back with the small parser
 * below: parse separates headers from body, decode_words restores the readable text of a header,
 * and decode_base64 that of a part. The date, identifier and boundary come from the fixed stamp,
 * so the output can be compared exactly. The helpers report bad input as test failures and expect
 * the layout that the builder writes; they are not general mail parsers.
 */
#include "mail/message.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <string>
#include <vector>

namespace orvanta::mail {
namespace {

// 2025-03-01T08:15:02Z, a Saturday.
MessageStamp const stamp{std::chrono::sys_seconds{std::chrono::seconds{1740816902}},
                         "0b7f6f0e-4a4b-4c1e-9d55-3d0c8f1f2a10", "=_0123456789abcdef0123456789abcdef"};

// A valid message, made anew on each call; the tests change only the fields they are about.
MailMessage sample()
{
    return {{"Acme Security", "sec@acme.test"},
            {"", "tickets@client.test"},
            "Finding: TLS 1.0 enabled",
            "Plain text\r\nsecond line",
            "<p>HTML</p>"};
}

std::string decode_base64(std::string const& text)
{
    // Base64 turns three bytes into four characters, so a buffer as long as the text is large
    // enough. It is shortened to the real length below.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    // The line breaks are listed as characters to skip. Without a pointer for the end position,
    // libsodium reports an error if any other text is left over.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        ADD_FAILURE() << "not base64: " << text;
    out.resize(length);
    return out;
}

// The readable text of a header value: unfolded, encoded-words decoded, the white space between two
// adjacent encoded-words dropped (RFC 2047 section 6.2).
std::string decode_words(std::string value)
{
    std::string unfolded;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Removes only the CRLF of a fold and keeps the space that starts the next line, because
        // that space is part of the value.
        if (value.compare(i, 2, "\r\n") == 0)
            ++i;
        else
            unfolded += value[i];
    }
    std::string out;
    std::size_t pos = 0;
    bool after_word = false;
    while (pos < unfolded.size()) {
        auto const start = unfolded.find("=?utf-8?B?", pos);
        auto const gap = unfolded.substr(pos, start == std::string::npos ? std::string::npos : start - pos);
        if (start == std::string::npos || !(after_word && gap.find_first_not_of(' ') == std::string::npos))
            out += gap;
        if (start == std::string::npos)
            break;
        // The marker =?utf-8?B? has 10 characters, so the payload starts at start + 10. For
        // =?utf-8?B?SGk=?= it is SGk=, which decodes to Hi.
        auto const end = unfolded.find("?=", start + 10);
        out += decode_base64(unfolded.substr(start + 10, end - start - 10));
        pos = end + 2;
        after_word = true;
    }
    return out;
}

// A multimap keeps a header that occurs twice, which a plain map would hide. It also lists the
// names in sorted order, whatever their order in the message.
struct Parsed {
    std::vector<std::string> header_lines;           // physical lines, folded ones included
    std::multimap<std::string, std::string> headers; // name -> value with its folds
    std::string body;
};

Parsed parse(std::string const& text)
{
    Parsed parsed;
    auto const split = text.find("\r\n\r\n");
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that has to return one.
    EXPECT_NE(split, std::string::npos);
    // The two extra bytes keep the CRLF of the last header line, so the loop finds an end for
    // every line.
    std::string const head = text.substr(0, split + 2);
    parsed.body = text.substr(split + 4);
    std::size_t pos = 0;
    auto last = parsed.headers.end();
    while (pos < head.size()) {
        auto const end = head.find("\r\n", pos);
        auto const line = head.substr(pos, end - pos);
        parsed.header_lines.push_back(line);
        // A line that starts with a space continues the header before it. The line break is put
        // back into the value, so the folds stay visible until decode_words removes them.
        if (line.front() == ' ') {
            EXPECT_NE(last, parsed.headers.end()) << line;
            last->second += "\r\n" + line;
        } else {
            auto const colon = line.find(": ");
            EXPECT_NE(colon, std::string::npos) << line;
            last = parsed.headers.emplace(line.substr(0, colon), line.substr(colon + 2));
        }
        pos = end + 2;
    }
    return parsed;
}

// Expects the header exactly once. A missing one gives an empty string, so the caller can carry on
// and fail on its own comparison.
std::string header(Parsed const& parsed, std::string const& name)
{
    EXPECT_EQ(parsed.headers.count(name), 1u) << name;
    auto const it = parsed.headers.find(name);
    return it == parsed.headers.end() ? std::string() : it->second;
}

// Looks from both sides: each LF must follow a CR, and each CR must be followed by an LF. A failed
// ASSERT leaves only this function, not the test that called it.
void expect_crlf_only(std::string const& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
        }
    }
}

TEST(MessageBuilder, WritesTheWholeMessage)
{
    auto const built = build_message(sample(), stamp);
    ASSERT_TRUE(built.ok()) << built.error().message;
    // The Message-ID takes its domain from the sender's address. The sender's name is quoted,
    // while the recipient has no name and is written as a bare address.
    EXPECT_EQ(*built, "Date: Sat, 01 Mar 2025 08:15:02 +0000\r\n"
                      "From: \"Acme Security\" <sec@acme.test>\r\n"
                      "To: tickets@client.test\r\n"
                      "Subject: Finding: TLS 1.0 enabled\r\n"
                      "Message-ID: <0b7f6f0e-4a4b-4c1e-9d55-3d0c8f1f2a10@acme.test>\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: multipart/alternative;\r\n"
                      " boundary=\"=_0123456789abcdef0123456789abcdef\"\r\n"
                      "\r\n"
                      "--=_0123456789abcdef0123456789abcdef\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "\r\n"
                      "UGxhaW4gdGV4dA0Kc2Vjb25kIGxpbmU=\r\n"
                      "--=_0123456789abcdef0123456789abcdef\r\n"
                      "Content-Type: text/html; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "\r\n"
                      "PHA+SFRNTDwvcD4=\r\n"
                      "--=_0123456789abcdef0123456789abcdef--\r\n");
}

TEST(MessageBuilder, KeepsHeadersSafeAndReadable)
{
    struct Case {
        char const* what;
        Mailbox from;
        std::string subject;
        std::string from_value;    // the From header as a reader decodes it
        std::string subject_value; // the Subject header as a reader decodes it
    };
    // At 90 characters this is longer than the 78 allowed for a header line, so the subject has to
    // be folded or encoded.
    std::string const long_ascii =
        "Critical: Apache HTTP Server 2.4.x < 2.4.58 multiple vulnerabilities found on twelve hosts";
    std::string const long_utf8 = "Schwachstelle: veraltete Verschlüsselung (TLS 1.0) auf äußeren Systemen — "
                                  "bitte prüfen 🔒 und schließen";
    // A CRLF pair, a lone LF and a lone CR each become one space, so the text behind them cannot
    // start a header. The 120 letters offer no space to fold at. A subject that looks like an
    // encoded-word must itself be encoded, or a reader would show Hi in place of what was typed.
    Case const cases[] = {
        {"CR/LF in the subject",
         {"", "a@acme.test"},
         "Hi\r\nBcc: eve@evil.test\nX: y\rZ",
         "a@acme.test",
         "Hi Bcc: eve@evil.test X: y Z"},
        {"non-ASCII subject",
         {"", "a@acme.test"},
         "Schwachstelle gefunden: Ümlaut",
         "a@acme.test",
         "Schwachstelle gefunden: Ümlaut"},
        {"long ASCII subject", {"", "a@acme.test"}, long_ascii, "a@acme.test", long_ascii},
        {"long UTF-8 subject", {"", "a@acme.test"}, long_utf8, "a@acme.test", long_utf8},
        {"unbroken long subject",
         {"", "a@acme.test"},
         std::string(120, 'x'),
         "a@acme.test",
         std::string(120, 'x')},
        {"text like an encoded-word",
         {"", "a@acme.test"},
         "=?utf-8?B?SGk=?=",
         "a@acme.test",
         "=?utf-8?B?SGk=?="},
        {"comma and dot in the name",
         {"Acme, Inc.", "a@acme.test"},
         "s",
         "\"Acme, Inc.\" <a@acme.test>",
         "s"},
        {"quote and backslash in the name",
         {"Ann \"A\" \\ Lee", "a@acme.test"},
         "s",
         "\"Ann \\\"A\\\" \\\\ Lee\" <a@acme.test>",
         "s"},
        {"non-ASCII name", {"Jürgen Weiß", "a@acme.test"}, "s", "Jürgen Weiß <a@acme.test>", "s"},
        {"long non-ASCII name", {long_utf8, "a@acme.test"}, "s", long_utf8 + " <a@acme.test>", "s"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = sample();
        message.from = c.from;
        message.subject = c.subject;
        auto const built = build_message(message, stamp);
        ASSERT_TRUE(built.ok()) << built.error().message;
        expect_crlf_only(*built);
        auto const parsed = parse(*built);
        std::vector<std::string> names;
        for (auto const& [name, value] : parsed.headers)
            names.push_back(name);
        // The whole list is compared, so one header too many, such as Bcc, fails as surely as a
        // missing one. The order is that of the multimap: capitals sort before small letters,
        // which puts MIME-Version ahead of Message-ID.
        EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Date", "From", "MIME-Version",
                                                   "Message-ID", "Subject", "To"}));
        for (auto const& line : parsed.header_lines) {
            for (char ch : line)
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "raw byte in header line: " << line;
            // 78 is the line length that RFC 5322 recommends, not counting the CRLF.
            EXPECT_LE(line.size(), 78u) << line;
        }
        auto const from = header(parsed, "From");
        // A name that needs no encoding is compared as written, with its quotes and backslashes.
        // decode_words is used only if the header holds an encoded-word.
        EXPECT_EQ(from.find("=?") == std::string::npos ? from : decode_words(from), c.from_value);
        EXPECT_EQ(decode_words(header(parsed, "Subject")), c.subject_value);
        EXPECT_EQ(header(parsed, "To"), "tickets@client.test");
    }
}

TEST(MessageBuilder, CarriesBothBodiesWhateverTheyHold)
{
    std::string const long_line(500, 'y');
    // The last two members default to the bodies given before them, so a case states the sent form
    // only where line ends change. LF, CRLF and a lone CR each become one CRLF, and two breaks in
    // a row stay two.
    struct Case {
        char const* what;
        std::string plain;
        std::string html;
        std::string plain_sent = plain; // the canonical form, CRLF line ends
        std::string html_sent = html;
    };
    Case const cases[] = {
        {"empty HTML part", "Only plain text", ""},
        {"empty plain part", "", "<p>Only HTML</p>"},
        {"lines that look like MIME", "--=_0123456789abcdef0123456789abcdef\r\n.\r\n",
         "<b>\u00e9t\u00e9</b>"},
        {"long line and UTF-8", long_line, "Gr\u00fc\u00dfe \U0001F512"},
        {"the page's own line ends", "one\ntwo\r\nthree\rfour\n\n", "<pre>a\nb</pre>\n",
         "one\r\ntwo\r\nthree\r\nfour\r\n\r\n", "<pre>a\r\nb</pre>\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = sample();
        message.plain_body = c.plain;
        message.html_body = c.html;
        auto const built = build_message(message, stamp);
        ASSERT_TRUE(built.ok()) << built.error().message;
        expect_crlf_only(*built);
        auto const body = parse(*built).body;
        // One plain body contains this very text. Base64 uses neither '-' nor '_', so the encoded
        // body cannot be taken for a delimiter.
        std::string const delimiter = "--" + stamp.boundary;
        std::vector<std::string> pieces;
        // Collects the text in front of each delimiter. What follows the last one is not a piece;
        // it is checked separately as the end of the body.
        for (std::size_t pos = 0;;) {
            auto const next = body.find(delimiter, pos);
            if (next == std::string::npos)
                break;
            pieces.push_back(body.substr(pos, next - pos));
            pos = next + delimiter.size();
        }
        ASSERT_EQ(pieces.size(), 3u); // preamble, plain, html; then the closing delimiter
        EXPECT_EQ(pieces[0], "");
        EXPECT_TRUE(body.ends_with(delimiter + "--\r\n"));
        std::string const expected_types[] = {"text/plain", "text/html"};
        std::string const expected_bodies[] = {c.plain_sent, c.html_sent};
        for (int i = 0; i < 2; ++i) {
            // Piece 0 is the empty text before the first delimiter, so the parts start at 1.
            auto const& part = pieces[static_cast<std::size_t>(i) + 1];
            auto const head_end = part.find("\r\n\r\n");
            ASSERT_NE(head_end, std::string::npos);
            // The piece begins right after the delimiter, so the CRLF that ends the delimiter's
            // line comes first.
            EXPECT_EQ(part.substr(0, head_end), "\r\nContent-Type: " + expected_types[i] +
                                                    "; charset=utf-8\r\nContent-Transfer-Encoding: base64");
            auto const content = part.substr(head_end + 4);
            for (std::size_t pos = 0; pos < content.size();) {
                auto const end = content.find("\r\n", pos);
                // MIME allows 76 characters in a line of base64. The 500 letters encode to 668
                // characters and so need nine lines.
                EXPECT_LE(end - pos, 76u);
                pos = end + 2;
            }
            EXPECT_EQ(decode_base64(content), expected_bodies[i]);
        }
    }
}

TEST(MessageBuilder, RefusesTextThatIsNotUtf8)
{
    auto message = sample();
    // In UTF-8 the byte 0xE9 starts a character of three bytes, but the text ends here. The other
    // fields of the sample are valid, so the refusal can come only from this body.
    message.html_body = "caf\xe9";
    auto const built = build_message(message, stamp);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().message, "The email body is not valid UTF-8");
}

} // namespace
} // namespace orvanta::mail
