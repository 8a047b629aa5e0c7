#include "nessus/nessus_file.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

constexpr std::size_t first_read_size = std::size_t{1} << 20;
// A piece that ends inside one token is parsed again from that token's start with the next piece, so
// the pieces grow while the parser reports nothing; this keeps a file made of one huge token from
// costing time in the square of its size.
constexpr std::size_t largest_read_size = std::size_t{64} << 20;

Error read_error(std::string const& reason)
{
    return Error("Failed to read file: " + reason);
}

std::uint64_t reported_size(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

} // namespace

std::string nessus_file_too_large_text(std::uint64_t size)
{
    return "File too large (" + std::to_string(size) + " bytes). Maximum supported size is " +
           std::to_string(nessus_file_size_limit) + " bytes.";
}

NessusFile NessusFile::open(std::filesystem::path const& path)
{
    // The system call would stop at a NUL and open some other file.
    if (path.native().find('\0') != std::string::npos)
        return NessusFile({}, "file name contained an unexpected NUL byte", 0);
    // Only a regular file: a named pipe would hold the window until something wrote to it.
    auto file = open_regular_file(path);
    if (!file)
        return NessusFile({}, file.error().message, 0);
    (void)::posix_fadvise(file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::uint64_t const size = reported_size(file->get());
    return NessusFile(std::move(file).value(), {}, size);
}

Result<void> NessusFile::check_size() const
{
    if (size_ > nessus_file_size_limit)
        return Error(nessus_file_too_large_text(size_));
    return {};
}

Result<ParsedNessusScan> NessusFile::read_and_parse(std::size_t budget, NessusRecordListener* listener)
{
    if (!file_.is_open())
        return read_error(open_error_);

    NessusParser parser(budget, listener);
    Utf8Checker utf8;
    std::vector<char> buffer;
    std::size_t read_size = first_read_size;
    std::uint64_t total = 0;
    for (;;) {
        // Never more than one byte past the limit, whatever the file system said before.
        std::uint64_t const allowed = nessus_file_size_limit + 1 - total;
        std::size_t const wanted = static_cast<std::size_t>(std::min<std::uint64_t>(read_size, allowed));
        if (buffer.size() < wanted)
            buffer.resize(wanted);
        auto const got = read_some(file_.get(), std::span<char>(buffer.data(), wanted));
        if (!got)
            return read_error(got.error().message);
        if (*got == 0)
            break;
        total += *got;
        if (total > nessus_file_size_limit)
            return Error(nessus_file_too_large_text(std::max(total, reported_size(file_.get()))));

        std::string_view const piece(buffer.data(), *got);
        if (!utf8.feed(piece))
            return read_error(nessus_invalid_utf8_text);
        // Once the document has failed, the rest is still read: a file that is not UTF-8 is refused
        // as unreadable wherever its bad bytes are.
        if (!parser.failed()) {
            std::uint64_t const events_before = parser.events();
            parser.feed(piece);
            read_size = parser.events() == events_before ? std::min(read_size * 2, largest_read_size)
                                                         : first_read_size;
        }
    }
    if (!utf8.finish())
        return read_error(nessus_invalid_utf8_text);
    return parser.finish();
}

} // namespace orvanta
