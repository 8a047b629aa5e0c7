#include "core/file_io.hpp"

#include "core/data_folder.hpp"
#include "core/os_error.hpp"
#include "core/random.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h> // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

constexpr std::size_t temporary_suffix_length = 6;
constexpr std::string_view temporary_suffix_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Six characters from 62 give 56 billion names; a clash with a file already there is tried again.
constexpr int temporary_name_attempts = 100;
constexpr std::size_t read_chunk_size = 64 * 1024;

constexpr char const* nul_in_path_text = "the path contains a NUL byte";

Error os_failure(char const* step, int error_number)
{
    return Error(os_error_text(error_number), step);
}

// A path the system call would cut at its first NUL, and so open some other file.
bool holds_nul(std::filesystem::path const& path)
{
    return path.native().find('\0') != std::string::npos;
}

std::string random_suffix()
{
    std::array<std::uint8_t, temporary_suffix_length> bytes{};
    fill_os_random(bytes);
    std::string suffix;
    for (auto const byte : bytes)
        suffix += temporary_suffix_alphabet[byte % temporary_suffix_alphabet.size()];
    return suffix;
}

// The longest name a folder entry may have on the file systems the program writes to (NAME_MAX).
constexpr std::size_t longest_file_name = 255;

// "." + the target's name + ".", the target's name cut short where the whole temporary name would
// otherwise be longer than a name may be: a target whose name the file system allows must never fail
// for its temporary name. The cut falls before a UTF-8 continuation byte, never inside a character.
std::string temporary_name_prefix(std::string_view target_name)
{
    constexpr std::size_t longest_kept = longest_file_name - 2 - temporary_suffix_length;
    if (target_name.size() > longest_kept) {
        std::size_t cut = longest_kept;
        while (cut > 0 && (static_cast<unsigned char>(target_name[cut]) & 0xC0) == 0x80)
            --cut;
        target_name = target_name.substr(0, cut);
    }
    std::string prefix(1, '.');
    prefix.append(target_name).push_back('.');
    return prefix;
}

// What stands at the target must be replaceable by a regular file.
Result<void> check_target(int folder, std::string const& name)
{
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return os_failure("inspect the target", errno);
    }
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        return os_failure("inspect the target", EISDIR);
    if (S_ISLNK(info.st_mode))
        return Error(symbolic_link_refused_text, "inspect the target");
    return Error(not_regular_file_text(info.st_mode), "inspect the target");
}

} // namespace

std::string not_regular_file_text(mode_t mode)
{
    char const* kind = "an unknown kind of file";
    if (S_ISFIFO(mode))
        kind = "a named pipe";
    else if (S_ISSOCK(mode))
        kind = "a socket";
    else if (S_ISCHR(mode))
        kind = "a character device";
    else if (S_ISBLK(mode))
        kind = "a block device";
    else if (S_ISLNK(mode))
        kind = "a symbolic link";
    else if (S_ISDIR(mode))
        kind = "a folder";
    return std::string("not a regular file (") + kind + ")";
}

Error with_context(std::string_view context, Error const& reason)
{
    return Error(std::string(context) + reason.message, reason.detail);
}

// ---- FileDescriptor ---------------------------------------------------------------------------------

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::release() noexcept
{
    return std::exchange(fd_, -1);
}

Result<void> FileDescriptor::close()
{
    int const fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close fails (EINTR included), so it is never retried.
    if (fd >= 0 && ::close(fd) != 0)
        return os_failure("close", errno);
    return {};
}

// ---- reading and writing ----------------------------------------------------------------------------

namespace {

// Opens with O_NONBLOCK, so that a named pipe or a device cannot hold the caller up, keeps the file only
// when it is a regular one, and then switches blocking back on.
Result<FileDescriptor> open_regular(std::filesystem::path const& path, int flags, mode_t mode)
{
    if (holds_nul(path))
        return Error(nul_in_path_text, "open");
    FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
    if (!file.is_open()) {
        int const error = errno;
        // A pipe without a reader refuses a non-blocking writer ("No such device or address"); say
        // what stands there instead.
        struct stat info {};
        if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISDIR(info.st_mode))
            return Error(not_regular_file_text(info.st_mode), "open");
        return os_failure("open", error);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return os_failure("fstat", errno);
    if (S_ISDIR(info.st_mode))
        return os_failure("open", EISDIR);
    if (!S_ISREG(info.st_mode))
        return Error(not_regular_file_text(info.st_mode), "open");
    int const status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return os_failure("fcntl", errno);
    return file;
}

} // namespace

