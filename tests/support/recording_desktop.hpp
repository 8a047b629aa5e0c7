#pragma once

// An application handle without windows whose desktop services only record what they were asked:
// the URIs it was to open and the files it was to show. A test may make them fail with a text. Work
// handed to run beside the event loop runs on a thread of its own, waited for, as the shell runs it.

#include "platform/app_handle.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

class RecordingDesktop final : public AppHandle {
public:
    bool has_window(std::string const&) override { return false; }
    void show_window(std::string const&) override {}
    void focus_window(std::string const&) override {}
    void close_window(std::string const&) override {}
    void set_window_icon(std::string const&, RgbaImage const&) override {}
    std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const&) override
    {
        return std::nullopt;
    }

    Result<void> open_uri(std::string const& uri) override
    {
        opened.push_back(uri);
        return outcome();
    }
    Result<void> open_path(std::filesystem::path const& path) override
    {
        opened_paths.push_back(path);
        return outcome();
    }
    Result<void> reveal_path(std::filesystem::path const& path) override
    {
        revealed.push_back(path);
        return outcome();
    }

    std::vector<std::string> opened;
    std::vector<std::filesystem::path> opened_paths;
    std::vector<std::filesystem::path> revealed;
    // The system's text that every request fails with, when set.
    std::optional<std::string> failure;

private:
    Result<void> outcome() const
    {
        if (failure)
            return Error(*failure);
        return {};
    }
};

} // namespace orvanta::testing
