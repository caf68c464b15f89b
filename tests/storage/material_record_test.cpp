/*
 * Builds material records as JSON text, reads them with read_material and compares what the
 * writers give back. The helpers supply fixed metadata and required keys, so a test spells out
 * just the keys it is about. Successful reads go on to material_json, serialize_material or
 * write_material_record, where key order, dropped keys and defaults become visible. Refused texts
 * come from a shared case list in the test support code.
 */
#include "storage/records/material_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "json/json_write.h"
#include "storage/records/scan_fields.h"
#include "support/material_record_cases.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kMeta =
    R"("id":"M1","createdAt":"2025-03-01T00:00:00.000Z","updatedAt":"2025-03-01T00:00:00.000Z","rev":1,"updatedBy":"dev-1")";
constexpr std::string_view kRequired =
    R"("classId":"C1","name":"a.pdf","kind":"pdf","size":3,"pages":1,"status":"ok","textLength":0)";

// Puts the five metadata keys before the given ones. The argument must not be empty or start with
// a comma, since the separator is added here.
std::string record(std::string_view own) {
  return "{" + std::string(kMeta) + "," + std::string(own) + "}";
}
// Here the extra text brings its own leading comma, as in ,"example":false, so that an empty one
// would still give valid JSON.
std::string with_required(std::string_view extra) {
  return record(std::string(kRequired) + std::string(extra));
}

// Binary mode keeps line ends unchanged for the byte comparison. A file that cannot be opened
// gives an empty string, without an error at this point.
std::string fixture(const char* name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/materials/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ordered type keeps keys in the order they were written; plain nlohmann::json sorts them by
// name and would hide a wrong order.
std::vector<std::string> keys_of(const Material& material) {
  const nlohmann::ordered_json written = material_json(material);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  return keys;
}

// The input lists the seven keys in exactly the reverse of the expected order, so a writer that
// merely echoed its input would fail. Five metadata keys come first, giving twelve in all.
TEST(MaterialRecordTest, TheSevenRequiredKeysReadAndWriteBackInTableOrder) {
  auto read = read_material(record(
      R"("textLength":0,"status":"ok","pages":1,"size":3,"kind":"pdf","name":"a.pdf","classId":"C1")"));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(keys_of(*read),
            (std::vector<std::string>{"id", "createdAt", "updatedAt", "rev", "updatedBy", "classId",
                                      "name", "kind", "size", "pages", "status", "textLength"}));
}

TEST(MaterialRecordTest, AFullRecordIsWrittenInItsFileAndCompactForms) {
  const std::string file = fixture("full_material.json");
  auto read = read_material(file);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(write_material_record(*read), file);
  const std::string compact = serialize_material(*read);
  // JSON strings cannot hold a raw line break, so finding none means the whole record is on one
  // line.
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(compact.find("\": "), std::string::npos);
  EXPECT_EQ(compact.find(", \""), std::string::npos);
  // The ordered comparison covers key order too, so the two forms may differ in white space but
  // not in sequence.
  EXPECT_EQ(nlohmann::ordered_json::parse(compact), nlohmann::ordered_json::parse(file));
}

// The text is the shortest decimal that reads back as the same float. Widening 0.1f to double
// first would print 0.10000000149011612 instead of 0.1. Infinity has no such text, and a NaN
// inside a box is written as null.
TEST(MaterialRecordTest, BoxesAreWrittenAsTheShortestTextOfTheirFloat) {
  EXPECT_EQ(shortest_float_text(0.1f), "0.1");
  EXPECT_EQ(shortest_float_text(0.123456789f), "0.12345679");
  EXPECT_EQ(shortest_float_text(1e-7f), "1e-07");
  EXPECT_EQ(shortest_float_text(std::numeric_limits<float>::infinity()), std::nullopt);
  EXPECT_EQ(json::to_compact_text(rel_box_json({0.1f, 0.25f, 1.0f, std::nanf("")})),
            R"({"x":0.1,"y":0.25,"w":1.0,"h":null})");
}

// The folder keys and the outer keys are both shuffled in the second text. Reading into typed
// members removes the difference, so value form and compact text must agree.
TEST(MaterialRecordTest, ValueFormsIgnoreKeyOrder) {
  auto first = read_material(with_required(R"(,"folder":{"kind":"class","classId":"C2"})"));
  auto second = read_material(record(
      R"("folder":{"classId":"C2","kind":"class"},"textLength":0,"status":"ok","pages":1,"size":3,"kind":"pdf","name":"a.pdf","classId":"C1")"));
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(material_to_value(*first), material_to_value(*second));
  EXPECT_EQ(serialize_material(*second), serialize_material(*first));
  EXPECT_EQ(first->folder, FileFolder::of_class("C2"));
}

TEST(MaterialRecordTest, RefusesRecordsThatBreakTheReadingRules) {
  for (const testing::MaterialFileCase& c : testing::refused_material_files()) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_material(testing::material_file("M1", c.own)));
  }
}

TEST(MaterialRecordTest, AcceptsWhatMayBeAbsentAndDropsUnknownKeys) {
  auto nulls = read_material(
      with_required(R"(,"note":null,"folder":null,"batch":null,"scanState":null,"idk":[1])"));
  ASSERT_TRUE(nulls) << nulls.error().text();
  // Twelve is the five metadata keys plus the seven required ones: keys given as null and the
  // unknown idk leave no trace in the output.
  EXPECT_EQ(keys_of(*nulls).size(), 12u);
  auto example = read_material(with_required(R"(,"example":false)"));
  ASSERT_TRUE(example);
  // A given false is not the same as an absent key; it has to be written back.
  EXPECT_EQ(material_json(*example).at("example"), false);
  // The two nested objects treat defaults in opposite ways. A batch page leaves out excluded when
  // false and its empty lists, while the scan state writes zero counts and empty lists even though
  // the input had none.
  auto scan = read_material(with_required(
      R"(,"batch":{"confirmedAt":"t","pages":[{"painted":1,"n":1,"excluded":false,"stamped":[],"marks":[]}]},"scanState":{"step":"running","assign":{"studentId":"S1","kind":"one"},"startedAt":"t"})"));
  ASSERT_TRUE(scan) << scan.error().text();
  EXPECT_EQ(json::to_compact_text(material_json(*scan).at("batch")),
            R"({"pages":[{"n":1,"painted":1}],"confirmedAt":"t"})");
  EXPECT_EQ(
      json::to_compact_text(material_json(*scan).at("scanState")),
      R"({"assign":{"kind":"one","studentId":"S1"},"step":"running","startedAt":"t","pending":0,"students":0,"choices":[],"marks":[]})");
}

}  // namespace
}  // namespace mireudam::storage
