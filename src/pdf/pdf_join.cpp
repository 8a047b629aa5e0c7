#include "pdf/pdf_join.hpp"

#include "core/file_io.hpp"

// Nothing here uses qpdf's old PointerHolder; its headers then leave it out.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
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

// The writer's output, gathered in large pieces and written to a descriptor. The first write that
// fails is kept with the system's own words (a full disk is "No space left on device") and stops the
// writer.
class DescriptorPipeline final : public Pipeline {
public:
    explicit DescriptorPipeline(int fd) : Pipeline("the joined PDF", nullptr), fd_(fd) {}

    void write(unsigned char const* data, size_t len) override
    {
        buffer_.append(reinterpret_cast<char const*>(data), len);
        if (buffer_.size() >= piece_size)
            flush();
    }
    void finish() override { flush(); }

    std::optional<Error> const& failure() const { return failure_; }

private:
    static constexpr std::size_t piece_size = 1 << 20;

    void flush()
    {
        if (buffer_.empty())
            return;
        auto written = write_all(fd_, buffer_);
        buffer_.clear();
        if (!written) {
            failure_ = written.error();
            throw std::runtime_error(failure_->message);
        }
    }

    int fd_;
    std::string buffer_;
    std::optional<Error> failure_;
};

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

    DescriptorPipeline sink(output);
    try {
        QPDFWriter writer(*documents.front());
        writer.setOutputPipeline(&sink);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.write();
    } catch (std::exception const& error) {
        if (sink.failure())
            return with_context("the joined PDF could not be written: ", *sink.failure());
        return Error("the joined PDF could not be written", error.what());
    }
    return {};
}

} // namespace orvanta
