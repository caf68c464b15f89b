/*
 * Checks how record metadata is written to and read from JSON. The writing tests build one sample
 * record and compare its text byte for byte with fixture files or literals. The reading test wraps
 * the metadata in a small struct, varies the rev and deletedAt members, and compares the exact
 * error messages.
 */
#include "storage/record_meta.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "json/json_read.h"
#include "json/json_write.h"

namespace mireudam::storage {
namespace {

// Binary mode keeps line endings as stored, which a byte comparison needs. A file that cannot be
// opened gives an empty string, so the fault shows up as a mismatch in the comparison.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/json/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

RecordMeta sample_meta() {
  return RecordMeta{"01JQ3ZK5W8X1Y2Z3A4B5C6D7E8", "2025-03-02T01:02:03.456Z",
                    "2025-03-02T01:02:04.000Z", 2, "dev-1", std::nullopt};
}

nlohmann::ordered_json sample_record(const RecordMeta& meta) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the metadata has to be written first to stand at the
  // head of the record.
  write_record_meta(record, meta);
  record["name"] = "2학년 3반 \"담임\"";
  record["memberIds"] = {"S1", "S2"};
  record["activityNames"] = nlohmann::ordered_json::array();
  record["levels"] = nlohmann::ordered_json::object();
  // The nested braces make an object, as the inner list is a pair that starts with a string; the
  // flat list for memberIds makes an array.
  record["nested"] = {{"tab", "a\tb"}};
  return record;
}

TEST(RecordMetaTest, FileAndCompactFormsMatchGoldenBytes) {
  EXPECT_EQ(json::to_file_text(sample_record(sample_meta())),
            fixture("record_live.pretty.json"));
  RecordMeta deleted = sample_meta();
  deleted.deleted_at = "2025-03-03T00:00:00.000Z";
  EXPECT_EQ(json::to_compact_text(sample_record(deleted)), fixture("record_deleted.compact.json"));
}

TEST(RecordMetaTest, ValueFormIsKeySorted) {
  nlohmann::json value = nlohmann::json::object();
  write_record_meta_value(value, sample_meta());
  // Added last, yet expected between id and rev, because nlohmann::json sorts its keys.
  value["name"] = "a";
  EXPECT_EQ(json::to_compact_text(value),
            R"({"createdAt":"2025-03-02T01:02:03.456Z","id":"01JQ3ZK5W8X1Y2Z3A4B5C6D7E8","name":"a","rev":2,"updatedAt":"2025-03-02T01:02:04.000Z","updatedBy":"dev-1"})");
}

TEST(RecordMetaTest, InvalidUtf8IsReplacedNotThrown) {
  // The byte 0xFF never occurs in UTF-8 and comes out as U+FFFD, the bytes EF BF BD. The literal
  // is split because "b" would otherwise be read as part of the hex escape.
  nlohmann::ordered_json value = {{"name", std::string("a\xFF" "b")}};
  EXPECT_EQ(json::to_compact_text(value), "{\"name\":\"a\xEF\xBF\xBD" "b\"}");
}

struct Holder {
  RecordMeta meta;
};
// merged() reads the metadata keys from the same object as the holder's own, so the test passes
// them at the top level. The static builds the reader once.
const json::StructReader<Holder>& describe(std::type_identity<Holder>) {
  static const auto reader =
      json::StructReader<Holder>("Holder").merged(&Holder::meta, describe(std::type_identity<RecordMeta>{}));
  return reader;
}

TEST(RecordMetaTest, ReadingRules) {
  // Leaves out rev, so each row supplies its own and the "missing rev" row adds nothing.
  const std::string base =
      R"("id":"A","createdAt":"c","updatedAt":"u","updatedBy":"d")";
  struct Case {
    const char* name;
    std::string extra;
    const char* error;  // empty: reads
  };
  // rev must be written as a plain whole number: 1.0 and 1e2 are refused although their values are
  // whole, and 1e2 is reported as 100.0. Zero is accepted.
  const Case kCases[] = {
      {"rev 0 reads", R"(,"rev":0)", ""},
      {"null deletedAt is live", R"(,"rev":1,"deletedAt":null)", ""},
      {"fraction", R"(,"rev":1.0)", "invalid type: floating point `1.0`, expected u64"},
      {"exponent", R"(,"rev":1e2)", "invalid type: floating point `100.0`, expected u64"},
      {"string", R"(,"rev":"1")", "invalid type: string \"1\", expected u64"},
      {"negative", R"(,"rev":-1)", "invalid value: integer `-1`, expected u64"},
      {"missing rev", "", "missing field `rev`"},
      {"deletedAt of another type", R"(,"rev":1,"deletedAt":5)",
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto read = json::read_text<Holder>("{" + base + c.extra + "}");
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_TRUE(read->meta.live());
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
    }
  }
  auto no_by = json::read_text<Holder>(R"({"id":"A","createdAt":"c","updatedAt":"u","rev":1})");
  ASSERT_FALSE(no_by);
  EXPECT_EQ(no_by.error().message, "missing field `updatedBy`");
}

}  // namespace
}  // namespace mireudam::storage
