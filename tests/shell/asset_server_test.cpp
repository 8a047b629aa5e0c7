/*
 * Checks how the embedded pages, scripts and images are looked up and how serve_asset turns a
 * request path into a body, a content type and, for HTML, a content security policy. The fixture
 * tests run on the real embedded table with the policy from make_app_context, while the last test
 * builds a small table by hand. Expected hashes are computed here from the stored bytes with
 * OpenSSL and compared with the policy text that was served. The caller passes in the nonce
 * source, so a test takes a counter where it needs exact text and random_nonce where it needs
 * values that differ.
 */
#include "shell/app_config.hpp"
#include "shell/asset_server.hpp"
#include "shell/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <regex>
#include <set>

using namespace orvanta;

namespace {

// Gives the digest in padded Base64, the form a CSP hash source uses. A SHA-256 digest has 32
// bytes, so EVP_EncodeBlock writes 44 characters and a closing NUL, which fits the 64-byte buffer.
// The count it returns leaves the NUL out, so the string holds exactly 44 characters.
std::string base64_sha256(std::string const& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char text[64];
    int const written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(written));
}

// The first match in the table's order wins. No match gives an empty string, which then fails the
// caller's expectation on the path.
std::string path_ending(AssetSet const& assets, std::string_view ending)
{
    for (auto path : assets.paths()) {
        if (path.ends_with(ending))
            return std::string(path);
    }
    return {};
}

// The script whose path begins with `prefix`: the page's own (/assets/index-) or the worker that
// composes reports (/assets/composeWorker-).
std::string script_named(AssetSet const& assets, std::string_view prefix)
{
    for (auto path : assets.paths()) {
        // The suffix is needed as well as the prefix, because the stylesheet also starts with
        // /assets/index-.
        if (path.starts_with(prefix) && path.ends_with(".js"))
            return std::string(path);
    }
    return {};
}

std::string page_script(AssetSet const& assets)
{
    return script_named(assets, "/assets/index-");
}

std::string worker_script(AssetSet const& assets)
{
    return script_named(assets, "/assets/composeWorker-");
}

// Nonces that a test can predict.
NonceSource counting_nonces()
{
    // The count lives inside the closure, so a new source starts again at "1" and one source
    // numbers the placeholders of one page 1, 2, 3.
    return [n = 0]() mutable { return std::to_string(++n); };
}

// What format_policy must give before anything is served: no hashes and no nonces. The page shell
// test builds its expected answer by inserting the hashes into this text, so a change to the
// configured policy has to be made here too.
std::string const configured_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; img-src 'self' data: blob:; connect-src 'self' ipc: "
    "http://ipc.localhost";

class EmbeddedAssets : public ::testing::Test {
protected:
    AssetSet assets{embedded_asset_table()};
    AppContext context = make_app_context();
};

} // namespace

TEST_F(EmbeddedAssets, HoldTheTwoPagesTheirScriptStylesheetAndImagesAndEachDecompresses)
{
    auto const paths = assets.paths();
    // The pages, the page's script and the report composer's worker, the stylesheet, the images.
    ASSERT_EQ(paths.size(), 7u);
    for (auto path : paths) {
        SCOPED_TRACE(std::string(path));
        auto const bytes = assets.bytes(path);
        // An ASSERT rather than an EXPECT, because the next line reads through the optional.
        ASSERT_TRUE(bytes.has_value());
        EXPECT_FALSE(bytes->empty());
    }
    EXPECT_TRUE(assets.contains("/index.html"));
    EXPECT_TRUE(assets.contains("/splash.html"));
    EXPECT_TRUE(assets.contains("/orvanta-logo.png"));
    auto const script = page_script(assets);
    auto const stylesheet = path_ending(assets, ".css");
    EXPECT_TRUE(script.starts_with("/assets/index-")) << script;
    EXPECT_TRUE(worker_script(assets).starts_with("/assets/composeWorker-"));
    EXPECT_TRUE(stylesheet.starts_with("/assets/index-")) << stylesheet;
    EXPECT_TRUE(path_ending(assets, ".png").starts_with("/assets/orvanta-labs-logo-dark-") ||
                assets.contains("/orvanta-logo.png"));

    // The page shell names the script and the stylesheet of this very table.
    auto const shell = *assets.bytes("/index.html");
    // The whole tag is compared, so the page must name exactly the script that the table holds.
    EXPECT_NE(shell.find("<script type=\"module\" crossorigin src=\"" + script + "\"></script>"),
              std::string::npos)
        << shell;
    EXPECT_NE(shell.find("<link rel=\"stylesheet\" crossorigin href=\"" + stylesheet + "\">"),
              std::string::npos);
    EXPECT_NE(shell.find("<div id=\"root\"></div>"), std::string::npos);
    // With no inline style in the shell, its policy needs no style nonce.
    EXPECT_EQ(shell.find("<style"), std::string::npos);
}

