#include "core/compact_json.hpp"

#include <gtest/gtest.h>

using namespace orvanta;

TEST(CompactJson, WritesNoWhiteSpaceAndReplacesBytesThatAreNotUtf8)
{
    // Text from a file or the database may hold any bytes; dump() alone would throw on them.
    std::string const latin1 = "caf\xe9";
    nlohmann::json record = {{"b", latin1}, {"a", {1, 2.5, nullptr}}};
    EXPECT_EQ(to_compact_json(record), "{\"a\":[1,2.5,null],\"b\":\"caf\xef\xbf\xbd\"}");

    nlohmann::ordered_json ordered;
    ordered["z"] = latin1;
    ordered["a"] = true;
    EXPECT_EQ(to_compact_json(ordered), "{\"z\":\"caf\xef\xbf\xbd\",\"a\":true}");
    EXPECT_EQ(to_indented_json(ordered, 2), "{\n  \"z\": \"caf\xef\xbf\xbd\",\n  \"a\": true\n}");
}
