/*
 * Checks how the form records are read from JSON and written back, and which boxes count as
 * usable. Records are accepted as objects with keys or as arrays by position, and read_both sends
 * the same text through the text reader and the parsed value reader so that the two cannot drift
 * apart. Optional parts may be absent, while a required part that is absent or of the wrong type
 * refuses the whole record. Written text is compared exactly, because key order and number format
 * are part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_read.h"
#include "json/json_write.h"
#include "storage/records/form_template.h"

namespace mireudam::storage {
namespace {

using Kind = HeaderPagesKind;

// Text and parsed value go through the same reader; both must agree.
template <class T>
json::ReadResult<T> read_both(std::string_view text) {
  auto from_text = json::read_text<T>(text);
  // Throws on malformed JSON, so texts given here must at least be well formed. A parsed object
  // cannot hold the same key twice, so repeated keys have to be tested with read_text alone.
  auto parsed = nlohmann::json::parse(text);
  auto from_value = json::read_value<T>(parsed);
  EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
  if (from_text && from_value) {
    EXPECT_EQ(*from_text, *from_value) << text;
  }
  // The caller sees the text reader's result, including its error; a disagreement has already been
  // reported above without stopping the test.
  return from_text;
}

TEST(FormValuesTest, HeaderPagesReadsItsKindWhereverItStands) {
  struct Case {
    std::string_view text;
    std::optional<HeaderPages> read;  // none: refused
    // Stays empty for refused rows, where nothing is written.
    std::string_view written = "";
  };
  // Only every uses n. An object with odd ignores n and stores 0, but the array form is strict
  // about length, so an extra 1 after all is refused. n must be a whole number that fits 32 bits:
  // -1, 1.0 and 4294967296, which is 2^32, all fail. Zero is read without complaint.
  const Case kCases[] = {
      {R"({"n":3,"kind":"every"})", HeaderPages{Kind::kEvery, 3}, R"({"kind":"every","n":3})"},
      {R"({"kind":"every","n":0})", HeaderPages{Kind::kEvery, 0}, R"({"kind":"every","n":0})"},
      {R"({"kind":"odd","n":3})", HeaderPages{Kind::kOdd, 0}, R"({"kind":"odd"})"},
      {R"({"kind":"all","label":"x"})", HeaderPages{Kind::kAll, 0}, R"({"kind":"all"})"},
      {R"(["every",2])", HeaderPages{Kind::kEvery, 2}, R"({"kind":"every","n":2})"},
      {R"(["odd"])", HeaderPages{Kind::kOdd, 0}, R"({"kind":"odd"})"},
      {R"(["all",1])", std::nullopt},
      {R"(["every"])", std::nullopt},
      {R"(["every",2,3])", std::nullopt},
      {R"({"kind":"every"})", std::nullopt},
      {R"({"kind":"every","n":-1})", std::nullopt},
      {R"({"kind":"every","n":1.0})", std::nullopt},
      {R"({"kind":"every","n":4294967296})", std::nullopt},
      {R"({"kind":"ALL"})", std::nullopt},
      {R"({"kind":1})", std::nullopt},
      {R"({"n":2})", std::nullopt},
      {R"("all")", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    auto read = read_both<HeaderPages>(c.text);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << (read ? "" : read.error().text());
    // A correctly refused row has no value to compare or write.
    if (!read) continue;
    EXPECT_EQ(*read, *c.read);
    EXPECT_EQ(json::to_compact_text(header_pages_json(*read)), c.written);
  }
}

TEST(FormValuesTest, HeaderPagesRefusalsOfTheKindNameTheThreeKinds) {
  // Four ways for the kind to be wrong: unknown word, wrong type, given twice, and missing. The
  // third has two valid kinds, so the repetition itself is the fault.
  for (std::string_view text :
       {R"({"kind":"ALL"})", R"({"kind":1})", R"({"kind":"all","kind":"odd"})", R"({"n":1})"}) {
    SCOPED_TRACE(std::string(text));
    auto read = json::read_text<HeaderPages>(text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("`all`, `odd`, `every`"), std::string::npos)
        << read.error().message;
  }
}

TEST(FormValuesTest, DrawnFormsTakeEachPartOrNone) {
  const RelBox box{0.1F, 0.2F, 0.3F, 0.05F};
  struct Case {
    std::string_view text;
    // The two levels differ: an empty outer value means the text is refused, an empty inner one
    // means null was read and no form was drawn.
    std::optional<std::optional<DrawnForm>> read;  // outer none: refused
  };
  // By position the parts are name box, number box, header pages. A shorter array leaves the rest
  // unset, so [] equals {}, while a fourth element is refused even if null. Inside a box all four
  // numbers are required; leaving one out or giving null refuses the whole form.
  const Case kCases[] = {
      {"{}", DrawnForm{}},
      {"null", std::optional<DrawnForm>()},
      {R"({"nameBox":null,"headerPages":{"kind":"all"}})",
       DrawnForm{std::nullopt, std::nullopt, HeaderPages{Kind::kAll, 0}}},
      {R"([null,[0.1,0.2,0.3,0.05]])", DrawnForm{std::nullopt, box, std::nullopt}},
      {R"([{"x":0.1,"y":0.2,"w":0.3,"h":0.05},null,["odd"]])",
       DrawnForm{box, std::nullopt, HeaderPages{Kind::kOdd, 0}}},
      {"[]", DrawnForm{}},
      {R"([null,null,null,null])", std::nullopt},
      {R"({"nameBox":[0.1,0.2,0.3]})", std::nullopt},
      {R"({"nameBox":{"x":0.1,"y":0.2,"w":0.3,"h":null}})", std::nullopt},
      {R"({"headerPages":"all"})", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    auto read = read_both<std::optional<DrawnForm>>(c.text);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << (read ? "" : read.error().text());
    if (read) {
      EXPECT_EQ(*read, *c.read);
    }
  }
  // Refused although both values are the same null: repeating the key is enough.
  auto repeated = json::read_text<DrawnForm>(R"({"nameBox":null,"nameBox":null})");
  EXPECT_FALSE(repeated);
}

TEST(FormValuesTest, SavedFormsDefaultWhatMayBeMissingAndRefuseTheRest) {
  auto sparse =
      json::read_text<FormTemplate>(R"({"id":"f1","name":"학습지","headerPages":["all"]})");
  ASSERT_TRUE(sparse) << sparse.error().text();
  // In the order of the fields: no anchors, no boxes, the default header pages, which equal all,
  // and an empty time.
  EXPECT_EQ(*sparse, (FormTemplate{"f1", "학습지", {}, std::nullopt, std::nullopt, {}, ""}));

  // Missing and null are not the same here. savedAt may be left out but not be null, whereas
  // headerPages and name have to be present. A second id is refused instead of one of the two
  // winning.
  for (std::string_view text : {
           R"({"id":"f1","name":"n"})",
           R"({"id":"f1","name":"n","headerPages":null})",
           R"({"id":"f1","name":"n","headerPages":{"kind":"all"},"savedAt":null})",
           R"({"id":"f1","headerPages":{"kind":"all"}})",
           R"({"id":"f1","id":"f2","name":"n","headerPages":{"kind":"all"}})",
       }) {
    SCOPED_TRACE(std::string(text));
    EXPECT_FALSE(json::read_text<FormTemplate>(text));
  }

  // All seven fields by position. The null in fourth place stands for the name box and is allowed,
  // and header pages may be an array inside the array.
  auto array = json::read_text<FormTemplate>(
      R"(["f1","n",["학번"],null,[0.1,0.2,0.3,0.05],["every",2],"2026-01-01T00:00:00.000Z"])");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_EQ(array->anchors, std::vector<std::string>{"학번"});
  EXPECT_FALSE(array->name_box);
  EXPECT_EQ(array->header_pages, (HeaderPages{Kind::kEvery, 2}));
}

TEST(FormValuesTest, SavedFormsWriteTheirKeysInOrderInBothForms) {
  // Unset boxes leave no key at all, but empty anchors and an empty time are still written. Kind
  // odd is written without n.
  FormTemplate bare{"f1", "학습지", {}, std::nullopt, std::nullopt, {Kind::kOdd, 0}, ""};
  EXPECT_EQ(
      json::to_compact_text(form_template_json(bare)),
      R"({"id":"f1","name":"학습지","anchors":[],"headerPages":{"kind":"odd"},"savedAt":""})");

  FormTemplate full = bare;
  full.anchors = {"이름", "학번"};
  // Written as 0.12345679, enough digits to read back as the same float. Whole values keep their
  // decimal point, so 1 is written as 1.0.
  full.name_box = RelBox{0.123456789F, 0.5F, 1.0F, 0.1F};
  full.number_box = RelBox{0.0F, 0.0F, 0.25F, 0.05F};
  full.saved_at = "2026-12-18T01:00:00.000Z";
  const std::string compact = json::to_compact_text(form_template_json(full));
  EXPECT_EQ(compact, R"({"id":"f1","name":"학습지","anchors":["이름","학번"],)"
                     R"("nameBox":{"x":0.12345679,"y":0.5,"w":1.0,"h":0.1},)"
                     R"("numberBox":{"x":0.0,"y":0.0,"w":0.25,"h":0.05},)"
                     R"("headerPages":{"kind":"odd"},"savedAt":"2026-12-18T01:00:00.000Z"})");
  // The pretty form of forms.json carries the same keys and values, and both read back equal.
  const std::string pretty = json::to_file_text(form_template_json(full));
  // Compares parsed values, so line breaks and key order play no part here. The exact order is
  // checked on the compact text only.
  EXPECT_EQ(nlohmann::json::parse(pretty), nlohmann::json::parse(compact));
  auto again = json::read_text<FormTemplate>(pretty);
  ASSERT_TRUE(again) << again.error().text();
  // Exact equality of floats is intended: writing and reading again must not change a single bit
  // of the boxes.
  EXPECT_EQ(*again, full);
}

TEST(FormValuesTest, BoxValuesRoundOnceToTheNearestFloat) {
  // Halfway between 1 and the next float lies 1 + 2^-24; this text is just above it, yet as a
  // double it rounds to that halfway point, and a second rounding to float would give 1.
  auto box = json::read_text<RelBox>(R"({"x":1.0000000596046448,"y":1e39,"w":-1e39,"h":7})");
  ASSERT_TRUE(box) << box.error().text();
  // The next float after 1 is 1 + 2^-23, about 1.00000012, which is why it is written as 1.0000001
  // below.
  EXPECT_EQ(box->x, std::nextafter(1.0F, 2.0F));
  // 1e39 is larger than the greatest float, about 3.4e38. Reading does not refuse it; turning such
  // a box away is left to is_usable_box.
  EXPECT_EQ(box->y, std::numeric_limits<float>::infinity());
  EXPECT_EQ(box->w, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(box->h, 7.0F);
  // Beyond the float range a value reads as an infinity and is written as null.
  EXPECT_EQ(json::to_compact_text(rel_box_json(*box)),
            R"({"x":1.0000001,"y":null,"w":null,"h":7.0})");
}

TEST(FormValuesTest, UsableBoxesAreFiniteAndInsideThePage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string_view name;
    RelBox box;
    bool usable;
  };
  // Both minimum sizes are strict, so a width of 0.005 or a height of 0.003 already fails. The far
  // edges have a little slack: 0.5 + 0.5001 = 1.0001 passes, while 0.6 + 0.6 = 1.2 does not.
  // Comparisons with NaN are false, so a check written as "refuse if smaller" would let it
  // through.
  const Case kCases[] = {
      {"ordinary", {0.1F, 0.2F, 0.3F, 0.05F}, true},
      {"to the right edge", {0.5F, 0.0F, 0.5001F, 0.1F}, true},
      {"width exactly 0.005", {0.1F, 0.1F, 0.005F, 0.1F}, false},
      {"height exactly 0.003", {0.1F, 0.1F, 0.1F, 0.003F}, false},
      {"negative x", {-0.01F, 0.1F, 0.1F, 0.1F}, false},
      {"negative y", {0.1F, -0.01F, 0.1F, 0.1F}, false},
      {"past the right", {0.6F, 0.1F, 0.6F, 0.1F}, false},
      {"past the bottom", {0.1F, 0.6F, 0.1F, 0.6F}, false},
      {"not a number", {nan, 0.1F, 0.1F, 0.1F}, false},
      {"infinite height", {0.1F, 0.1F, 0.1F, std::numeric_limits<float>::infinity()}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(is_usable_box(c.box), c.usable);
  }
}

}  // namespace
}  // namespace mireudam::storage
