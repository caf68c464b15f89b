// The rendered pages read by the real engine and prepared for sending with the class's terms:
// what leaves the PC is black over every drawn name and number, a second reading of it finds no
// roster name or number but still the page's text, little else turned black, a page without
// names goes out as it would without terms, and a page of scribbles is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "deid/picture_masking.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "support/rendered_pages.h"
#include "support/second_reading.h"
#include "text/utf8.h"
#include "util/base64.h"

namespace mireudam::ocr {
namespace {

namespace fs = std::filesystem;
const fs::path kPages = fs::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

// What no sent picture may show: full names, given names, student codes, the phone's groups.
std::vector<std::string> forbidden() {
  const nlohmann::json roster = nlohmann::json::parse(test::file_bytes(kPages / "roster.json"));
  std::vector<std::string> words = {"2345", "6789"};
  for (const auto& student : roster["students"]) {
    const std::string name = student["name"];
    words.push_back(name);
    // A Hangul syllable takes three bytes in UTF-8. A roster name therefore needs at least two
    // syllables: one alone would leave an empty word here, which find() reports in every text.
    words.push_back(name.substr(3));  // the given name after the one-syllable family name
    words.push_back(student["code"]);
  }
  words.push_back(roster["teacher"]);
  return words;
}

// Lets a name be found even when the engine reads gaps between its syllables. It goes by code
// points because white space outside ASCII takes several bytes.
std::string without_space(const std::string& text) {
  std::string out;
  for (const char32_t c : text::to_code_points(text)) {
    if (!text::is_unicode_white_space(c)) text::append_utf8(out, c);
  }
  return out;
}

platform::OcrEngine& engine() { return test::rendered_page_engine(); }

int gray(const RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
  // The weights add up to 256, so the shift brings the sum back to 0 to 255: white gives exactly
  // 255 and black 0.
  return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
}

// A decoded part with what is needed to go between page and part: a page point (px, py) lies at
// (px * scale, (py - top) * scale), and the checks below use this in both directions.
struct SentPart {
  RgbPicture picture;
  std::uint32_t top = 0;
  double scale = 1;  // sent pixels per page pixel
};

class RenderedPageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RenderedPageTest, NamesAreGoneFromWhatIsSent) {
  const std::string name = GetParam();
  const nlohmann::json sidecar = test::rendered_sidecar(kPages, name);
  const std::string jpeg = test::file_bytes(kPages / (name + ".jpg"));
  const RgbPicture page = *decode_picture(jpeg);
  std::vector<domain::PagePart> parts;
  for (const auto& part : sidecar["parts"]) parts.push_back({part[0], part[1]});
  const auto terms = *deid::picture_mask_terms(test::rendered_roster_terms(kPages));
  auto prepared = prepare_page_for_sending(engine(), util::base64_encode(jpeg), parts, &terms);
  ASSERT_TRUE(prepared) << prepared.error().message << " " << prepared.error().detail.value_or("");
  // With terms given, boxes must be present even when nothing was found; an empty list and a
  // missing one mean different things.
  ASSERT_TRUE(prepared->boxes);
  std::vector<SentPart> sent;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SentPart part;
    // The prepared parts are matched to the requested ones by index, so their order must stay the
    // same.
    part.picture = *decode_picture(*util::base64_decode(prepared->parts[i]));
    part.top = parts[i].top;
    // Taken from the widths but used for rows as well, so it relies on each part spanning the
    // whole page width and being scaled equally both ways.
    part.scale = static_cast<double>(part.picture.width) / page.width;
    sent.push_back(std::move(part));
  }
  std::vector<nlohmann::json> hidden;
  for (const auto& item : sidecar["items"]) {
    const std::string kind = item["kind"];
    if (kind == "name" || kind == "number" || kind == "phone") hidden.push_back(item);
  }
  // Black over at least 90 % of every name, number and phone, in each part that holds it.
  for (const auto& item : hidden) {
    const double x = item["box"][0], y = item["box"][1], w = item["box"][2], h = item["box"][3];
    for (const SentPart& part : sent) {
      const double bottom = part.top + part.picture.height / part.scale;
      // An item belongs to a part when its middle row lies in it. For a part with top 0, 600 rows
      // and scale 0.5, bottom is 1200; an item at y 1190 with height 30 has its middle at 1205 and
      // is not looked for there.
      if (y + h / 2 < part.top || y + h / 2 >= bottom) continue;
      int dark = 0, all = 0;
      for (double py = y; py < y + h; py += 1) {
        for (double px = x; px < x + w; px += 1) {
          const auto sx = static_cast<std::uint32_t>(px * part.scale);
          const auto sy = static_cast<std::uint32_t>((py - part.top) * part.scale);
          if (sx >= part.picture.width || sy >= part.picture.height) continue;
          ++all;
          // Gray up to 40 counts as black, so painted pixels need not be exactly 0 after scaling
          // and encoding.
          dark += gray(part.picture, sx, sy) <= 40 ? 1 : 0;
        }
      }
      EXPECT_GE(dark, all * 9 / 10) << item.dump();
    }
  }
  // Little else turned black: compared with the page cut and scaled the same way unpainted.
  auto plain = prepare_page_for_sending(util::base64_encode(jpeg), parts);
  ASSERT_TRUE(plain);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const RgbPicture before = *decode_picture(*util::base64_decode(plain->parts[i]));
    const RgbPicture& after = sent[i].picture;
    std::uint64_t turned = 0;
    for (std::uint32_t sy = 0; sy < after.height; ++sy) {
      for (std::uint32_t sx = 0; sx < after.width; ++sx) {
        // A pixel has turned only if it was above 100 and is now 40 or less. The gap between the
        // limits keeps dark strokes that differ slightly in the two pictures from being counted.
        if (gray(after, sx, sy) > 40 || gray(before, sx, sy) <= 100) continue;
        // Back to page pixels, the unit of the item boxes.
        const double px = sx / sent[i].scale, py = sy / sent[i].scale + sent[i].top;
        bool near_hidden = false;
        for (const auto& item : hidden) {
          const double x = item["box"][0], y = item["box"][1], w = item["box"][2],
                       h = item["box"][3];
          // The margin around an item is a fifth of its longer side, at least 2, plus 12. A box of
          // 100 by 30 gets 20 + 12 = 32 page pixels on every side, within which black is expected.
          const double m = std::max(0.2 * std::max(w, h), 2.0) + 12;
          near_hidden = near_hidden || (px >= x - m && px <= x + w + m && py >= y - m &&
                                        py <= y + h + m);
        }
        turned += near_hidden ? 0 : 1;
      }
    }
    // Fewer than 3 % of the part's pixels may have turned; for 800 by 1000 that means at most
    // 23,999.
    EXPECT_LT(turned, static_cast<std::uint64_t>(after.width) * after.height * 3 / 100);
  }
  // A second reading of every sent part finds no roster name or number, but the page's text.
  const std::vector<std::string> banned = forbidden();
  std::string all_read;
  for (const SentPart& part : sent) {
    // One part can give several readings. Each must be free of the banned words, and all of them
    // together count as the text that was read.
    for (const std::string& text : test::second_readings(part.picture)) {
      const std::string squeezed = without_space(text);
      all_read += squeezed;
      for (const std::string& word : banned) {
        EXPECT_EQ(squeezed.find(word), std::string::npos) << word << " in " << text;
      }
    }
  }
  int words_found = 0;
  for (const auto& item : sidecar["items"]) {
    // all_read holds no white space, so an item text with a space in it could not be found.
    if (item["kind"] == "text" && all_read.find(item["text"].get<std::string>()) != std::string::npos) {
      ++words_found;
    }
  }
  // Shows that the second reading did read the page. If it returned nothing, the search for banned
  // words above would pass without proving anything.
  EXPECT_GE(words_found, 2);
}

