#include "nessus/nessus_file.hpp"

#include "core/os_error.hpp"
#include "nessus/utf8_check.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
        return NessusFile(-1, "file name contained an unexpected NUL byte", 0);
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NessusFile(-1, os_error_text(errno), 0);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return NessusFile(fd, {}, reported_size(fd));
}

NessusFile::NessusFile(NessusFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), open_error_(std::move(other.open_error_)), size_(other.size_)
{
}

NessusFile::~NessusFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Result<void> NessusFile::check_size() const
{
    if (size_ > nessus_file_size_limit)
        return Error(nessus_file_too_large_text(size_));
    return {};
}

Result<ParsedNessusScan> NessusFile::read_and_parse(std::size_t budget)
{
    if (fd_ < 0)
        return read_error(open_error_);

    NessusParser parser(budget);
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
        ssize_t const got = ::read(fd_, buffer.data(), wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return read_error(os_error_text(errno));
        }
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
        if (total > nessus_file_size_limit)
            return Error(nessus_file_too_large_text(std::max(total, reported_size(fd_))));

        std::string_view const piece(buffer.data(), static_cast<std::size_t>(got));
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
