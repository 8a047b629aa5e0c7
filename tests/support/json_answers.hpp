#pragma once

// Reading the JSON texts that commands answer, in tests.

#include "core/json_text.hpp"
#include "core/result.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvanta::testing {

template <typename T>
T ok(Result<T> result)
{
    EXPECT_TRUE(result.ok()) << result.error().message;
    return std::move(result).value();
}

inline nlohmann::json parse(Result<JsonText> result)
{
    return nlohmann::json::parse(ok(std::move(result)).text);
}

// The keys of a record in the order they were sent.
inline std::vector<std::string> keys_of(nlohmann::json const& record)
{
    std::vector<std::string> keys;
    for (auto const& item : record.items())
        keys.push_back(item.key());
    return keys;
}

inline std::vector<std::string> names_of(nlohmann::json const& list)
{
    std::vector<std::string> names;
    for (auto const& item : list)
        names.push_back(item["name"]);
    return names;
}

} // namespace orvanta::testing
