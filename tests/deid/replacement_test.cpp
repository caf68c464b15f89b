/*
 * Checks that replacement rows survive the trip to JSON and back, and that reading is strict about
 * their values. Writing uses a fixed key order, while reading accepts any order and ignores keys
 * it does not know. Rows can be read from text or from an already parsed value, and in both cases
 * one bad row rejects the whole list.
 */
#include "deid/replacement.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/json_write.h"

namespace mireudam::deid {
namespace {

TEST(ReplacementJsonTest, WritesKeysInTheirFixedOrder) {
  const Mapping mapping{{{ReplacementKind::kStudentName, "김철수", "학생A", 2},
                         {ReplacementKind::kStudentNo, "20315", "[학번]", 0}}};
  EXPECT_EQ(
      json::to_compact_text(mapping_json(mapping)),
      R"({"entries":[{"kind":"student_name","original":"김철수","placeholder":"학생A","count":2},)"
      R"({"kind":"student_no","original":"20315","placeholder":"[학번]","count":0}]})");
  auto back = parse_deid_mapping(json::to_file_text(mapping_json(mapping)));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, mapping);
}

TEST(ReplacementJsonTest, ReadsAllNineKindsInAnyKeyOrderPassingOverOtherKeys) {
  // Walking the name table itself means that a kind added there is tested without a change here.
  // The row below has its keys out of order and one unknown key.
  for (const auto& [kind, name] : json::EnumNames<ReplacementKind>::kNames) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(read_replacement_kind(name), kind);
    const std::string text = R"({"entries":[{"count":1,"extra":true,"placeholder":"p","kind":")" +
                             std::string(name) + R"(","original":"o"}]})";
    auto mapping = parse_deid_mapping(text);
    ASSERT_TRUE(mapping) << mapping.error().text();
    EXPECT_EQ(mapping->entries, (std::vector<Replacement>{{kind, "o", "p", 1}}));
  }
  EXPECT_EQ(read_replacement_kind("teachers"), std::nullopt);
}

TEST(ReplacementJsonTest, OneBadRowFailsTheWholeMapping) {
  // A valid row comes before the bad one in each case, so a reader that returned the rows read so
  // far would fail the test.
  const std::string good = R"({"kind":"rrn","original":"o","placeholder":"p","count":1})";
  struct Case {
    const char* name;
    std::string row;
    bool parsed_value_too = true;  // a parsed value has already kept one of two equal keys
  };
  // 4294967296 is 2^32, one more than a 32-bit count can hold. 1.0 is refused although its value
  // is whole, because the count must be written as an integer.
  const Case kCases[] = {
      {"missing count", R"({"kind":"rrn","original":"o","placeholder":"p"})"},
      {"key twice", R"({"kind":"rrn","original":"o","original":"x","placeholder":"p","count":1})",
       false},
      {"unknown kind", R"({"kind":"name","original":"o","placeholder":"p","count":1})"},
      {"negative count", R"({"kind":"rrn","original":"o","placeholder":"p","count":-1})"},
      {"count beyond 32 bits",
       R"({"kind":"rrn","original":"o","placeholder":"p","count":4294967296})"},
      {"count as float", R"({"kind":"rrn","original":"o","placeholder":"p","count":1.0})"},
      {"original not text", R"({"kind":"rrn","original":1,"placeholder":"p","count":1})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_deid_mapping(R"({"entries":[)" + good + "," + c.row + "]}"));
    if (c.parsed_value_too) {
      EXPECT_FALSE(read_replacements(nlohmann::json::parse("[" + good + "," + c.row + "]")));
    }
  }
  // A mapping without `entries` is an error and not an empty mapping.
  EXPECT_FALSE(parse_deid_mapping("{}"));
  auto rows = read_replacements(nlohmann::json::parse("[" + good + "]"));
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
  // The largest 32-bit value is still accepted, which pins the limit from the other side.
  auto largest = read_replacements(nlohmann::json::parse(
      R"([{"kind":"rrn","original":"o","placeholder":"p","count":4294967295}])"));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->front().count, 4294967295u);
}

}  // namespace
}  // namespace mireudam::deid
