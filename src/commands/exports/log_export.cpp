#include "commands/exports/log_export.hpp"

#include "core/file_io.hpp"
#include "core/os_error.hpp"
#include "logging/logger.hpp"
#include "core/utf8.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvanta {

namespace {

// Unix host, zip format version 2.0; the attributes say regular file, rw-r--r--.
constexpr uLong version_made_by = (3u << 8) | 20u;
constexpr uLong regular_file_0644 = (static_cast<uLong>(S_IFREG | 0644)) << 16;
constexpr uLong utf8_name_flag = 1u << 11;
constexpr int deflate_level = 6;

// minizip writes through these callbacks straight to the archive's temporary file, whose descriptor
// the AtomicFile owns; there is no second handle that a failure could leave open. A failed transfer's
// reason is kept for the error text.
struct ZipStream {
    int fd = -1;
    std::string failure;
};

ZipStream& stream_of(voidpf stream)
{
    return *static_cast<ZipStream*>(stream);
}

voidpf ZCALLBACK open_stream(voidpf opaque, void const*, int)
{
    return opaque;
}

uLong ZCALLBACK read_stream(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto& zip = stream_of(stream);
    auto const got = read_some(zip.fd, std::span<char>(static_cast<char*>(buffer), size));
    if (!got) {
        zip.failure = got.error().message;
        return 0;
    }
    return static_cast<uLong>(*got);
}

uLong ZCALLBACK write_stream(voidpf, voidpf stream, void const* buffer, uLong size)
{
    auto& zip = stream_of(stream);
    auto const written =
        write_all(zip.fd, std::span<std::uint8_t const>(static_cast<std::uint8_t const*>(buffer), size));
    if (!written) {
        zip.failure = written.error().message;
        return 0;
    }
    return size;
}

ZPOS64_T ZCALLBACK tell_stream(voidpf, voidpf stream)
{
    auto& zip = stream_of(stream);
    off_t const position = ::lseek(zip.fd, 0, SEEK_CUR);
    if (position < 0) {
        zip.failure = os_error_text(errno);
        return static_cast<ZPOS64_T>(-1);
    }
    return static_cast<ZPOS64_T>(position);
}

long ZCALLBACK seek_stream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto& zip = stream_of(stream);
    int const whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    if (::lseek(zip.fd, static_cast<off_t>(offset), whence) < 0) {
        zip.failure = os_error_text(errno);
        return -1;
    }
    return 0;
}

int ZCALLBACK close_stream(voidpf, voidpf)
{
    return 0; // the AtomicFile closes the descriptor
}

int ZCALLBACK stream_error(voidpf, voidpf stream)
{
    return stream_of(stream).failure.empty() ? 0 : 1;
}

std::string zip_error_text(int code, ZipStream const& stream)
{
    if (code == ZIP_ERRNO && !stream.failure.empty())
        return stream.failure;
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

Result<std::string> read_whole_file(std::filesystem::path const& file)
{
    // Only a file that really lies in the folder: a link swapped in after the listing is not followed.
    auto opened = TRY(open_regular_file(file, FinalLink::Refuse));
    return read_all(opened.get());
}

// Owns the open archive; closing it without finishing still frees minizip's state.
class ZipWriter {
public:
    ZipWriter(zipFile zip, ZipStream& stream) : zip_(zip), stream_(stream) {}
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

        stream_.failure.clear();
        int const opened =
            zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    deflate_level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                    0, version_made_by, utf8_name_flag, large_entries_);
        if (opened != ZIP_OK)
            return Error("Failed to add file to zip: " + zip_error_text(opened, stream_));

        auto bytes = read_whole_file(file);
        if (!bytes)
            return Error("Failed to read log file: " + bytes.error().message);

        std::size_t offset = 0;
        while (offset < bytes->size()) {
            auto const piece = static_cast<unsigned>(std::min<std::size_t>(bytes->size() - offset, 1u << 30));
            stream_.failure.clear();
            if (int const written = zipWriteInFileInZip(zip_, bytes->data() + offset, piece);
                written != ZIP_OK)
                return Error("Failed to write to zip: " + zip_error_text(written, stream_));
            offset += piece;
        }
        stream_.failure.clear();
        if (int const closed = zipCloseFileInZip(zip_); closed != ZIP_OK)
            return Error("Failed to write to zip: " + zip_error_text(closed, stream_));
        return {};
    }

    Result<void> finish()
    {
        stream_.failure.clear();
        int const closed = zipClose(std::exchange(zip_, nullptr), nullptr);
        if (closed != ZIP_OK)
            return Error("Failed to finish zip: " + zip_error_text(closed, stream_));
        return {};
    }

    // Zip64 records for every entry cost nothing for readers and lift the 4 GiB limit; they are only
    // written when a file is that large.
    void allow_large_entry(std::uintmax_t size) { large_entries_ = size >= 0xffffffffu ? 1 : 0; }

private:
    zipFile zip_;
    ZipStream& stream_;
    int large_entries_ = 0;
};

} // namespace

Result<void> write_folder_zip(std::filesystem::path const& folder, std::filesystem::path const& archive)
{
    // The archive holds the logs, so it is as private as they are (0600). It is written under a
    // temporary name and takes the chosen name only once it is complete, so a failure part-way leaves
    // whatever stood there before untouched.
    auto created = AtomicFile::create(archive, 0600, Leftovers::RemovedAtNextStart);
    if (!created)
        return with_context("Failed to create zip file: ", created.error());
    AtomicFile file = std::move(created).value();
    // An archive saved into the log folder itself takes in neither its own temporary file nor the
    // older archive it replaces.
    struct stat temporary_info {};
    bool const temporary_known = ::fstat(file.fd(), &temporary_info) == 0;
    struct stat replaced_info {};
    bool const replaces = ::lstat(archive.c_str(), &replaced_info) == 0;
    auto const is_archive_itself = [&](struct stat const& entry) {
        return (temporary_known && entry.st_dev == temporary_info.st_dev &&
                entry.st_ino == temporary_info.st_ino) ||
               (replaces && entry.st_dev == replaced_info.st_dev && entry.st_ino == replaced_info.st_ino);
    };

    ZipStream stream{file.fd(), {}};
    zlib_filefunc64_def io{};
    io.zopen64_file = open_stream;
    io.zread_file = read_stream;
    io.zwrite_file = write_stream;
    io.ztell64_file = tell_stream;
    io.zseek64_file = seek_stream;
    io.zclose_file = close_stream;
    io.zerror_file = stream_error;
    io.opaque = &stream;
    zipFile zip = zipOpen2_64(nullptr, APPEND_STATUS_CREATE, nullptr, &io);
    if (zip == nullptr)
        return Error("Failed to create zip file: the archive could not be started");
    ZipWriter writer(zip, stream);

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
            struct stat entry_info {};
            if (::lstat(it->path().c_str(), &entry_info) == 0 && is_archive_itself(entry_info))
                continue;
            std::error_code size_error;
            auto const size = it->file_size(size_error);
            writer.allow_large_entry(size_error ? 0 : size);
            TRY(writer.add(replace_invalid_utf8(it->path().filename().string()), it->path()));
        }
    }
    TRY(writer.finish());
    if (auto committed = file.commit(); !committed)
        return with_context("Failed to finish zip: ", committed.error());
    return {};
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
