// One form's rendered pages read by the real engine: three header pages with another student's
// name on each and a page that repeats the heading only. The form's anchors are its printed
// words, never a name; the follow-up page is taken for a header page and gets the band that
// hides the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ocr/ocr_reading.h"
#include "scan/fields/page_field_scan.h"
#include "scan/fields/ruling_lines.h"
#include "scan/form/form_anchors.h"
#include "scan/measures/header_bands.h"
#include "support/rendered_pages.h"
#include "text/unicode_forms.h"

namespace mireudam::scan {
namespace {

const std::filesystem::path kPages = std::filesystem::path(MIREUDAM_FIXTURES) / "scan" / "pages";
const char* const kPageNames[] = {"form_header1", "form_header2", "form_header3", "form_follow"};

// Builds a session entry the way the analysis expects it: picture size, NFC words, then the field
// scan over them. The checks are EXPECT and not ASSERT because the function returns a value. When
// the reading fails, the entry comes back with its number and size but no words, and the failure
// is already recorded.
ScanPageEntry read_entry(const std::string& name, std::uint32_t number) {
  const ocr::RgbPicture picture = test::rendered_page(kPages, name);
  EXPECT_GT(picture.width, 0u) << name;
  const auto reading = ocr::ocr_recognize(test::rendered_page_engine(), picture);
  EXPECT_TRUE(reading.has_value()) << name;
  ScanPageEntry entry;
  entry.page = number;
  entry.width = picture.width;
  entry.height = picture.height;
  if (!reading) return entry;
  for (const ocr::OcrLine& line : reading->lines) {
    // The word is copied because its text is rewritten. NFC matters since anchors and names are
    // later compared byte by byte: a Hangul syllable split into its letters would not equal the
    // composed one.
    for (ocr::OcrWord word : line.words) {
      word.text = text::to_nfc(word.text);
      entry.words.push_back(word);
    }
  }
  // Runs only after the loop, since the scan takes the page's whole word list.
  entry.reading = page_field_scan(entry.words, half_gray_image(picture),
                                  static_cast<float>(picture.width),
                                  static_cast<float>(picture.height), true);
  return entry;
}

// Edges that touch count as covered. A band {0, 0, 100, 50} covers the box [80, 40, 20, 10], which
// ends at 100 and 50, but not [90, 40, 20, 10], which ends at 110.
bool covers(const ocr::Box& band, const nlohmann::json& box) {
  const float x = box[0], y = box[1], w = box[2], h = box[3];
  return band.x <= x && band.y <= y && x + w <= band.x + band.w && y + h <= band.y + band.h;
}

TEST(RenderedMeasuresTest, AnchorsAreTheFormsWordsAndTheFollowUpPageGetsTheBand) {
  ScanSession session;
  std::uint32_t number = 0;
  for (const char* name : kPageNames) {
    ++number;
    session.pages.emplace(number, read_entry(name, number));
  }

  std::vector<AnalysisPageRecord> records;
  for (const ScanPageEntry& entry : session_pages(session)) {
    // The last value is the count of transferred bands. It starts at 0, so the 1 and the 0s
    // checked at the end come from the transfer alone.
    records.push_back({entry.reading, entry.words, entry.reading.has_student_label, 0});
  }
  ASSERT_EQ(records.size(), 4u);
  EXPECT_TRUE(records[0].header && records[1].header && records[2].header);
  EXPECT_FALSE(records[3].header);

  const std::vector<std::string> anchors = form_anchors(session);
  for (const char* heading : {"과학탐구", "활동지", "관찰기록"}) {
    EXPECT_NE(std::find(anchors.begin(), anchors.end(), heading), anchors.end()) << heading;
  }
  const nlohmann::json roster = test::rendered_sidecar(kPages, "roster");
  for (const auto& student : roster["students"]) {
    const std::string name = student["name"];
    for (const std::string& anchor : anchors) {
      // A search inside the anchor, not a comparison, so a name joined to other words is found
      // too.
      EXPECT_EQ(anchor.find(name), std::string::npos) << anchor;
    }
  }

  // Changes the records in place, which is why the header flags are checked before it.
  const std::optional<ocr::Box> band = transfer_header_bands(records);
  ASSERT_TRUE(band);
  EXPECT_EQ(records[3].transferred, 1);
  // Must stop here on an empty list: back() on it is undefined.
  ASSERT_FALSE(records[3].reading.fields.empty());
  EXPECT_EQ(records[3].reading.fields.back().label, "transferred header bands");
  EXPECT_EQ(records[3].reading.fields.back().box, *band);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].transferred, 0);
    const nlohmann::json sidecar = test::rendered_sidecar(kPages, kPageNames[i]);
    for (const auto& item : sidecar["items"]) {
      if (item["kind"] != "name" && item["kind"] != "number") continue;
      SCOPED_TRACE(item.dump());
      // One band has to cover the boxes of three different pages, so a band fitted to a single
      // page would fail.
      EXPECT_TRUE(covers(*band, item["box"]));
    }
  }
}

}  // namespace
}  // namespace mireudam::scan
