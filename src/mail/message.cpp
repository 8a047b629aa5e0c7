/*
 * Builds a complete mail message as one string: folded headers, then a plain and an HTML part,
 * both in base64. Names and subjects stay readable where they are plain ASCII and fit the line
 * limit; otherwise they become encoded-words, which can be folded between words. Date, message id
 * and boundary come from a stamp made beforehand, so building reads neither clock nor random
 * source, and the same message and stamp give the same bytes.
 */
#include "mail/message.hpp"

#include "core/random.hpp"
#include "core/utf8.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

namespace orvanta::mail {

namespace {

// Characters in a header line, not counting its CRLF.
constexpr std::size_t max_line = 78;
// 42 bytes give 56 base64 characters: "=?utf-8?B?" + 56 + "?=" is 68 long, which fits after
// "Subject: " on one line.
constexpr std::size_t max_word_bytes = 42;
// A multiple of four, so each full line holds whole base64 groups: 76 characters carry 57 bytes.
constexpr std::size_t body_line = 76;

std::string base64(std::string_view bytes)
{
    // The length sodium reports includes a terminating NUL: 3 bytes need 5 places, and 4
    // characters remain once it is removed. Empty input gives an empty string.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back(); // the terminating NUL
    return out;
}

bool is_printable_ascii(std::string_view text)
{
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            return false;
    }
    return true;
}

// Text that a reader takes literally in a header: printable ASCII with nothing that looks like the
// start of an encoded-word.
bool is_literal_header_text(std::string_view text)
{
    return is_printable_ascii(text) && text.find("=?") == std::string_view::npos;
}

// Needed because fold_header can only break at spaces and lets a longer word run past the limit.
bool fits(std::string const& folded)
{
    std::size_t start = 0;
    while (true) {
        auto const end = folded.find("\r\n", start);
        auto const length = (end == std::string::npos ? folded.size() : end) - start;
        if (length > max_line)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 2;
    }
}

// A CR, an LF or a CRLF pair, and every other control character, become one space: a header stays
// one field whatever the page sent.
std::string without_controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        // `byte` still holds the CR after the step over the LF, so the pair yields one space.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out += byte < 0x20 || byte == 0x7f ? ' ' : text[i];
    }
    return out;
}

std::string mailbox_header(char const* name, Mailbox const& mailbox)
{
    if (mailbox.display_name.empty())
        return fold_header(name, mailbox.address);
    // The leading space gives fold_header a place to put the address on a line of its own.
    std::string const address = " <" + mailbox.address + ">";
    if (is_literal_header_text(mailbox.display_name)) {
        auto folded = fold_header(name, quoted_string(mailbox.display_name) + address);
        // A long name without spaces cannot be folded as quoted text; encoded-words split it every
        // 42 bytes at most, so it takes that way instead.
        if (fits(folded))
            return folded;
    }
    return fold_header(name, encode_words(mailbox.display_name) + address);
}

std::string subject_header(std::string_view subject)
{
    // Done before the choice below, so a subject whose only odd characters are line breaks can
    // still go out as readable text.
    auto const text = without_controls(subject);
    if (is_literal_header_text(text)) {
        auto folded = fold_header("Subject", text);
        if (fits(folded))
            return folded;
    }
    return fold_header("Subject", encode_words(text));
}

// A text part's canonical form (RFC 2045): every line ends in CRLF, whatever the page's own line ends
// were (a bare LF or a bare CR).
std::string with_crlf_line_ends(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            // Steps over the LF of a CRLF pair, which would otherwise add a second line end.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each part ends in CRLF, even with an empty body, so the next delimiter starts on its own line. A
// delimiter begins with "--", and '-' is not in this base64 alphabet, so body text cannot be
// mistaken for one.
void append_part(std::string& out, std::string const& boundary, char const* type, std::string_view body)
{
    out += "--" + boundary + "\r\n";
    out += "Content-Type: ";
    out += type;
    out += "; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // Line ends are converted before encoding because the reader sees the decoded bytes. The
    // breaks added below only wrap the base64 and vanish on decoding.
    auto const encoded = base64(with_crlf_line_ends(body));
    for (std::size_t i = 0; i < encoded.size(); i += body_line)
        out += encoded.substr(i, body_line) + "\r\n";
}

} // namespace

