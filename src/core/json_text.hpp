#pragma once

#include <string>

namespace orvanta {

// A record or list that a command body has already serialised to compact JSON text. It reaches the
// page as a string holding that text; nothing re-reads or re-formats it on the way.
struct JsonText {
    std::string text;
};

} // namespace orvanta
