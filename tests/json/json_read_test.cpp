/*
 * Checks the typed JSON reader against a small record, a two-field struct and enums declared here,
 * whose name tables and field descriptions drive the reading. Most tests pass text to `read_text`
 * or `parse_text` and compare the value, or the exact error message, kind and position. Others
 * pass an already parsed value to `read_value`, where the same faults are reported without
 * positions. The expected columns count bytes of documents built from a shared metadata text, so
 * editing that text moves several of them.
 */
#include "json/json_read.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "storage/record_meta.h"

namespace mireudam::json {

// The enums stand outside the unnamed namespace because `EnumNames` may only be specialized in a
// namespace that encloses the template.
enum class Kind { kHomeroom, kSubject, kClub };
template <>
struct EnumNames<Kind> {
  // The order of this table is the order in which an "unknown variant" message lists the names.
  static constexpr std::array<std::pair<Kind, std::string_view>, 3> kNames{
      {{Kind::kHomeroom, "homeroom"}, {Kind::kSubject, "subject"}, {Kind::kClub, "club"}}};
};

enum class Source2 { kObserved, kReported };
template <>
struct EnumNames<Source2> {
  // Two names are joined by "or" in the error message, while the three of `Kind` are listed after
  // "one of"; both wordings are tested below.
  static constexpr std::array<std::pair<Source2, std::string_view>, 2> kNames{
      {{Source2::kObserved, "observed"}, {Source2::kReported, "reported"}}};
};

namespace {

// A small record shaped like the stored ones: own keys, then merged metadata.
struct Sample {
  std::string name;
  Kind kind = Kind::kHomeroom;
  std::uint32_t grade = 0;
  // Stays empty when the key is absent, but null is refused: a default covers a missing key, not a
  // null value.
  std::vector<std::string> tags;
  // Absent and null both leave this empty.
  std::optional<std::string> note;
  std::optional<Source2> source;
  // Its keys lie in the same JSON object as the record's own keys, not in a nested one.
  storage::RecordMeta meta;
};

// A type with an array form of two fields.
struct Pair {
  std::string question;
  std::string answer;
  // Needed by the `EXPECT_EQ` that compares a whole pair in the array form test.
  bool operator==(const Pair&) const = default;
};

// Names each key and the member it fills. No element count is given, so this type reads only from
// an object. Missing fields are reported in the order of these calls, own fields before the merged
// metadata: `{}` complains of `name`, and of `id` only once the own fields are there.
const StructReader<Sample>& describe(std::type_identity<Sample>) {
  // Built on the first call and kept for the whole run, which is what makes returning a reference
  // valid.
  static const auto reader =
      StructReader<Sample>("Sample")
          .required("name", &Sample::name)
          .required("kind", &Sample::kind)
          .required("grade", &Sample::grade)
          .defaulted("tags", &Sample::tags)
          .optional("note", &Sample::note)
          .optional("source", &Sample::source)
          .merged(&Sample::meta, describe(std::type_identity<storage::RecordMeta>{}));
  return reader;
}

// The 2 turns on the array form and is the length it demands; the order of the calls is then the
// order of the elements.
const StructReader<Pair>& describe(std::type_identity<Pair>) {
  static const auto reader = StructReader<Pair>("Pair", 2)
                                 .required("question", &Pair::question)
                                 .required("answer", &Pair::answer);
  return reader;
}

// 113 bytes without braces, to be joined after a record's own keys. Columns past the own keys,
// such as 151, 152 and 158 below, depend on this length.
constexpr const char* kMeta =
    R"("id":"A1","createdAt":"2025-03-02T01:02:03.456Z","updatedAt":"2025-03-02T01:02:03.456Z","rev":3,"updatedBy":"dev")";

// `own` must not be empty, or the comma would directly follow the opening brace.
std::string sample(const std::string& own) { return "{" + own + "," + kMeta + "}"; }

TEST(JsonReadTest, ReadsAWholeRecord) {
  // One document with several tolerated oddities: a UTF-8 byte order mark in front, an enum
  // written as a map with a null value, an unknown key with a nested value, and a null for an
  // optional field. `tags` is left out to get its default.
  auto read = read_text<Sample>(
      "\xEF\xBB\xBF" +
      sample(
          R"("name":"1반","kind":{"club":null},"grade":2,"unknown":[1,{"x":null}],"note":null)"));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->name, "1반");
  EXPECT_EQ(read->kind, Kind::kClub);
  EXPECT_EQ(read->grade, 2u);
  EXPECT_TRUE(read->tags.empty());
  EXPECT_FALSE(read->note);
  EXPECT_EQ(read->meta.rev, 3u);
  EXPECT_TRUE(read->meta.live());
}

struct ErrorCase {
  const char* name;
  std::string document;
  std::string expected;  // ReadError::text()
  ErrorKind kind;
};

TEST(JsonReadTest, FileModeErrorsHaveExactTextsAndPositions) {
  // Columns count bytes from 1. A wrong value is reported at its last byte: in `{"name":true` the
  // word fills columns 9 to 12, so 12. A missing field is reported at the closing brace, and so is
  // any fault in the merged metadata, even when the bad value stands earlier: `rev` 1.5 ends at
  // column 87, but the error says 104. The out-of-range case, 4294967296, is one more than the
  // largest u32.
  const ErrorCase kCases[] = {
      {"missing field after closing brace", "{}", "missing field `name` at line 1 column 2",
       ErrorKind::kData},
      {"missing own field reported before metadata", R"({"kind":"club","grade":1})",
       "missing field `name` at line 1 column 25", ErrorKind::kData},
      {"missing metadata after own fields", R"({"name":"a","kind":"club","grade":1})",
       "missing field `id` at line 1 column 36", ErrorKind::kData},
      {"wrong type integer for text", sample(R"("name":3,"kind":"club","grade":1)"),
       "invalid type: integer `3`, expected a string at line 1 column 9", ErrorKind::kData},
      {"wrong type boolean for text", sample(R"("name":true,"kind":"club","grade":1)"),
       "invalid type: boolean `true`, expected a string at line 1 column 12", ErrorKind::kData},
      {"null where a default exists", sample(R"("name":"a","kind":"club","grade":1,"tags":null)"),
       "invalid type: null, expected a sequence at line 1 column 47", ErrorKind::kData},
      {"unknown variant of three", sample(R"("name":"a","kind":"team","grade":1)"),
       "unknown variant `team`, expected one of `homeroom`, `subject`, `club` at line 1 column "
       "25",
       ErrorKind::kData},
      {"unknown variant of two", sample(R"("name":"a","kind":"club","grade":1,"source":"x")"),
       "unknown variant `x`, expected `observed` or `reported` at line 1 column 48",
       ErrorKind::kData},
      {"integer out of range", sample(R"("name":"a","kind":"club","grade":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 44", ErrorKind::kData},
      {"negative integer", sample(R"("name":"a","kind":"club","grade":-1)"),
       "invalid value: integer `-1`, expected u32 at line 1 column 36", ErrorKind::kData},
      {"float where an integer is wanted", sample(R"("name":"a","kind":"club","grade":2.0)"),
       "invalid type: floating point `2.0`, expected u32 at line 1 column 37", ErrorKind::kData},
      {"number as a string", sample(R"("name":"a","kind":"club","grade":"2")"),
       "invalid type: string \"2\", expected u32 at line 1 column 37", ErrorKind::kData},
      {"duplicate owned key with equal values",
       sample(R"("name":"a","name":"a","kind":"club","grade":1)"),
       "duplicate field `name` at line 1 column 18", ErrorKind::kData},
      {"metadata errors sit after the closing brace",
       R"({"name":"a","kind":"club","grade":1,"id":"A1","createdAt":"x","updatedAt":"x","rev":1.5,"updatedBy":"d"})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 104", ErrorKind::kData},
      {"metadata key given twice", sample(R"("name":"a","kind":"club","grade":1,"rev":3)"),
       "duplicate field `rev` at line 1 column 158", ErrorKind::kData},
      {"trailing characters", sample(R"("name":"a","kind":"club","grade":1)") + " x",
       "trailing characters at line 1 column 152", ErrorKind::kSyntax},
      {"second document", sample(R"("name":"a","kind":"club","grade":1)") + "{}",
       "trailing characters at line 1 column 151", ErrorKind::kSyntax},
      {"raw tab in a string", "{\"name\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11",
       ErrorKind::kSyntax},
      {"wrong type reported before a later syntax error", "{\"name\":\"a\",\n\"grade\":\"x\", ]",
       "invalid type: string \"x\", expected u32 at line 2 column 11", ErrorKind::kData},
      {"syntax error inside a passed-over value", R"({"other":[1,,2],"name":"a"})",
       "expected value at line 1 column 13", ErrorKind::kSyntax},
      {"empty document", "", "EOF while parsing a value at line 1 column 0", ErrorKind::kEof},
      {"ends inside an object", R"({"name":"a")", "EOF while parsing an object at line 1 column 11",
       ErrorKind::kEof},
      {"ends inside a string", R"({"name":"a)", "EOF while parsing a string at line 1 column 10",
       ErrorKind::kEof},
      {"trailing comma", R"({"name":"a",})", "trailing comma at line 1 column 13",
       ErrorKind::kSyntax},
      {"missing colon", R"({"name" "a"})", "expected `:` at line 1 column 9", ErrorKind::kSyntax},
      {"misspelt keyword", R"({"note":nul})", "expected ident at line 1 column 12",
       ErrorKind::kSyntax},
      {"key not a string", R"({name:1})", "key must be a string at line 1 column 2",
       ErrorKind::kSyntax},
      {"Hangul counts three bytes a character", "{\"name\":\"가나\",\"grade\":true}",
       "invalid type: boolean `true`, expected u32 at line 1 column 29", ErrorKind::kData},
  };
  // The first fault in reading order wins, which is why a wrong type is expected even where broken
  // syntax follows it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto read = read_text<Sample>(c.document);
    // A document read without an error ends the test here, since there would be no error to
    // compare.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.expected);
    EXPECT_EQ(read.error().kind, c.kind);
  }
}