std::string format_rfc5322_date(std::chrono::system_clock::time_point when)
{
    // Fixed English names, as the mail format demands; strftime would follow the locale. The epoch
    // gives "Thu, 01 Jan 1970 00:00:00 +0000".
    static constexpr std::array<char const*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<char const*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t const seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string fold_header(std::string_view name, std::string_view value)
{
    std::string const line = std::string(name) + ": " + std::string(value);
    std::string out;
    std::size_t start = 0; // where the current output line begins in `line`
    // Index of the value's first character, 9 for "Subject". Folds must lie beyond it, so the
    // space after the colon is never used and the first line is not left with a bare name.
    std::size_t const first = name.size() + 2;
    while (line.size() - start > max_line) {
        // The last space, within the limit, that has a non-space after it: folding there leaves no
        // line of white space only, and unfolding gives back the exact text.
        std::size_t fold = std::string::npos;
        // Starts after `start`, where a continuation line has the space it was folded at; choosing
        // that one again would never advance. A fold at distance 78 is allowed, as it leaves
        // exactly 78 characters on the line.
        for (std::size_t i = start + 1; i < line.size() && i - start <= max_line; ++i) {
            if (i > first && line[i] == ' ' && i + 1 < line.size() && line[i + 1] != ' ')
                fold = i;
        }
        if (fold == std::string::npos) {
            // A word longer than a line: fold at the first chance after it.
            for (std::size_t i = start + max_line; i < line.size(); ++i) {
                if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] != ' ') {
                    fold = i;
                    break;
                }
            }
            // No space is left to fold at, so the rest goes out as one long line.
            if (fold == std::string::npos)
                break;
        }
        out.append(line, start, fold - start);
        out += "\r\n";
        // The space stays and opens the next line, which is what marks it as a continuation.
        start = fold;
    }
    out.append(line, start);
    return out;
}

// Each word must decode on its own, so it ends between code points: after 41 ASCII bytes a
// two-byte character would make 43, and the word closes at 41. One code point takes at most four
// bytes, so each round takes at least one and the loop ends. Empty text gives an empty string.
std::string encode_words(std::string_view utf8)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t end = pos;
        while (end < utf8.size()) {
            std::size_t next = end;
            next_code_point(utf8, next);
            if (next - pos > max_word_bytes)
                break;
            end = next;
        }
        // Readers drop white space between neighbouring encoded-words, so this space adds nothing
        // to the text, yet it gives fold_header a place to break.
        if (!out.empty())
            out += ' ';
        out += "=?utf-8?B?" + base64(utf8.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

MessageStamp fresh_message_stamp()
{
    // Sixteen random bytes become 32 hex digits, so the boundary is 34 characters long with its
    // prefix.
    std::array<std::uint8_t, 16> random{};
    fill_os_random(random);
    std::string boundary = "=_";
    static constexpr char hex[] = "0123456789abcdef";
    for (auto byte : random) {
        boundary += hex[byte >> 4];
        boundary += hex[byte & 0xf];
    }
    return {std::chrono::system_clock::now(), new_uuid_v4(), std::move(boundary)};
}

// Text is checked as UTF-8 because the headers and parts label it so. Addresses are copied into
// the headers as they are, so they must already have passed parse_mailbox.
Result<std::string> build_message(MailMessage const& message, MessageStamp const& stamp)
{
    if (!is_valid_utf8(message.subject))
        return Error("The email subject is not valid UTF-8");
    if (!is_valid_utf8(message.from.display_name) || !is_valid_utf8(message.to.display_name))
        return Error("The sender or recipient name is not valid UTF-8");
    if (!is_valid_utf8(message.plain_body) || !is_valid_utf8(message.html_body))
        return Error("The email body is not valid UTF-8");

    auto const& from = message.from.address;
    // The sender's domain completes the message id.
    std::string const domain = from.substr(from.rfind('@') + 1);
    std::string out;
    out += fold_header("Date", format_rfc5322_date(stamp.date)) + "\r\n";
    out += mailbox_header("From", message.from) + "\r\n";
    out += mailbox_header("To", message.to) + "\r\n";
    out += subject_header(message.subject) + "\r\n";
    out += fold_header("Message-ID", "<" + stamp.message_id_local + "@" + domain + ">") + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    // The quotes are required, since '=' may not stand in a bare parameter value. With a
    // 34-character boundary the line would be 82 long, so it folds before "boundary".
    out += fold_header("Content-Type", "multipart/alternative; boundary=\"" + stamp.boundary + "\"") + "\r\n";
    out += "\r\n";
    // Plain text first: in multipart/alternative the later part is the preferred one, so readers
    // that can show HTML pick that.
    append_part(out, stamp.boundary, "text/plain", message.plain_body);
    append_part(out, stamp.boundary, "text/html", message.html_body);
    // The trailing "--" marks the end of the last part.
    out += "--" + stamp.boundary + "--\r\n";
    return out;
}

} // namespace orvanta::mail
