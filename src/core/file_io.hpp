#pragma once

// Files the program reads and writes itself: an owned descriptor, reads and writes that survive signals
// and short transfers, opening only regular files (a named pipe would block the caller for good), and
// the one way the program writes a file that must never be seen half-written.
//
// Every failure is an Error whose message is the reason alone, the operating system's text
// (os_error_text) or one of the texts below, so that each caller can put its own "Failed to …: " in
// front; `detail` names the step that failed.

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvanta {

// The reasons that have no error number of their own.
inline constexpr char const* symbolic_link_refused_text =
    "the path is a symbolic link, which is not followed";
// "not a regular file (a named pipe)", with the kind of the file found.
std::string not_regular_file_text(mode_t mode);

// The reason under the caller's own words: with_context("Failed to write CSV file: ", reason).
Error with_context(std::string_view context, Error const& reason);

// A file descriptor that is closed when the object goes away. Move-only.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Hands the descriptor over; this object no longer closes it.
    int release() noexcept;
    // Closes now and reports what close() said: after a write, a failed close can mean lost data.
    Result<void> close();

private:
    int fd_ = -1;
};

enum class FinalLink {
    Follow, // a link in the last component is followed, as open() does
    Refuse, // it is refused (O_NOFOLLOW), with the system's "Too many levels of symbolic links"
};

// Opens a file for reading, and only a regular one. The open itself never blocks (O_NONBLOCK, switched
// off again once the file is known to be regular), so a named pipe or a device is refused instead of
// holding the caller up. A folder gives the system's "Is a directory"; any other kind
// not_regular_file_text.
Result<FileDescriptor> open_regular_file(std::filesystem::path const& path,
                                         FinalLink links = FinalLink::Follow);

// Opens a file for appending, created with `mode` when missing, and only a regular one, with the same
// never-blocking open and the same errors as open_regular_file.
Result<FileDescriptor> open_regular_file_for_append(std::filesystem::path const& path, mode_t mode = 0600);

// One read(), repeated when a signal interrupts it; 0 at the end of the file.
Result<std::size_t> read_some(int fd, std::span<char> buffer);

// Everything up to the end of the file. More than `max_bytes` fails with the system's "File too large".
Result<std::string> read_all(int fd, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Writes every byte, going on after short writes and interrupted calls.
Result<void> write_all(int fd, std::span<std::uint8_t const> bytes);
Result<void> write_all(int fd, std::string_view bytes);

// Temporary files are named "." + the target's name + "." + six random letters or digits, beside the
// target, the target's name cut short (at a character's start) where that would make the temporary
// name longer than 255 bytes; this tells whether a name in that folder is one of them.
bool is_temporary_file_name(std::string_view name, std::string_view target_name);

// Removes the temporary files of `target_name` that an interrupted write left in `folder` (regular
// files of that name pattern only; nothing else is touched) and answers how many went. A folder that
// cannot be listed counts as holding none.
std::size_t remove_temporary_files(std::filesystem::path const& folder, std::string_view target_name);

// Whether a write notes its target in the data folder while it runs, so that the next start can remove
// the temporary file a killed process left beside a target that nothing else knows: an export to a
// folder the user chose. A write inside the program's own folders has its own clean-up.
enum class Leftovers {
    Untracked,
    RemovedAtNextStart,
};

// The folder of those notes: "unfinished-writes" in the data folder.
std::filesystem::path unfinished_writes_folder();

// Removes, for every note a killed write left, the temporary files of its target (as
// remove_temporary_files does: of that name pattern only, never the target or any other file), and
// the notes themselves. Run at start, before anything writes; answers how many temporary files went.
std::size_t remove_unfinished_writes();

// A file that takes the place of `target` in one step, or not at all: it is written under a temporary
// name in the target's folder (created exclusively, so nothing else has it open), flushed to disk and
// only then renamed over the target; the folder is flushed after the rename. Until commit succeeds the
// target is untouched, and the temporary file is removed on every failure and when the object goes
// away uncommitted.
class AtomicFile {
public:
    // `mode` is the new file's permission bits, set exactly (the umask does not apply). Fails when the
    // folder cannot be opened or written, or when what stands at the target could not be replaced by
    // a file: a folder ("Is a directory"), a symbolic link (symbolic_link_refused_text: the rename
    // would replace the link, never write where it points, so it is refused rather than silently
    // cut), or anything else that is not a regular file (not_regular_file_text).
    static Result<AtomicFile> create(std::filesystem::path const& target, mode_t mode = 0600,
                                     Leftovers leftovers = Leftovers::Untracked);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(AtomicFile const&) = delete;
    AtomicFile& operator=(AtomicFile const&) = delete;
    ~AtomicFile();

    // The temporary file, open for writing (and reading back, for archive writers that seek).
    int fd() const { return file_.get(); }
    // The temporary file's name in the target's folder, for a program that writes the content itself.
    std::string const& temporary_name() const { return temporary_name_; }
    Result<void> write(std::string_view bytes) { return write_all(fd(), bytes); }

    // Flushes the file, closes it and renames it over the target.
    Result<void> commit();
    // The same, but never replaces anything: false (and the temporary file removed) when the target
    // name is taken by the time of the rename.
    Result<bool> commit_if_absent();

private:
    AtomicFile(FileDescriptor folder, FileDescriptor file, std::string temporary_name,
               std::string target_name);
    Result<void> finish_writing();
    void discard();
    // Removes the note of a tracked write, once its temporary file is gone.
    void forget_note();

    FileDescriptor folder_;
    FileDescriptor file_;
    std::string temporary_name_;
    std::string target_name_;
    bool pending_ = false;       // the temporary file exists and is still ours to remove
    std::filesystem::path note_; // the note of a tracked write, empty when there is none
};

// The whole of `bytes` as the new content of `target`, through an AtomicFile.
Result<void> write_file_atomically(std::filesystem::path const& target, std::string_view bytes,
                                   mode_t mode = 0600, Leftovers leftovers = Leftovers::Untracked);

} // namespace orvanta
