#pragma once

// PDF files read and joined page by page (with libqpdf), for a report printed in parts.

#include "core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <span>

namespace orvanta {

// The number of sheets (pages) of a PDF file. Fails when the file is not a PDF that can be read.
Result<std::size_t> pdf_sheet_count(std::filesystem::path const& pdf);

// Writes one PDF to `output` (an open, empty file): the document of parts[0] (its catalogue and
// information, so the producer and dates the browser wrote) with the sheets of the other parts after
// its own, in order. Every page's content is copied as it is, nothing decoded or compressed again.
Result<void> join_pdfs(std::span<std::filesystem::path const> parts, int output);

} // namespace orvanta
