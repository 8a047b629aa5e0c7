#pragma once

#include "support/run_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta::testing {

// Every sheet's lines of text as pdftotext lays them out (or, with "-raw", in the order the PDF draws
// them, so that a word broken over lines reads on from one line to the next), blank lines left out.
inline std::vector<std::vector<std::string>> sheets_of(std::filesystem::path const& pdf,
                                                       std::filesystem::path const& work,
                                                       std::string const& mode = "-layout")
{
    auto const out = run_command_line("pdftotext " + mode + " " + shell_quote(pdf.string()) + " -", "", work);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::vector<std::vector<std::string>> sheets;
    std::stringstream text(out.out);
    for (std::string sheet; std::getline(text, sheet, '\f');) {
        std::vector<std::string> lines;
        std::stringstream in(sheet);
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(' ') != std::string::npos)
                lines.push_back(line);
        sheets.push_back(lines);
    }
    if (!sheets.empty() && sheets.back().empty())
        sheets.pop_back();
    return sheets;
}

// Writes the documents of `plan` as the page composes them over generated data, each to
// `folder`/NAME.html: a list of {"name", "document", "findings", "hosts", "titleLength"?, "textLength"?,
// "wordLength"?, "script"?}, the last two with the words each prints in NAME.words.json
// (frontend/scripts/write-report-documents.mjs).
inline void write_composed_documents(nlohmann::json const& plan, std::filesystem::path const& folder,
                                     std::filesystem::path const& work)
{
    auto const frontend = std::filesystem::path(ORVANTA_TEST_DATA_DIR) / "../../frontend";
    auto const plan_file = work / "plan.json";
    std::ofstream(plan_file, std::ios::binary) << plan.dump();
    auto const written = run_command_line(
        "cd " + shell_quote(frontend.string()) + " && node scripts/write-report-documents.mjs --plan " +
            shell_quote(plan_file.string()) + " --out " + shell_quote(folder.string()),
        "", work);
    ASSERT_EQ(written.exit_code, 0) << written.err;
}

} // namespace orvanta::testing
