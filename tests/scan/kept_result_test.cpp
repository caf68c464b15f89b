/*
 * Checks the stored form of a scan result: how page records are built, which JSON text kept_text
 * writes, and which texts read_kept_text accepts. Results are written and read back to show that
 * nothing is lost, and the written text is compared literally to pin down key order and spelling.
 * Reading is more lenient than writing: some keys may be absent and arrays may stand for objects,
 * but wrong values and trailing text are refused.
 */
#include "scan/service/kept_result.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_write.h"

namespace mireudam::scan {
namespace {

using nlohmann::ordered_json;

// The compact JSON of an empty report. It is spliced into the expected and stored texts, so these
// tests do not depend on the report's own fields.
std::string report_text() { return json::to_compact_text(scan_report_json(ScanReport{})); }

TEST(KeptResultTest, PagesCountWhatWasPaintedAndListEachStampedStudentOnce) {
  // The second and third arguments are added up, 3 + 2 = 5, and the repeated "B" is listed once,
  // after "A".
  EXPECT_EQ(kept_page(3, 3, 2, {"B", "A", "B"}), (KeptPage{3, 5, {"A", "B"}}));
  EXPECT_EQ(kept_page(1, 0, 0, {}), (KeptPage{1, 0, {}}));
  // Byte order: upper case before lower case, shorter before longer.
  EXPECT_EQ(kept_page(1, 0, 0, {"b", "B", "aa", "a"}).stamped,
            (std::vector<std::string>{"B", "a", "aa", "b"}));

  Kept kept;
  kept.pages = {kept_page(1, 0, 0, {}), kept_page(2, 1, 0, {"s1"})};
  const std::string text = kept_text(kept);
  // A missing form is written as null rather than left out, and reads back as no form.
  EXPECT_EQ(text,
            R"({"report":)" + report_text() +
                R"(,"pages":[{"n":1,"painted":0,"stamped":[]},)"
                R"({"n":2,"painted":1,"stamped":["s1"]}],"form":null,"formSavedBefore":false})");
  auto read = read_kept_text(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, kept);
  EXPECT_FALSE(read->form);
}

TEST(KeptResultTest, TheFormIsKeptWithItsOwnKeyOrder) {
  Kept kept;
  // The box is made of floats, yet 0.1F must be written as 0.1 and not with the digits of its
  // double value. The empty optional after the box leaves no key at all between nameBox and
  // headerPages.
  kept.form = storage::FormTemplate{"f1",         "학습지",
                                    {"학번"},     storage::RelBox{0.1F, 0.2F, 0.3F, 0.05F},
                                    std::nullopt, {storage::HeaderPagesKind::kEvery, 2},
                                    "t"};
  kept.form_saved_before = true;
  const std::string text = kept_text(kept);
  EXPECT_NE(
      text.find(R"("form":{"id":"f1","name":"학습지","anchors":["학번"],)"
                R"("nameBox":{"x":0.1,"y":0.2,"w":0.3,"h":0.05},)"
                R"("headerPages":{"kind":"every","n":2},"savedAt":"t"},"formSavedBefore":true})"),
      std::string::npos)
      << text;
  auto read = read_kept_text(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, kept);
}

TEST(KeptResultTest, StoredTextsReadWhatTheyMayAndRefuseTheRest) {
  const std::string report = report_text();
  struct Case {
    std::string_view name;
    std::string text;
    bool readable;
  };
  // A page may lack stamped, and the whole may lack form and formSavedBefore; report, pages, n and
  // painted are required. Arrays take their values by position, and trailing optional ones may be
  // left out. 4294967296 is 2^32, one more than 32 bits hold. An absent formSavedBefore is fine,
  // but null is not a boolean. White space may surround the text, but a byte-order mark does not
  // count as such.
  const Case kCases[] = {
      {"without form and formSavedBefore", R"({"report":)" + report + R"(,"pages":[]})", true},
      {"a page without stamped", R"({"report":)" + report + R"(,"pages":[{"n":1,"painted":2}]})",
       true},
      {"a page without painted", R"({"report":)" + report + R"(,"pages":[{"n":1,"stamped":[]}]})",
       false},
      {"a page without n", R"({"report":)" + report + R"(,"pages":[{"painted":1}]})", false},
      {"without pages", R"({"report":)" + report + "}", false},
      {"without report", R"({"pages":[]})", false},
      {"arrays of values", "[" + report + R"(,[[1,5]]])", true},
      {"a page as a short array", "[" + report + R"(,[[1,5,["s"]],[2,0]],null,false])", true},
      {"a page array without painted", "[" + report + R"(,[[1]]])", false},
      {"a negative painted count", R"({"report":)" + report + R"(,"pages":[{"n":1,"painted":-1}]})",
       false},
      {"painted past u32", R"({"report":)" + report + R"(,"pages":[[1,4294967296]]})", false},
      {"an unknown key", R"({"report":)" + report + R"(,"pages":[],"later":{"x":[1]}})", true},
      {"formSavedBefore null", R"({"report":)" + report + R"(,"pages":[],"formSavedBefore":null})",
       false},
      {"a repeated key", R"({"report":)" + report + R"(,"pages":[],"pages":[]})", false},
      {"followed by a line feed", R"({"report":)" + report + R"(,"pages":[]})" + "\n", true},
      {"white space around",
       " \t\r\n" + std::string(R"({"report":)") + report + R"(,"pages":[]})" + "\r\n\t ", true},
      {"followed by x", R"({"report":)" + report + R"(,"pages":[]})" + "x", false},
      {"after a byte-order mark",
       "\xEF\xBB\xBF" + std::string(R"({"report":)") + report + R"(,"pages":[]})", false},
      {"a damaged report", R"({"report":{"pages":1},"pages":[]})", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    auto read = read_kept_text(c.text);
    EXPECT_EQ(read.has_value(), c.readable) << (read ? "" : read.error().text());
  }
  // The table shows only whether a text is readable, so the values filled in for absent keys are
  // checked here: no stamped students, no form, and false.
  auto defaults = read_kept_text(R"({"report":)" + report + R"(,"pages":[{"n":4,"painted":2}]})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->pages, (std::vector<KeptPage>{{4, 2, {}}}));
  EXPECT_FALSE(defaults->form);
  EXPECT_FALSE(defaults->form_saved_before);
  // In the array form [1,5] the first value is the page number and the second the painted count.
  auto arrays = read_kept_text("[" + report + R"(,[[1,5]]])");
  ASSERT_TRUE(arrays);
  EXPECT_EQ(arrays->pages, (std::vector<KeptPage>{{1, 5, {}}}));
}

}  // namespace
}  // namespace mireudam::scan
