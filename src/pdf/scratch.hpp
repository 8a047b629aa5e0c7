#pragma once

// Files and folders of the program's own in the system's temporary folder ($TMPDIR, else /tmp), each
// removed when its owner goes away, on every way out of the caller.

#include "core/file_io.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <string_view>

namespace orvanta {

class ScratchFile {
public:
    // prefix + six random characters + suffix, created exclusively and owner-only (0600), so nobody else
    // has it open or can read what is written to it. The error is the system's text.
    static Result<ScratchFile> create(std::string_view prefix, std::string_view suffix);

    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&&) = delete;
    ScratchFile(ScratchFile const&) = delete;
    ScratchFile& operator=(ScratchFile const&) = delete;
    ~ScratchFile(); // a failed removal is ignored

    std::filesystem::path const& path() const { return path_; }
    // The whole content, written through the descriptor held since creation, which is then closed.
    Result<void> write(std::string_view bytes);

private:
    ScratchFile(std::filesystem::path path, FileDescriptor file);

    std::filesystem::path path_;
    FileDescriptor file_;
};

class ScratchFolder {
public:
    // prefix + six random characters, created owner-only (0700).
    static Result<ScratchFolder> create(std::string_view prefix);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ~ScratchFolder(); // removed with everything in it; failures are ignored

    std::filesystem::path const& path() const { return path_; }

private:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

} // namespace orvanta
