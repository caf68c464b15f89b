// The pages of a confirmed scan as they leave for an AI: the notices in their order of checks,
// the first batch page deciding, the stored bytes sent as they are when nothing is to be painted,
// the teacher's areas painted black (also one added after a confirmation that kept the review
// open), the bands of the page and what the batch page hands on.
#include "scan/service/send_scanned_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/picture_codec.h"
#include "scan/review_fixture.h"
#include "storage/material_store.h"
#include "storage/record_files.h"

namespace mireudam::scan::test {
namespace {

using storage::RelBox;
using storage::ScanBatchPage;

// Every channel is 200, so a painted pixel (near 0) and an untouched one (near 200) stay far apart
// even after JPEG rounding. The thresholds 40 and 150 in the tests below rest on that gap.
std::string light_page(std::uint32_t width, std::uint32_t height) {
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.assign(std::size_t{width} * height * 3, 200);
  return ocr::encode_jpeg(picture).value();
}

ScanBatchPage batch_page(std::uint32_t n, bool excluded = false, std::vector<RelBox> marks = {}) {
  ScanBatchPage page;
  page.n = n;
  if (excluded) page.excluded = true;
  page.marks = std::move(marks);
  return page;
}

class SendScannedPageTest : public ReviewTest {
 protected:
  // A scanned material with this batch and these stored pages.
  std::string confirmed(std::optional<std::vector<ScanBatchPage>> pages,
                        const std::vector<std::pair<std::uint32_t, std::string>>& stored) {
    // Builds the state in two steps: first the record with its batch, then the stored pictures.
    // The two lists are independent, so a test can name a page in the batch and store no picture
    // for it, or the reverse.
    const std::string id = add_material("스캔.pdf", "pdf", "scan", 4);
    {
      // The write handle ends with this block, before the record is read again for write_store.
      auto locked = harness_->store().write();
      storage::Material copy = *storage::live_material(locked.state(), id);
      // No value leaves the material without any batch, which is a different state from a batch
      // with an empty list and gets its own notice.
      if (pages) copy.batch = storage::ScanBatch{*pages, std::nullopt, "2026-12-18T01:00:00.000Z"};
      EXPECT_TRUE(storage::save_material(locked.state(), std::move(copy)));
    }
    write_store(material(id), stored);
    return id;
  }
  Result<domain::ScannedPage> send(const std::string& id, std::uint32_t page) {
    // The material is read anew at each call, so a change made after confirmed() is seen by the
    // next send.
    return send_scanned_page(material(id), harness_->store(), page);
  }
};

TEST_F(SendScannedPageTest, APageThatMustNotGoAnswersItsNoticeInTheOrderOfTheChecks) {
  const std::string jpeg = light_page(40, 30);
  const std::string never = confirmed(std::nullopt, {{1, jpeg}});
  // Page 3 is in the batch without a stored picture, and page 4 is listed twice with the excluded
  // entry first. Were the last entry to decide, page 4 would be sent.
  const std::string id =
      confirmed(std::vector<ScanBatchPage>{batch_page(1), batch_page(2, true), batch_page(3),
                                           batch_page(4, true), batch_page(4)},
                {{1, jpeg}, {2, jpeg}, {4, jpeg}});
  struct Case {
    const char* name;
    std::string id;
    std::uint32_t page;
    std::string_view notice;
  };
  // Pages 2 and 4 have their picture stored, so nothing but the excluded flag can refuse them.
  const Case kCases[] = {
      {"no batch", never, 1, kNeverReviewed},
      {"page 0 is in no batch entry", id, 0, kPageNotReviewed},
      {"a page beyond the batch", id, 9, kPageNotReviewed},
      {"left out, its picture there", id, 2, kPageLeftOut},
      {"in the batch, its picture gone", id, 3, "가린 쪽 그림이 없어요. 다시 살펴봐 주세요."},
      {"the first of two entries decides", id, 4, kPageLeftOut},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sent = send(c.id, c.page);
    // Must stop the test here, since error() has a meaning on a failed result alone.
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.notice);
  }
  // A page whose stored picture is no JPEG answers the decoder's sentence.
  const std::string broken =
      confirmed(std::vector<ScanBatchPage>{batch_page(1)}, {{1, "not a jpeg"}});
  auto sent = send(broken, 1);
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("그림을 열지 못했습니다: ")) << sent.error();
}

