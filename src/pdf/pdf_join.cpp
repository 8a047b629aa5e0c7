#include "pdf/pdf_join.hpp"

#include "core/file_io.hpp"

// Nothing here uses qpdf's old PointerHolder; its headers then leave it out.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

constexpr char const* join_stopped_text = "the join was stopped";

// Whether the join is to end now: asked to stop, or out of time.
class JoinEnd {
public:
    JoinEnd(std::stop_token stop, std::chrono::steady_clock::time_point end)
        : stop_(std::move(stop)), end_(end)
    {
    }
    bool reached() const { return stop_.stop_requested() || std::chrono::steady_clock::now() >= end_; }
    // Ends the join from inside qpdf's work, by the exception that unwinds it.
    void check() const
    {
        if (reached())
            throw std::runtime_error(join_stopped_text);
    }

private:
    std::stop_token stop_;
    std::chrono::steady_clock::time_point end_;
};

// The writer's output, gathered in large pieces and written to a descriptor. The first write that
// fails is kept with the system's own words (a full disk is "No space left on device") and stops the
// writer, as does the end of the join, looked at before every piece the writer hands over.
class DescriptorPipeline final : public Pipeline {
public:
    DescriptorPipeline(int fd, JoinEnd const& end) : Pipeline("the joined PDF", nullptr), fd_(fd), end_(end)
    {
    }

    void write(unsigned char const* data, size_t len) override
    {
        end_.check();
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
    JoinEnd const& end_;
    std::string buffer_;
    std::optional<Error> failure_;
};

// One thread that takes apart what stopped joins read, in the order they stopped, started with the first
// and waited for when the program ends (before qpdf's own static data goes). Should no thread be had,
// the documents are taken apart by the join that stopped.
class SetAside {
public:
    SetAside() = default;
    SetAside(SetAside const&) = delete;
    SetAside& operator=(SetAside const&) = delete;
    ~SetAside()
    {
        {
            std::lock_guard const guard(mutex_);
            ending_ = true;
        }
        waiting_.notify_one();
        if (worker_.joinable())
            worker_.join();
    }

    void take(std::vector<std::unique_ptr<QPDF>> documents)
    {
        std::unique_lock guard(mutex_);
        if (!worker_.joinable()) {
            try {
                worker_ = std::thread([this] { work(); });
            } catch (std::system_error const&) {
                guard.unlock();
                documents.clear();
                return;
            }
        }
        queue_.push_back(std::move(documents));
        guard.unlock();
        waiting_.notify_one();
    }

private:
    void work()
    {
        std::unique_lock guard(mutex_);
        for (;;) {
            waiting_.wait(guard, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            auto documents = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            documents.clear();
            guard.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<std::vector<std::unique_ptr<QPDF>>> queue_;
    bool ending_ = false;
    std::thread worker_;
};

void set_aside(std::vector<std::unique_ptr<QPDF>> documents)
{
    static SetAside threads;
    threads.take(std::move(documents));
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

Result<void> join_pdfs(std::span<std::filesystem::path const> parts, int output, std::stop_token stop,
                       std::chrono::steady_clock::time_point end)
{
    if (parts.empty())
        return Error("no PDF to join");
    JoinEnd const join_end(std::move(stop), end);
    // Kept until the joined file is written: the added sheets are read from their own files then.
    std::vector<std::unique_ptr<QPDF>> documents;
    // Taking apart what qpdf read of large parts takes seconds; a join that was ended answers first and
    // leaves that to a thread of its own.
    auto const stopped = [&documents] {
        set_aside(std::move(documents));
        return Error(join_stopped_text);
    };
    try {
        documents.push_back(read_pdf(parts.front()));
        QPDFPageDocumentHelper joined(*documents.front());
        for (auto const& part : parts.subspan(1)) {
            join_end.check();
            documents.push_back(read_pdf(part));
            for (auto& page : QPDFPageDocumentHelper(*documents.back()).getAllPages()) {
                join_end.check();
                joined.addPage(page, false);
            }
        }
    } catch (std::exception const& error) {
        if (join_end.reached())
            return stopped();
        return unreadable(error);
    }

    DescriptorPipeline sink(output, join_end);
    try {
        QPDFWriter writer(*documents.front());
        writer.setOutputPipeline(&sink);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.write();
    } catch (std::exception const& error) {
        if (join_end.reached())
            return stopped();
        if (sink.failure())
            return with_context("the joined PDF could not be written: ", *sink.failure());
        return Error("the joined PDF could not be written", error.what());
    }
    return {};
}

} // namespace orvanta
