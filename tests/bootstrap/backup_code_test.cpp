#include "bootstrap/backup_code.hpp"

#include <gtest/gtest.h>

#include <array>
#include <regex>

using namespace orvanta;

TEST(BackupCode, HasTheFixedFormAndDrawsEverySymbolEvenlyInEveryPosition)
{
    // 7,200 codes put about 200 draws in each (position, symbol) cell; the bounds lie five standard
    // deviations out, so a fair generator stays inside them, while a modulo-biased or stuck one does not.
    constexpr int codes = 7200;
    constexpr std::size_t symbols = backup_code_alphabet.size();
    std::array<std::array<int, symbols>, 20> counts{};
    std::regex const form("ORVA(-[A-Z0-9]{4}){5}");
    for (int i = 0; i < codes; ++i) {
        auto const code = generate_backup_code();
        ASSERT_EQ(code.size(), backup_code_length);
        std::string const text(code.view());
        ASSERT_TRUE(std::regex_match(text, form)) << "code " << i << " does not have the fixed form";
        std::size_t position = 0;
        for (std::size_t at = 5; at < text.size(); ++at) {
            if (text[at] == '-')
                continue;
            ++counts[position++][backup_code_alphabet.find(text[at])];
        }
    }
    for (std::size_t position = 0; position < counts.size(); ++position) {
        for (std::size_t symbol = 0; symbol < symbols; ++symbol) {
            SCOPED_TRACE("position " + std::to_string(position) + ", symbol " + backup_code_alphabet[symbol]);
            EXPECT_GT(counts[position][symbol], 130);
            EXPECT_LT(counts[position][symbol], 270);
        }
    }
}