TEST(JsonReadTest, RecursionLimitAtTheHundredAndTwentyEighthLevel) {
  // Gives `levels` opening brackets and as many closing ones, so the column of a refused bracket
  // equals its depth.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_text(nested(127)));
  auto deep = parse_text(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 128");
  // Also when the deep value is only passed over.
  auto skipped = read_text<Pair>(R"({"x":)" + nested(127) + R"(,"question":"q","answer":"a"})");
  // The enclosing object counts as a level too: 1 and the 127 arrays make 128, although 127 arrays
  // alone are accepted.
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message, "recursion limit exceeded");
}

TEST(JsonReadTest, ArrayFormAndItsLength) {
  auto good = read_text<Pair>(R"(["q","a"])");
  ASSERT_TRUE(good) << good.error().text();
  EXPECT_EQ(*good, (Pair{"q", "a"}));
  auto short_form = read_text<Pair>(R"(["q"])");
  ASSERT_FALSE(short_form);
  EXPECT_EQ(short_form.error().message, "invalid length 1, expected struct Pair with 2 elements");
  // `Sample` was described without an element count, so the array is refused as a type and its
  // length is not mentioned.
  auto record = read_text<Sample>(R"(["a","club",1])");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message, "invalid type: sequence, expected struct Sample");
}