TEST_F(SendScannedPageTest, APageGoesAsStoredOrWithTheTeachersAreasPaintedBlack) {
  const std::string plain = light_page(1000, 800);
  // Without marks there is nothing to paint, so this page shows the unpainted path. The other
  // fields are set to values that differ from the defaults, to prove they are handed on.
  ScanBatchPage owned = batch_page(1);
  owned.student_id = "s2";
  owned.stamped = {"s1", "s3"};
  owned.painted = 4;
  // Left, top, width and height as fractions of the page: on 1000 x 800 pixels this is columns 500
  // to 999 and rows 400 to 799.
  const RelBox quarter{0.5F, 0.5F, 0.5F, 0.5F};
  const std::string id = confirmed(
      std::vector<ScanBatchPage>{owned, batch_page(2, false, {quarter})}, {{1, plain}, {2, plain}});
  auto first = send(id, 1);
  ASSERT_TRUE(first) << first.error();
  // Byte equality, not similar pixels: decoding and encoding the page again would fail here.
  EXPECT_EQ(first->jpeg, plain);
  EXPECT_EQ(first->student_id, "s2");
  EXPECT_EQ(first->stamped_ids, (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(first->painted, 4U);
  EXPECT_EQ(first->parts, (std::vector<domain::PagePart>{{0, 800}}));

  auto second = send(id, 2);
  ASSERT_TRUE(second) << second.error();
  const ocr::RgbPicture sent = ocr::decode_picture(second->jpeg).value();
  ASSERT_EQ(sent.width, 1000U);
  ASSERT_EQ(sent.height, 800U);
  int lit_inside = 0;
  int dark_outside = 0;
  for (std::uint32_t y = 0; y < 800; ++y) {
    for (std::uint32_t x = 0; x < 1000; ++x) {
      const std::uint8_t value = sent.pixels[(std::size_t{y} * 1000 + x) * 3];
      const bool inside = x >= 500 && y >= 400;
      // JPEG codes blocks of 8 x 8 pixels, and column 500 falls inside the block 496 to 503, so
      // the black edge spreads a little. Pixels outside the area are excused within 8 pixels of an
      // edge line; pixels inside it are not, because the area must be black up to its border.
      const bool near_edge = (x >= 492 && x < 508) || (y >= 392 && y < 408);
      if (inside && value > 40) ++lit_inside;
      if (!inside && !near_edge && value < 150) ++dark_outside;
    }
  }
  EXPECT_EQ(lit_inside, 0);
  EXPECT_EQ(dark_outside, 0);
}

TEST_F(SendScannedPageTest, AMarkAddedAfterAKeptConfirmationIsPaintedToo) {
  const std::string plain = light_page(400, 300);
  const std::string id = confirmed(std::vector<ScanBatchPage>{batch_page(1)}, {{1, plain}});
  set_scan_state(id, waiting_state());
  change_state(id, [](storage::ScanState& state) {
    // Page 2 comes first and is covered whole. If the page number were ignored, page 1 would be
    // black at column 300 as well.
    state.marks = {{2, {{0.0F, 0.0F, 1.0F, 1.0F}}}, {1, {{0.0F, 0.0F, 0.5F, 1.0F}}}};
  });
  auto sent = send(id, 1);
  ASSERT_TRUE(sent) << sent.error();
  const ocr::RgbPicture picture = ocr::decode_picture(sent->jpeg).value();
  // Row 150, column 100. The mark ends at column 0.5 * 400 = 200, so columns 100 and 300 lie well
  // clear of the edge on either side.
  EXPECT_LT(picture.pixels[(150 * 400 + 100) * 3], 40);   // under the later mark
  EXPECT_GT(picture.pixels[(150 * 400 + 300) * 3], 150);  // beside it
}

TEST_F(SendScannedPageTest, ATallPageIsCutIntoTwoBands) {
  // At width 900 the page is 1.33 times as high as wide and is cut: each band is 636 rows, the
  // half of 600 plus 36, so the two share rows 564 to 635 and a line of text on the cut is whole
  // in one of them. At width 1000 the ratio is 1.2 and one band holds the page.
  const std::pair<std::uint32_t, std::vector<domain::PagePart>> kCases[] = {
      {900, {{0, 636}, {564, 1200}}}, {1000, {{0, 1200}}}};
  for (const auto& [width, bands] : kCases) {
    SCOPED_TRACE(width);
    const std::string id =
        confirmed(std::vector<ScanBatchPage>{batch_page(1)}, {{1, light_page(width, 1200)}});
    auto sent = send(id, 1);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->parts, bands);
  }
}

}  // namespace
}  // namespace mireudam::scan::test