TEST_F(EmbeddedAssets, UnknownPathsFallBackAndEndAtThePageShell)
{
    struct Case {
        std::string_view request;
        std::string_view served;
        std::string_view type;
    };
    // "/splash" finds the page with .html added, while a path that matches nothing, such as
    // "/clients/42", ends at the shell. Matching is case-sensitive, so "/ORVANTA-LOGO.PNG" gets
    // the HTML shell and not the image.
    Case const cases[] = {
        {"/index.html", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/clients/42", "/index.html", "text/html"},
        {"/splash", "/splash.html", "text/html"},
        {"/orvanta-logo.png", "/orvanta-logo.png", "image/png"},
        {"/ORVANTA-LOGO.PNG", "/index.html", "text/html"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        auto const served =
            serve_asset(assets, context.content_security_policy, c.request, counting_nonces());
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->path, c.served);
        EXPECT_EQ(served->content_type, c.type);
        // The policy must be present exactly when the answer is HTML; an image goes out without
        // one.
        EXPECT_EQ(served->content_security_policy.has_value(), c.type == "text/html");
    }
    for (auto const& script : {page_script(assets), worker_script(assets)}) {
        SCOPED_TRACE(script);
        auto const served = serve_asset(assets, context.content_security_policy, script, counting_nonces());
        EXPECT_EQ(served->content_type, "text/javascript");
        EXPECT_FALSE(served->content_security_policy.has_value());
    }
    EXPECT_EQ(
        serve_asset(assets, context.content_security_policy, path_ending(assets, ".css"), counting_nonces())
            ->content_type,
        "text/css");
}

TEST_F(EmbeddedAssets, ThePageShellGetsTheBundleHashAndNoStyleNonce)
{
    EXPECT_EQ(format_policy(context.content_security_policy), configured_policy);
    // Every script of the table is granted by its hash, in the table's order.
    auto const hash_of = [&](std::string const& path) {
        return "'sha256-" + base64_sha256(*assets.bytes(path)) + "'";
    };
    std::string const hash_source = hash_of(worker_script(assets)) + " " + hash_of(page_script(assets));
    // One source is 8 characters of opening quote and sha256-, 44 of Base64 and the closing quote,
    // 53 in all. Two of them with a space between make 107.
    EXPECT_EQ(hash_source.size(), 2 * 53u + 1);
    std::vector<std::string> const hashes{hash_of(worker_script(assets)), hash_of(page_script(assets))};
    EXPECT_EQ(assets.hash_sources("/index.html"), hashes);
    // The splash page holds no script, yet it gets the same list as the shell.
    EXPECT_EQ(assets.hash_sources("/splash.html"), hashes);

    auto const served =
        serve_asset(assets, context.content_security_policy, "/index.html", counting_nonces());
    // A replacement text gives $ a special meaning, but Base64 has no such character, so the
    // hashes go in unchanged.
    std::string const expected = std::regex_replace(configured_policy, std::regex("script-src 'self'"),
                                                    "script-src 'self' " + hash_source);
    // Comparing the whole text also shows that style-src got no nonce.
    EXPECT_EQ(*served->content_security_policy, expected);
    // The configured policy itself never changes.
    EXPECT_EQ(format_policy(context.content_security_policy), configured_policy);
}

TEST_F(EmbeddedAssets, TheSplashStyleGetsAFreshNonceOnEveryLoad)
{
    auto const stored = *assets.bytes("/splash.html");
    EXPECT_NE(stored.find(std::string("<style nonce=\"") + std::string(style_nonce_placeholder) + "\">"),
              std::string::npos);
    EXPECT_EQ(stored.find("<script"), std::string::npos);

    std::set<std::string> nonces;
    for (int load = 0; load < 3; ++load) {
        auto const served =
            serve_asset(assets, context.content_security_policy, "/splash.html", random_nonce);
        ASSERT_TRUE(served.has_value());
        // The match refers into served->body, so served has to stay alive and unchanged until the
        // nonce is copied out.
        std::smatch found;
        ASSERT_TRUE(std::regex_search(served->body, found, std::regex("<style nonce=\"([0-9]+)\">")));
        std::string const nonce = found[1];
        EXPECT_EQ(served->body.find(style_nonce_placeholder), std::string::npos);
        // The closing "; " is part of the search, so the nonce must be the last source of
        // style-src.
        EXPECT_NE(
            served->content_security_policy->find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'; "),
            std::string::npos)
            << *served->content_security_policy;
        nonces.insert(nonce);
    }
    // The set drops duplicates, so three entries mean three different nonces.
    EXPECT_EQ(nonces.size(), 3u);
}

TEST(AssetServer, EveryPlaceholderGetsItsOwnNonceAndUnreadableRecordsCountAsMissing)
{
    // A table of our own: a page with two styles and an inline script, and a record that is not Brotli.
    std::string const page = "<style nonce=\"__ORVANTA_STYLE_NONCE__\"></style><style "
                             "nonce=\"__ORVANTA_STYLE_NONCE__\"></style><script "
                             "nonce=\"__ORVANTA_SCRIPT_NONCE__\">x</script>";
    // The page as a Brotli stream of one uncompressed meta-block: window bits 16, ISLAST 0, four
    // length nibbles holding the length minus one, ISUNCOMPRESSED 1, padding to the byte, the bytes;
    // then an empty last meta-block.
    std::vector<std::uint8_t> stream;
    // The page has 145 bytes, so the header is 144 shifted left by 4 plus bit 20, 0x100900,
    // written low byte first as 00 09 10. Sixteen length bits hold at most 65536 bytes, so a
    // longer page would need another header.
    std::uint64_t const header = (std::uint64_t{page.size() - 1} << 4) | (std::uint64_t{1} << 20);
    for (int i = 0; i < 3; ++i)
        stream.push_back(static_cast<std::uint8_t>(header >> (8 * i)));
    stream.insert(stream.end(), page.begin(), page.end());
    stream.push_back(0x03);
    static std::uint8_t const damaged[] = {0xff, 0xff, 0xff, 0xff};
    EmbeddedAsset const records[] = {
        {"/index.html", stream, page.size()},
        {"/broken.html", damaged, 100},
    };
    // This list and the one for /index.html both end up in that page's script-src, this one first,
    // after the nonce.
    std::string_view const global[] = {"'sha256-AAAA'"};
    std::string_view const inline_scripts[] = {"'sha256-BBBB'"};
    PageHashSources const pages[] = {{"/index.html", inline_scripts}};
    AssetSet const assets(EmbeddedAssetTable{records, global, pages});

    ASSERT_EQ(assets.bytes("/index.html"), page);
    EXPECT_FALSE(assets.bytes("/broken.html").has_value());

    std::vector<CspDirective> const policy{{"default-src", {"'self'"}}};
    // One source serves the whole page, so the count runs on from the styles, 1 and 2, to the
    // script, 3.
    auto const served = serve_asset(assets, policy, "/index.html", counting_nonces());
    EXPECT_EQ(served->body,
              "<style nonce=\"1\"></style><style nonce=\"2\"></style><script nonce=\"3\">x</script>");
    // A directive the policy lacks is added.
    EXPECT_EQ(*served->content_security_policy, "default-src 'self'; style-src 'nonce-1' 'nonce-2'; "
                                                "script-src 'nonce-3' 'sha256-AAAA' 'sha256-BBBB'");

    // A record that cannot be decompressed is passed over like an unknown path, so the answer is
    // the shell under the shell's own path.
    auto const fallback = serve_asset(assets, policy, "/broken.html", counting_nonces());
    EXPECT_EQ(fallback->path, "/index.html");
}
