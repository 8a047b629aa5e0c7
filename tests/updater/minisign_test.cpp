/*
 * Checks how minisign keys and signatures are parsed and verified, with real keys and signatures
 * made during the run. The suite shares one temporary folder, two key pairs and a small program,
 * and the tests sign that program as their cases need it. Keys and signatures travel as base64 of
 * the whole minisign file, so a test that wants a damaged file edits the plain text and encodes it
 * again. Verification then takes a parsed key, a parsed signature and the program's bytes.
 */
#include "updater/minisign.hpp"
#include "updater_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace orvanta;
using namespace orvanta::testing;
using namespace orvanta::updater;

namespace {

// The span views the string's own storage without copying it, so the string must outlive the use
// of the span.
std::span<std::uint8_t const> bytes_of(std::string const& text)
{
    return {reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
}

std::string from_base64(std::string const& text)
{
    // Base64 yields at most three bytes for four characters, so the input's length is room enough,
    // and the decoded length cuts the string afterwards. With no characters to ignore and no end
    // pointer, stray or trailing text makes the decoding fail.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("bad base64 in a fixture");
    out.resize(length);
    return out;
}

class UpdaterMinisign : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<TempDir>();
        trusted_ = make_minisign_key(folder_->path(), "trusted");
        other_ = make_minisign_key(folder_->path(), "other");
        // The file holds the same bytes as program_: the tests sign the file but verify the string
        // in memory.
        write_file(*folder_ / "program", program_);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static inline std::unique_ptr<TempDir> folder_;
    static inline MinisignKey trusted_;
    static inline MinisignKey other_;
    // The literal is split after \x7f because the E that follows is a hex digit and would be read
    // as part of the escape.
    static inline std::string const program_ = std::string("\x7f"
                                                           "ELF new program ") +
                                               std::string(5000, 'x');
};

} // namespace

TEST_F(UpdaterMinisign, VerifiesBothSignatureFormsOfTheRealTool)
{
    auto const key = parse_minisign_public_key(trusted_.public_base64);
    ASSERT_TRUE(key.ok()) << key.error().detail;
    // The tool prints the key id as a number, without leading zeros.
    auto printed_id = key_id_text(key->key_id);
    printed_id.erase(0, printed_id.find_first_not_of('0'));
    EXPECT_NE(read_text_file(trusted_.public_file).find(printed_id), std::string::npos);

    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        auto const signature =
            parse_minisign_signature(trusted_.sign(*folder_ / "program", legacy, "v1.0.0"));
        ASSERT_TRUE(signature.ok()) << signature.error().detail;
        EXPECT_EQ(signature->prehashed, !legacy);
        EXPECT_EQ(signature->trusted_comment, "v1.0.0");
        auto const verified = verify_minisign(*key, *signature, bytes_of(program_));
        EXPECT_TRUE(verified.ok()) << verified.error().detail;

        std::string changed = program_;
        // The string has 5017 bytes, so this flips the lowest bit of byte 2508 and turns an x into
        // a y. The length stays the same, which leaves the signature as the thing that notices.
        changed[changed.size() / 2] ^= 0x01;
        auto const refused = verify_minisign(*key, *signature, bytes_of(changed));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, "The update's signature does not match the downloaded file.");
    }
}

TEST_F(UpdaterMinisign, RefusesAnotherKeyAndAForgedTrustedComment)
{
    auto const key = parse_minisign_public_key(trusted_.public_base64);
    ASSERT_TRUE(key.ok());

    auto const foreign = parse_minisign_signature(other_.sign(*folder_ / "program"));
    ASSERT_TRUE(foreign.ok());
    auto const refused = verify_minisign(*key, *foreign, bytes_of(program_));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "The update is signed with a key that this program does not trust.");

    // Another key that claims the trusted key's id is caught by the signature itself.
    auto impostor = *foreign;
    // With the id copied over, the comparison of key ids passes and the refusal has to come from
    // the signature check.
    impostor.key_id = key->key_id;
    EXPECT_FALSE(verify_minisign(*key, impostor, bytes_of(program_)).ok());

    // The file signature is genuine; only the comment it travels with was rewritten.
    auto file = from_base64(trusted_.sign(*folder_ / "program", false, "version 1.0.0"));
    auto const at = file.find("version 1.0.0");
    ASSERT_NE(at, std::string::npos);
    // Both texts are 13 characters long, so the rest of the signature file keeps its place and
    // still parses. The detail checked below shows that the global signature, which covers the
    // trusted comment, is what fails.
    file.replace(at, 13, "version 9.9.9");
    auto const forged = parse_minisign_signature(to_base64(file));
    ASSERT_TRUE(forged.ok());
    auto const forged_result = verify_minisign(*key, *forged, bytes_of(program_));
    ASSERT_FALSE(forged_result.ok());
    EXPECT_EQ(forged_result.error().detail, "global signature over the trusted comment did not verify");
}

TEST_F(UpdaterMinisign, RejectsMalformedKeysAndSignatures)
{
    auto const key_file = read_text_file(trusted_.public_file);
    auto const signature_file = from_base64(trusted_.sign(*folder_ / "program"));
    // Needs a text that ends in a newline. Once that is dropped, the last newline left is the end
    // of the line before: "a\nb\nc\n" becomes "a\nb\n".
    auto const without_last_line = [](std::string text) {
        text.pop_back(); // the final newline
        return text.substr(0, text.rfind('\n') + 1);
    };

    struct Case {
        char const* name;
        std::string text;
    };
    // Padded base64 has a length divisible by four, so cutting five characters leaves a remainder
    // of three: 160 would become 155. The later cases are good base64 whose content is wrong, so
    // they get past the decoding.
    Case const bad_keys[] = {
        {"empty", ""},
        {"not base64", "not base64!"},
        // Cut to a length that no padded base64 text has, whatever the length of the key file.
        {"no padding", to_base64(key_file).substr(0, to_base64(key_file).size() - 5)},
        {"the key line alone", to_base64(key_file.substr(key_file.find('\n') + 1))},
        {"comment only", to_base64(key_file.substr(0, key_file.find('\n') + 1))},
        {"a signature in place of a key", to_base64(signature_file)},
    };
    for (auto const& c : bad_keys) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_minisign_public_key(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, "The built-in update key is not a valid minisign public key.");
    }

    // The signature line with its algorithm bytes changed from "ED" to "EW".
    std::string unknown_algorithm = signature_file;
    auto const line_start = unknown_algorithm.find('\n') + 1;
    auto const line_end = unknown_algorithm.find('\n', line_start);
    auto signature_line = from_base64(unknown_algorithm.substr(line_start, line_end - line_start));
    // The algorithm is the first two bytes of the decoded line, so the line is decoded, changed
    // and encoded again. Key id and signature bytes stay as they were.
    signature_line[1] = 'W';
    unknown_algorithm.replace(line_start, line_end - line_start, to_base64(signature_line));
    Case const bad_signatures[] = {
        {"empty", ""},
        {"not base64", "%%%%"},
        {"three lines", to_base64(without_last_line(signature_file))},
        {"a key in place of a signature", to_base64(key_file)},
        {"unknown algorithm", to_base64(unknown_algorithm)},
    };
    for (auto const& c : bad_signatures) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_minisign_signature(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, "The update's signature is not a valid minisign signature.");
    }
}
