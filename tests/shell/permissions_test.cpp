/*
 * Checks the rules on what a page may ask of the shell: whether its address belongs to the
 * embedded origin, whether its window is granted an operation, and whether a URL may go to the
 * opener. Grants and URL scope come from make_app_context, so the tests hold the program's own
 * configuration in place as well as the matching functions. A new grant or URL scheme needs a new
 * row here.
 */
#include "shell/app_config.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_operations.hpp"

#include <gtest/gtest.h>

using namespace orvanta;

TEST(Permissions, OnlyTheEmbeddedOriginCounts)
{
    struct Case {
        std::string_view uri;
        bool embedded;
    };
    // The host must end right after localhost, at a slash or at the end of the text. A bare prefix
    // comparison would also accept localhost.example.com and localhost:8080.
    Case const cases[] = {
        {"orvanta://localhost/index.html", true},
        {"orvanta://localhost", true},
        {"orvanta://localhost/", true},
        {"orvanta://localhost.example.com/index.html", false},
        {"orvanta://localhost:8080/index.html", false},
        {"orvanta://other/index.html", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.uri));
        EXPECT_EQ(is_embedded_uri(c.uri), c.embedded);
    }
}

TEST(Permissions, MainIsGrantedWhatThePageUsesAndTheSplashNothing)
{
    auto const context = make_app_context();
    struct Case {
        std::string_view window;
        std::string_view operation;
        bool allowed;
    };
    // Names are compared whole, so "plugin:dialog|open " with its trailing space is refused, and
    // the grant for download_and_install covers neither download nor install. Grants belong to one
    // window: the splash is refused operations that main may call.
    Case const cases[] = {
        {"main", "plugin:app|version", true},
        {"main", "plugin:dialog|open", true},
        {"main", "plugin:dialog|save", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:process|restart", true},
        {"main", "plugin:resources|close", true},
        {"main", "plugin:updater|cancel", true},
        {"main", "plugin:updater|check", true},
        {"main", "plugin:updater|download_and_install", true},
        {"main", "plugin:updater|download", false},
        {"main", "plugin:updater|install", false},
        {"main", "plugin:process|exit", false},
        {"main", "plugin:window|set_title", false},
        {"main", "plugin:window|close", false},
        {"main", "plugin:app|hide", false},
        {"main", "plugin:webview|clear_all_browsing_data", false},
        {"main", "plugin:dialog|open ", false},
        {"splash", "plugin:app|version", false},
        {"splash", "plugin:dialog|open", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + std::string(c.operation));
        EXPECT_EQ(operation_granted(context.permissions, c.window, c.operation), c.allowed);
    }
    // Nothing is granted that the shell cannot answer.
    for (auto const& grant : context.permissions)
        for (auto const& operation : grant.operations)
            EXPECT_TRUE(shell_operation_implemented(operation)) << operation;
    EXPECT_EQ(not_allowed_text("plugin:window|set_title"),
              "Command plugin:window|set_title not allowed by ACL");
    // The name alone decides: a plugin operation counts as the shell's, a plain command such as
    // get_settings does not.
    EXPECT_TRUE(is_shell_operation("plugin:app|version"));
    EXPECT_FALSE(is_shell_operation("get_settings"));
}

TEST(Permissions, TheOpenerTakesOnlyMailPhoneAndWebUrls)
{
    auto const scope = make_app_context().opener_scope;
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // The scheme is matched without regard to case, and web URLs need both slashes, so
    // "https:/example.com" fails. A space or a line break refuses a URL even when its beginning is
    // allowed.
    Case const cases[] = {
        {"https://docs.example.com/help", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:support@example.com?subject=Help", true},
        {"tel:+441234567", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https:/example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {"", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        EXPECT_EQ(url_in_scope(scope, c.url), c.allowed);
    }
}
