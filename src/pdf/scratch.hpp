#pragma once

// Folders of the program's own for the work of an export (the report's copy, the browser's profile, the
// parts of a print), each removed when its owner goes away, on every way out of the caller, and removed
// by the next process that looks should its owner have ended without removing it (killed, or crashed).

#include "core/file_io.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string_view>

namespace orvanta {

class ScratchFolder {
public:
    // prefix ("orvanta-…-") + six random characters, created owner-only (0700) in the system's temporary
    // folder ($TMPDIR, else /tmp). Where that folder's path would make the new folder's longer than
    // `longest_path` characters, the user's runtime folder ($XDG_RUNTIME_DIR, when it is the user's own
    // and closed to others) or else /tmp is taken instead, whichever fits first. The folder holds a lock
    // that this process keeps while the folder lives, by which remove_ended_scratch_folders tells it from
    // one whose owner is gone. Where a folder's file system refuses locks, the next folder that fits is
    // tried; where none takes one, the first is held by its maker's id alone (written in the file that
    // stands in for the lock). The error is the system's text.
    static Result<ScratchFolder> create(std::string_view prefix,
                                        std::size_t longest_path = std::numeric_limits<std::size_t>::max());

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ~ScratchFolder(); // removed with everything in it; failures are ignored

    std::filesystem::path const& path() const { return path_; }
    // A new owner-only (0600) file `name` in the folder holding `bytes`; answers its path.
    Result<std::filesystem::path> write_file(std::string_view name, std::string_view bytes) const;

private:
    ScratchFolder(std::filesystem::path path, FileDescriptor lock)
        : path_(std::move(path)), lock_(std::move(lock))
    {
    }

    std::filesystem::path path_;
    FileDescriptor lock_;
};

// Removes the scratch folders that processes of ours which have ended left behind, in every folder
// ScratchFolder::create may use: only folders of this user with a scratch folder's name and lock, and
// only those whose lock no process holds any more; a folder made where locks are refused only once no
// process has the id its maker wrote and it has not changed for an hour; and one left before its lock was
// named (holding nothing but, at most, the lock file under its new name) once it has not changed for an
// hour. Answers how many it removed.
std::size_t remove_ended_scratch_folders();

} // namespace orvanta
