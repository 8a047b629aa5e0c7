#include "pdf/pdf_join.hpp"

#include "core/os_error.hpp"

// Nothing here uses qpdf's old PointerHolder; its headers then leave it out.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>
#include <vector>

namespace orvanta {
namespace {

std::unique_ptr<QPDF> read_pdf(std::filesystem::path const& pdf)
{
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    document->processFile(pdf.c_str());
    return document;
}

Error unreadable(std::exception const& error)
{
    return Error("the browser's PDF could not be read", error.what());
}

} // namespace

Result<std::size_t> pdf_sheet_count(std::filesystem::path const& pdf)
{
    try {
        auto document = read_pdf(pdf);
        return QPDFPageDocumentHelper(*document).getAllPages().size();
    } catch (std::exception const& error) {
        return unreadable(error);
    }
}

Result<void> join_pdfs(std::span<std::filesystem::path const> parts, int output)
{
    if (parts.empty())
        return Error("no PDF to join");
    // Kept until the joined file is written: the added sheets are read from their own files then.
    std::vector<std::unique_ptr<QPDF>> documents;
    try {
        documents.push_back(read_pdf(parts.front()));
        QPDFPageDocumentHelper joined(*documents.front());
        for (auto const& part : parts.subspan(1)) {
            documents.push_back(read_pdf(part));
            for (auto& page : QPDFPageDocumentHelper(*documents.back()).getAllPages())
                joined.addPage(page, false);
        }
    } catch (std::exception const& error) {
        return unreadable(error);
    }

    int const copy = ::dup(output);
    std::FILE* file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (file == nullptr) {
        int const error = errno;
        if (copy >= 0)
            ::close(copy);
        return Error(os_error_text(error));
    }
    try {
        QPDFWriter writer(*documents.front());
        writer.setOutputFile("the joined PDF", file, false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.write();
    } catch (std::exception const& error) {
        std::fclose(file);
        return Error("the joined PDF could not be written", error.what());
    }
    int const flushed = std::fflush(file) == 0 ? 0 : errno;
    int const closed = std::fclose(file) == 0 ? 0 : errno;
    if (flushed != 0 || closed != 0)
        return Error(os_error_text(flushed != 0 ? flushed : closed));
    return {};
}

} // namespace orvanta
