#pragma once

// The MIME text of one notification e-mail: headers, then a multipart/alternative body with the
// plain-text part first and the HTML part second, both UTF-8 in base64, every line ended by CRLF.
// Header text never carries a raw CR or LF, and anything outside printable ASCII is written as RFC 2047
// encoded-words, so no text from the page can add a header or a recipient.

#include "core/result.hpp"
#include "mail/mailbox.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace orvanta::mail {

struct MailMessage {
    Mailbox from;
    Mailbox to;
    std::string subject;
    std::string plain_body;
    std::string html_body;
};

// What the builder takes from the clock and the random source; tests fix it.
struct MessageStamp {
    std::chrono::system_clock::time_point date;
    std::string message_id_local; // before the "@" of the Message-ID
    std::string boundary;
};

// Now, a new UUID and a boundary starting with "=_", which neither base64 nor a header can contain.
MessageStamp fresh_message_stamp();

// Refuses subject, name or body text that is not valid UTF-8.
Result<std::string> build_message(MailMessage const& message, MessageStamp const& stamp);

// "Sat, 01 Mar 2025 08:15:02 +0000": the RFC 5322 date in UTC, English names whatever the locale.
std::string format_rfc5322_date(std::chrono::system_clock::time_point when);

// One header field, "Name: value", folded at spaces into lines of at most 78 characters where the
// value allows it; continuation lines start with a space, lines are joined by CRLF, no final CRLF.
std::string fold_header(std::string_view name, std::string_view value);

// The text as RFC 2047 "B" encoded-words in UTF-8, split between characters and separated by single
// spaces, each word short enough to share a line with a header's name.
std::string encode_words(std::string_view utf8);

} // namespace orvanta::mail