TEST(JsonReadTest, ArgumentModeHasNoPositions) {
  // The parsed value no longer knows where its parts stood in the text, so messages end without
  // "at line … column …".
  auto value = nlohmann::json::parse(R"({"name":"a","kind":"club","grade":"2"})");
  auto read = read_value<Sample>(value);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "invalid type: string \"2\", expected u32");
  EXPECT_FALSE(read.error().has_position());

  auto missing = read_value<Sample>(nlohmann::json::parse(R"({"kind":"club","grade":2})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `name`");

  // The message names the two forms an enum can have: its name as a string, or a map as in
  // `{"club":null}`.
  auto kind = read_value<Kind>(nlohmann::json(3));
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().text(), "invalid type: integer `3`, expected string or map");

  auto good = read_value<Sample>(
      nlohmann::json::parse(sample(R"("name":"a","kind":"club","grade":2,"tags":["x"])")));
  ASSERT_TRUE(good) << good.error().text();
  EXPECT_EQ(good->tags, std::vector<std::string>{"x"});
  EXPECT_EQ(good->meta.id, "A1");
}

// Unlike a struct's field, which may be given only once, a repeated map key replaces the earlier
// value: `club` is first 1 and ends as 3. Keys are checked against the enum's names just as values
// are.
TEST(JsonReadTest, MapsWithEnumKeysAndLaterDuplicatesReplace) {
  auto read = read_text<std::map<Kind, int>>(R"({"club":1,"subject":2,"club":3})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->at(Kind::kClub), 3);
  auto bad = read_text<std::map<Kind, int>>(R"({"team":1})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown variant `team`, expected one of `homeroom`, `subject`, `club`");
}

TEST(JsonReadTest, ErrorTextForTheLoad) {
  // One document for each error kind. `{}` is valid JSON but lacks the fields of `Pair`, a data
  // error; the second breaks off after the four bytes of its second line; the third has a wrong
  // character at column 2.
  const std::pair<const char*, const char*> kCases[] = {
      {"{}", "JSON 형식 오류(1행 2열)"},
      {"{\n\"a\":", "JSON 중간에 끝남 오류(2행 4열)"},
      {"{]", "JSON 문법 오류(1행 2열)"},
  };
  for (const auto& [text, expected] : kCases) {
    SCOPED_TRACE(text);
    auto read = read_text<Pair>(text);
    ASSERT_FALSE(read);
    // The text shown gives just the kind and the position; the reader's detailed English message
    // is left out.
    EXPECT_EQ(json_error_text(read.error()), expected);
  }
}

}  // namespace
}  // namespace mireudam::json
