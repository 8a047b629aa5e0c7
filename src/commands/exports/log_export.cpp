#include "commands/exports/log_export.hpp"

#include "core/os_error.hpp"
#include "logging/logger.hpp"
#include "logging/utf8.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

// Unix host, zip format version 2.0; the attributes say regular file, rw-r--r--.
constexpr uLong version_made_by = (3u << 8) | 20u;
constexpr uLong regular_file_0644 = (static_cast<uLong>(S_IFREG | 0644)) << 16;
constexpr uLong utf8_name_flag = 1u << 11;
constexpr int deflate_level = 6;

// minizip opens its file by name; this opener hands it the stream we opened ourselves, so that a
// failure to create the file reports the system's own error.
voidpf ZCALLBACK open_given_stream(voidpf, void const* stream, int)
{
    return const_cast<void*>(stream);
}

std::string zip_error_text(int code, int saved_errno)
{
    if (code == ZIP_ERRNO && saved_errno != 0)
        return os_error_text(saved_errno);
    switch (code) {
    case ZIP_PARAMERROR:
        return "invalid parameter";
    case ZIP_BADZIPFILE:
        return "bad zip file";
    case ZIP_INTERNALERROR:
        return "internal error";
    default:
        return "zip error " + std::to_string(code);
    }
}

std::string utf8_name(std::string const& bytes)
{
    std::string name;
    for (std::size_t pos = 0; pos < bytes.size();)
        append_utf8(name, next_code_point(bytes, pos));
    return name;
}

Result<std::vector<char>> read_whole_file(std::filesystem::path const& file)
{
    int const fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Error(os_error_text(errno));
    std::vector<char> bytes;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        ssize_t const n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int const error = errno;
            ::close(fd);
            return Error(os_error_text(error));
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    ::close(fd);
    return bytes;
}

// Owns the open archive; closing it without finishing still frees minizip's state and the file.
class ZipWriter {
public:
    explicit ZipWriter(zipFile zip) : zip_(zip) {}
    ZipWriter(ZipWriter const&) = delete;
    ZipWriter& operator=(ZipWriter const&) = delete;
    ~ZipWriter()
    {
        if (zip_ != nullptr)
            (void)zipClose(zip_, nullptr);
    }

    Result<void> add(std::string const& name, std::filesystem::path const& file)
    {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 1980;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        info.external_fa = regular_file_0644;

        errno = 0;
        int const opened =
            zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    deflate_level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                    0, version_made_by, utf8_name_flag, large_entries_);
        if (opened != ZIP_OK)
            return Error("Failed to add file to zip: " + zip_error_text(opened, errno));

        auto bytes = read_whole_file(file);
        if (!bytes)
            return Error("Failed to read log file: " + bytes.error().message);

        std::size_t offset = 0;
        while (offset < bytes->size()) {
            auto const piece = static_cast<unsigned>(std::min<std::size_t>(bytes->size() - offset, 1u << 30));
            errno = 0;
            if (int const written = zipWriteInFileInZip(zip_, bytes->data() + offset, piece);
                written != ZIP_OK)
                return Error("Failed to write to zip: " + zip_error_text(written, errno));
            offset += piece;
        }
        errno = 0;
        if (int const closed = zipCloseFileInZip(zip_); closed != ZIP_OK)
            return Error("Failed to write to zip: " + zip_error_text(closed, errno));
        return {};
    }

    Result<void> finish()
    {
        errno = 0;
        int const closed = zipClose(std::exchange(zip_, nullptr), nullptr);
        if (closed != ZIP_OK)
            return Error("Failed to finish zip: " + zip_error_text(closed, errno));
        return {};
    }

    // Zip64 records for every entry cost nothing for readers and lift the 4 GiB limit; they are only
    // written when a file is that large.
    void allow_large_entry(std::uintmax_t size) { large_entries_ = size >= 0xffffffffu ? 1 : 0; }

private:
    zipFile zip_;
    int large_entries_ = 0;
};

} // namespace

Result<void> write_folder_zip(std::filesystem::path const& folder, std::filesystem::path const& archive)
{
    // The archive holds the logs, so it is as private as they are.
    int const fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error("Failed to create zip file: " + os_error_text(errno));
    (void)::fchmod(fd, 0600);
    struct stat archive_info {};
    bool const archive_known = ::fstat(fd, &archive_info) == 0;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        int const error = errno;
        ::close(fd);
        return Error("Failed to create zip file: " + os_error_text(error));
    }

    zlib_filefunc64_def io{};
    fill_fopen64_filefunc(&io);
    io.zopen64_file = open_given_stream;
    zipFile zip = zipOpen2_64(stream, APPEND_STATUS_CREATE, nullptr, &io);
    if (zip == nullptr)
        return Error("Failed to create zip file: the archive could not be started");
    ZipWriter writer(zip);

    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (!error) {
        for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            std::error_code status_error;
            // Links are not followed: only a file that really lies in the folder is taken.
            auto const status = it->symlink_status(status_error);
            if (status_error || !std::filesystem::is_regular_file(status))
                continue;
            // An archive saved into the log folder itself does not go into itself.
            struct stat entry_info {};
            if (archive_known && ::lstat(it->path().c_str(), &entry_info) == 0 &&
                entry_info.st_dev == archive_info.st_dev && entry_info.st_ino == archive_info.st_ino)
                continue;
            std::error_code size_error;
            auto const size = it->file_size(size_error);
            writer.allow_large_entry(size_error ? 0 : size);
            TRY(writer.add(utf8_name(it->path().filename().string()), it->path()));
        }
    }
    return writer.finish();
}

Result<void> write_logs_zip(std::filesystem::path const& archive)
{
    return write_folder_zip(log_dir(), archive);
}

Result<std::string> export_logs(std::shared_ptr<AppHandle> const& app)
{
    SaveDialogOptions options;
    options.title = "Export Logs";
    options.filter_name = "Zip Archive";
    options.extensions = {"zip"};
    options.default_file_name = "orvanta-report-logs.zip";
    auto const chosen = app->save_dialog(options);
    if (!chosen)
        return Error("Export cancelled");

    std::string const path = chosen->string();
    TRY(write_logs_zip(path));
    log_event(LogLevel::Info, target_settings, "Logs exported successfully");
    return path;
}

} // namespace orvanta