Result<FileDescriptor> open_regular_file(std::filesystem::path const& path, FinalLink links)
{
    return open_regular(path, O_RDONLY | (links == FinalLink::Refuse ? O_NOFOLLOW : 0), 0);
}

Result<FileDescriptor> open_regular_file_for_append(std::filesystem::path const& path, mode_t mode)
{
    return open_regular(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

Result<std::size_t> read_some(int fd, std::span<char> buffer)
{
    for (;;) {
        ssize_t const got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return os_failure("read", errno);
    }
}

Result<std::string> read_all(int fd, std::size_t max_bytes)
{
    std::string bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(std::max(bytes.size() * 2, read_chunk_size));
        std::size_t const got = TRY(read_some(fd, std::span<char>(bytes.data() + used, bytes.size() - used)));
        if (got == 0)
            break;
        used += got;
        if (used > max_bytes)
            return os_failure("read", EFBIG);
    }
    bytes.resize(used);
    return bytes;
}

Result<void> write_all(int fd, std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return os_failure("write", errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> write_all(int fd, std::string_view bytes)
{
    return write_all(
        fd, std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

// ---- temporary files --------------------------------------------------------------------------------

bool is_temporary_file_name(std::string_view name, std::string_view target_name)
{
    std::string const prefix = temporary_name_prefix(target_name);
    if (name.size() != prefix.size() + temporary_suffix_length || !name.starts_with(prefix))
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return temporary_suffix_alphabet.find(c) != std::string_view::npos; });
}

std::size_t remove_temporary_files(std::filesystem::path const& folder, std::string_view target_name)
{
    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (!is_temporary_file_name(it->path().filename().native(), target_name))
            continue;
        std::error_code status_error;
        if (!std::filesystem::is_regular_file(it->symlink_status(status_error)) || status_error)
            continue;
        std::error_code remove_error;
        if (std::filesystem::remove(it->path(), remove_error) && !remove_error)
            ++removed;
    }
    return removed;
}

// ---- AtomicFile -------------------------------------------------------------------------------------

AtomicFile::AtomicFile(FileDescriptor folder, FileDescriptor file, std::string temporary_name,
                       std::string target_name)
    : folder_(std::move(folder)), file_(std::move(file)), temporary_name_(std::move(temporary_name)),
      target_name_(std::move(target_name)), pending_(true)
{
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)),
      temporary_name_(std::move(other.temporary_name_)), target_name_(std::move(other.target_name_)),
      pending_(std::exchange(other.pending_, false)), note_(std::exchange(other.note_, {}))
{
}

AtomicFile::~AtomicFile()
{
    discard();
    forget_note();
}

// ---- notes of tracked writes ------------------------------------------------------------------------

namespace {

// A note is named by sixteen random letters or digits and holds the target's folder (absolute), a line
// break and the target's name.
constexpr std::size_t note_name_length = 16;
constexpr std::size_t longest_note = 16 * 1024;

bool is_note_name(std::string_view name)
{
    return name.size() == note_name_length && std::all_of(name.begin(), name.end(), [](char c) {
               return temporary_suffix_alphabet.find(c) != std::string_view::npos;
           });
}

std::string random_note_name()
{
    std::string name;
    while (name.size() < note_name_length)
        name += random_suffix();
    name.resize(note_name_length);
    return name;
}

// Notes the target before its temporary file exists. A note that cannot be written is no reason to
// refuse the write: the write goes on untracked, and an empty path says so.
std::filesystem::path write_note(std::filesystem::path const& folder, std::string const& target_name)
{
    std::error_code error;
    auto const absolute = std::filesystem::absolute(folder, error);
    if (error || absolute.native().find('\n') != std::string::npos)
        return {};
    auto const notes = unfinished_writes_folder();
    if (!create_private_directories(notes))
        return {};
    auto note = notes / random_note_name();
    if (!write_file_atomically(note, absolute.native() + "\n" + target_name, 0600))
        return {};
    return note;
}

} // namespace

std::filesystem::path unfinished_writes_folder()
{
    return app_data_folder() / "unfinished-writes";
}

std::size_t remove_unfinished_writes()
{
    auto const notes = unfinished_writes_folder();
    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(notes, error);
    if (error)
        return 0;
    std::vector<std::filesystem::path> done;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string const name = it->path().filename().string();
        if (!is_note_name(name)) {
            // A note's own temporary file, from a note write that was stopped.
            if (name.size() > note_name_length + 1 && is_note_name(name.substr(1, note_name_length)) &&
                is_temporary_file_name(name, name.substr(1, note_name_length)))
                done.push_back(it->path());
            continue;
        }
        done.push_back(it->path());
        auto file = open_regular_file(it->path(), FinalLink::Refuse);
        if (!file)
            continue;
        auto const text = read_all(file->get(), longest_note);
        if (!text)
            continue;
        auto const line_break = text->find('\n');
        if (line_break == std::string::npos)
            continue;
        std::filesystem::path const folder = text->substr(0, line_break);
        std::string const target_name = text->substr(line_break + 1);
        if (!folder.is_absolute() || target_name.empty() || target_name.find('/') != std::string::npos)
            continue;
        removed += remove_temporary_files(folder, target_name);
    }
    for (auto const& path : done)
        (void)::unlink(path.c_str());
    return removed;
}

