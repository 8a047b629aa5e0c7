#pragma once

// The running application as the command bodies see it: windows by label, the save dialog and the
// system opener. The GTK implementation lives in shell/; tests and orvanta-invoke use stand-ins.

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes
};

struct SaveDialogOptions {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions; // without the dot: {"zip"}
    std::string default_file_name;
};

// The running application: windows by label and the back end's desktop services. Safe to use from
// any thread; window operations are carried out on the event-loop thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual bool has_window(std::string const& label) = 0;
    virtual void show_window(std::string const& label) = 0;
    virtual void focus_window(std::string const& label) = 0;
    virtual void close_window(std::string const& label) = 0;
    virtual void set_window_icon(std::string const& label, RgbaImage const& icon) = 0;
    // Blocks until the user has chosen; nothing when cancelled. From a worker thread (the command
    // thread among them) the dialog runs on the event loop while the caller waits, and the page's
    // calls that arrive meanwhile wait on the command thread until it is closed; on the event loop's own
    // thread it runs modally.
    virtual std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const& options) = 0;
    // The desktop's default handler opens a URI (file:, http:, https:, mailto: …) or a local file or
    // folder. Does not wait for the handler; the error is the system's own text.
    virtual Result<void> open_uri(std::string const& uri) { return unsupported("open_uri", uri); }
    virtual Result<void> open_path(std::filesystem::path const& path)
    {
        return unsupported("open_path", path.string());
    }
    // Shows the file selected in the file manager, or opens the folder that holds it where the file
    // manager cannot select it.
    virtual Result<void> reveal_path(std::filesystem::path const& path)
    {
        return unsupported("reveal_path", path.string());
    }

private:
    static Result<void> unsupported(char const* operation, std::string const& target)
    {
        return Error("this shell cannot " + std::string(operation), target);
    }
};

} // namespace orvanta