INSTANTIATE_TEST_SUITE_P(Pages, RenderedPageTest,
                         ::testing::Values("header", "bordered", "bordered_turn1", "bordered_turn2",
                                           "bordered_turn3", "class_sheet", "bordered_photo",
                                           "tall"));

TEST(RenderedPagesTest, APageWithoutNamesGoesOutUnchangedAndScribblesAreRefused) {
  const auto terms = *deid::picture_mask_terms(test::rendered_roster_terms(kPages));
  const std::string plain = util::base64_encode(test::file_bytes(kPages / "no_names.jpg"));
  const std::vector<domain::PagePart> whole = {{0, 1754}};
  auto masked = prepare_page_for_sending(engine(), plain, whole, &terms);
  ASSERT_TRUE(masked) << masked.error().message;
  ASSERT_TRUE(masked->boxes);
  EXPECT_TRUE(masked->boxes->empty());
  auto unmasked = prepare_page_for_sending(plain, whole);
  ASSERT_TRUE(unmasked);
  // With nothing to hide, going through the engine must leave the encoded parts identical to those
  // made without terms.
  EXPECT_EQ(masked->parts, unmasked->parts);
  const std::string scribbles = util::base64_encode(test::file_bytes(kPages / "scribbles.jpg"));
  auto refused = prepare_page_for_sending(engine(), scribbles, whole, &terms);
  // A page that cannot be read must fail. Letting it through with an empty box list would look the
  // same as a page on which no names were found.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, std::string(kUnreadablePagePicture));
}

TEST(RenderedPagesTest, SixPagesPreparedAtOnceAreAllMasked) {
  const auto terms = *deid::picture_mask_terms(test::rendered_roster_terms(kPages));
  const char* const names[] = {"bordered", "bordered_turn1", "bordered_turn2",
                               "bordered_turn3", "header", "class_sheet"};
  // Every slot starts as a failure, so a page whose thread stored nothing is caught by the
  // assertion below.
  std::vector<Result<PreparedPage, ai::AiError>> results(6, fail(ai::AiError{}));
  {
    // The threads are joined when this vector is destroyed at the end of the block, so all results
    // are written before the loop after it reads them.
    std::vector<std::jthread> pages;
    for (std::size_t i = 0; i < 6; ++i) {
      // i is captured by value because the loop goes on changing it while the threads run. Each
      // thread writes only its own slot, and the vector is not resized meanwhile, so no lock is
      // needed.
      pages.emplace_back([&, i] {
        const std::string jpeg = test::file_bytes(kPages / (std::string(names[i]) + ".jpg"));
        const RgbPicture page = *decode_picture(jpeg);
        results[i] = prepare_page_for_sending(engine(), util::base64_encode(jpeg),
                                              {{0, page.height}}, &terms);
      });
    }
  }
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(results[i]) << results[i].error().message;
    EXPECT_FALSE(results[i]->boxes->empty());
  }
  // hardware_concurrency() may return 0 when the number is unknown, hence the lower bound of 1. On
  // four cores the six pages must make do with at most four engines at a time.
  const unsigned cap = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_LE(engine().counts().built, cap);
  EXPECT_LE(engine().counts().peak_busy, cap);
}

}  // namespace
}  // namespace mireudam::ocr