void AtomicFile::forget_note()
{
    if (note_.empty())
        return;
    (void)::unlink(note_.c_str());
    note_.clear();
}

Result<AtomicFile> AtomicFile::create(std::filesystem::path const& target, mode_t mode, Leftovers leftovers)
{
    if (holds_nul(target))
        return Error(nul_in_path_text, "create the temporary file");
    std::filesystem::path folder_path = target.parent_path();
    if (folder_path.empty())
        folder_path = ".";
    std::string name = target.filename().string();
    // A path that ends in a separator names a folder.
    if (name.empty())
        return os_failure("inspect the target", EISDIR);

    FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open())
        return os_failure("open the folder", errno);
    TRY(check_target(folder.get(), name));

    // The note goes with the object: removed on every way out of here that leaves no temporary file.
    struct Note {
        std::filesystem::path path;
        ~Note()
        {
            if (!path.empty())
                (void)::unlink(path.c_str());
        }
    } note;
    if (leftovers == Leftovers::RemovedAtNextStart)
        note.path = write_note(folder_path, name);

    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        std::string temporary = temporary_name_prefix(name) + random_suffix();
        FileDescriptor file(::openat(folder.get(), temporary.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.is_open()) {
            if (errno == EEXIST)
                continue;
            return os_failure("create the temporary file", errno);
        }
        AtomicFile created(std::move(folder), std::move(file), std::move(temporary), std::move(name));
        created.note_ = std::exchange(note.path, {});
        // Set exactly: the umask may have taken bits away that the caller asked for.
        if (::fchmod(created.fd(), mode) != 0)
            return os_failure("chmod", errno);
        return created;
    }
    return os_failure("create the temporary file", EEXIST);
}

Result<void> AtomicFile::finish_writing()
{
    if (::fsync(file_.get()) != 0) {
        int const error = errno;
        discard();
        return os_failure("fsync", error);
    }
    if (auto closed = file_.close(); !closed) {
        discard();
        return closed;
    }
    return {};
}

Result<void> AtomicFile::commit()
{
    if (!pending_)
        return os_failure("rename", EBADF);
    TRY(finish_writing());
    if (::renameat(folder_.get(), temporary_name_.c_str(), folder_.get(), target_name_.c_str()) != 0) {
        int const error = errno;
        discard();
        return os_failure("rename", error);
    }
    pending_ = false;
    // The new content is in place whatever happens here; flushing the folder only makes the rename
    // itself survive a power cut, so a failure is not reported.
    (void)::fsync(folder_.get());
    forget_note();
    return {};
}

Result<bool> AtomicFile::commit_if_absent()
{
    if (!pending_)
        return os_failure("rename", EBADF);
    TRY(finish_writing());
    // The move itself refuses an existing target, so no check-then-write gap remains.
    int error = 0;
    if (::renameat2(folder_.get(), temporary_name_.c_str(), folder_.get(), target_name_.c_str(),
                    RENAME_NOREPLACE) == 0) {
        pending_ = false;
    } else {
        error = errno;
        // The file system cannot rename without replacing; a hard link refuses an existing name as well.
        if (error == EINVAL || error == ENOSYS)
            error =
                ::linkat(folder_.get(), temporary_name_.c_str(), folder_.get(), target_name_.c_str(), 0) == 0
                    ? 0
                    : errno;
        // The temporary name goes, whether it was linked into place or refused.
        discard();
    }
    forget_note();
    if (error == EEXIST)
        return false;
    if (error != 0)
        return os_failure("rename", error);
    (void)::fsync(folder_.get());
    return true;
}

void AtomicFile::discard()
{
    if (!pending_)
        return;
    pending_ = false;
    (void)::unlinkat(folder_.get(), temporary_name_.c_str(), 0);
    forget_note();
}

Result<void> write_file_atomically(std::filesystem::path const& target, std::string_view bytes, mode_t mode,
                                   Leftovers leftovers)
{
    auto file = TRY(AtomicFile::create(target, mode, leftovers));
    TRY(file.write(bytes));
    return file.commit();
}

} // namespace orvanta
