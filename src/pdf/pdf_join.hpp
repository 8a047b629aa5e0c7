#pragma once

// PDF files read and joined page by page (with libqpdf), for a report printed in parts.

#include "core/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <stop_token>

namespace orvanta {

// The number of sheets (pages) of a PDF file. Fails when the file is not a PDF that can be read.
Result<std::size_t> pdf_sheet_count(std::filesystem::path const& pdf);

// Writes one PDF to `output` (an open, empty file): the document of parts[0] (its catalogue and
// information, so the producer and dates the browser wrote) with the sheets of the other parts after
// its own, in order. Every page's content is copied as it is, nothing decoded or compressed again.
// A request on `stop`, or `end` reached, ends the join within moments, between two pieces of the
// output or two sheets read ("the join was stopped"); what was written of the output is then no PDF.
Result<void>
join_pdfs(std::span<std::filesystem::path const> parts, int output, std::stop_token stop = {},
          std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max());

} // namespace orvanta
