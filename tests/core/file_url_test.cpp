/*
 * Checks that a path becomes a file URL that names exactly that file, by comparing whole URLs.
 */
#include "core/file_url.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace orvanta;

TEST(FileUrl, EncodesEveryByteThatCouldChangeWhatTheUrlNames)
{
    struct Case {
        std::string path;
        std::string url;
    };
    // Escaping works on bytes, not characters: é is C3 A9 in UTF-8 and gives %C3%A9, and FF, which
    // is never valid UTF-8, still gives %FF. Slashes stay, as they separate the folders.
    Case const cases[] = {
        {"/home/user/reports/0b1c.html", "file:///home/user/reports/0b1c.html"},
        {"/a b/c d.html", "file:///a%20b/c%20d.html"},
        // A fragment, a query or an escape of its own would each make the URL name another file.
        {"/r/#1.html", "file:///r/%231.html"},
        {"/r/?x=1&y.html", "file:///r/%3Fx%3D1%26y.html"},
        {"/r/100%.html", "file:///r/100%25.html"},
        {"/r/$(id);`x`'\".html", "file:///r/%24%28id%29%3B%60x%60%27%22.html"},
        {"/r/é.html", "file:///r/%C3%A9.html"},
        {"/r/\xff\x01.html", "file:///r/%FF%01.html"},
        {"/r/a\\b.html", "file:///r/a%5Cb.html"},
        {"/r/~user-1_x.html", "file:///r/~user-1_x.html"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_url(c.path), c.url);
    }
}

TEST(FileUrl, ARelativePathIsTakenFromTheCurrentFolder)
{
    // Both sides read the current folder, so the test holds wherever it is run.
    EXPECT_EQ(file_url("r.html"), file_url(std::filesystem::current_path() / "r.html"));
}
