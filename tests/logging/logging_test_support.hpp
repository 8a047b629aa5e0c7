/*
 * Shared helpers for the logging tests: a temporary folder, small file readers and writers, a
 * clock set by hand, and a capture of the process-wide log. LogCapture joins them by installing a
 * sink that writes into its own folder at example_time, and logged() flushes that sink and returns
 * the lines without the time. GlobalLogFixture holds one capture from SetUp to TearDown.
 */
#pragma once

#include "logging/logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta::testing_support {

// 2025-03-01T08:15:02.418230Z
inline std::chrono::system_clock::time_point const example_time =
    std::chrono::sys_seconds{std::chrono::seconds{1740816902}} + std::chrono::microseconds{418230};
// Must stay the printed form of example_time, since logged() checks each line against it and cuts
// off its length.
inline constexpr char const* example_time_text = "2025-03-01T08:15:02.418230Z";

// Owns a new folder and deletes it with its contents at the end. Copying is disabled because two
// owners would delete the same folder.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "orvanta-logging-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // folder's name is known only afterwards.
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::filesystem::path const& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file that does not exist or cannot be opened gives an empty string, not an error.
inline std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces earlier content. The temporary stream is closed at the end of the statement, so the
// text can be read right after.
inline void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The newline at the end of the text does not produce an extra empty line.
inline std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The mask leaves out the set-user, set-group and sticky bits.
inline unsigned permission_bits(std::filesystem::path const& path)
{
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

// A clock the test moves by hand; the sink may read it from any thread.
class ManualClock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start) : now_(start.time_since_epoch().count())
    {
    }
    void set(std::chrono::system_clock::time_point when) { now_ = when.time_since_epoch().count(); }
    // The returned function points back to this object, so the clock must outlive the sink that
    // uses it.
    LogClock clock()
    {
        return [this] {
            return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now_.load()));
        };
    }

private:
    std::atomic<std::chrono::system_clock::rep> now_;
};

// Routes the process-wide log functions into a folder of its own for as long as it lives, at a fixed
// time, with debug mode off, and puts back whatever was installed before.
class LogCapture {
public:
    LogCapture()
    {
        LogSinkOptions options;
        options.folder = folder_.path() / "logs";
        options.clock = clock_.clock();
        previous_ = install_log_sink(std::make_shared<LogSink>(std::move(options)));
        set_log_debug(false);
    }
    ~LogCapture()
    {
        // Must happen in the body: members are destroyed after it, and the captured sink uses
        // folder_ and clock_. Debug mode ends up off, whatever it was before.
        install_log_sink(previous_);
        set_log_debug(false);
    }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::filesystem::path log_file() const
    {
        return folder_.path() / "logs" / "orvanta-report.log.2025-03-01";
    }

    // The lines written so far, each without its (fixed) time stamp.
    std::vector<std::string> logged()
    {
        flush_logs();
        std::vector<std::string> lines;
        for (auto const& line : lines_of(read_text(log_file()))) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(line.rfind(std::string(example_time_text) + " ", 0), 0u) << line;
            lines.push_back(line.substr(std::string(example_time_text).size() + 1));
        }
        return lines;
    }

private:
    TempFolder folder_;
    ManualClock clock_{example_time};
    std::shared_ptr<LogSink> previous_;
};

// The same capture around each test of a fixture.
class GlobalLogFixture : public ::testing::Test {
protected:
    void SetUp() override { capture_.emplace(); }
    void TearDown() override { capture_.reset(); }

    // Valid only between SetUp and TearDown, while the optional holds a capture.
    std::filesystem::path log_file() const { return capture_->log_file(); }
    std::vector<std::string> logged() { return capture_->logged(); }

private:
    std::optional<LogCapture> capture_;
};

} // namespace orvanta::testing_support
