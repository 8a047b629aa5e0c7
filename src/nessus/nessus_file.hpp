#pragma once

// Reading a .nessus file from disk: the size limit, the UTF-8 check and the streaming parse, in one
// pass over the file's bytes.

#include "core/file_io.hpp"
#include "core/result.hpp"
#include "nessus/nessus_parser.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace orvanta {

inline constexpr std::uint64_t nessus_file_size_limit = 524'288'000;
inline constexpr char const* nessus_invalid_utf8_text = "stream did not contain valid UTF-8";

// "File too large ({size} bytes). Maximum supported size is 524288000 bytes."
std::string nessus_file_too_large_text(std::uint64_t size);

class NessusFile {
public:
    // Never fails by itself: a file that cannot be opened, or is not a regular file, reports that when
    // it is read.
    static NessusFile open(std::filesystem::path const& path);

    NessusFile(NessusFile&& other) noexcept = default;
    NessusFile& operator=(NessusFile&&) = delete;
    NessusFile(NessusFile const&) = delete;

    // The size the file system reports, or 0 when it could not be asked.
    std::uint64_t size() const { return size_; }
    // Fails with the too-large text when the reported size is over the limit.
    Result<void> check_size() const;

    // Reads the whole file (never more than the limit plus one byte) and parses it as it arrives, its
    // records held to `budget` and told to `listener` as they are read (see NessusParser). Failures:
    // "Failed to read file: {}" (an unreadable file, or bytes that are not UTF-8), the too-large text when
    // the file grew past the limit, and the parser's own texts.
    Result<ParsedNessusScan> read_and_parse(std::size_t budget = nessus_parsed_size_budget,
                                            NessusRecordListener* listener = nullptr);

private:
    NessusFile(FileDescriptor file, std::string open_error, std::uint64_t size)
        : file_(std::move(file)), open_error_(std::move(open_error)), size_(size)
    {
    }

    FileDescriptor file_;
    std::string open_error_;
    std::uint64_t size_ = 0;
};

} // namespace orvanta
