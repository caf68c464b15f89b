/*
 * Asks the scan_preview command for page pictures and checks where each came from, how it was
 * scaled and which areas were painted black. A page can lie in the material's page store, in the
 * live session or in an older scan folder, and each source gets its own flat colour, so one pixel
 * of the answer tells which was used. The material's scan step decides the order of the sources
 * and whose marks are painted. Tests set the step, fill the sources through the fixture's helpers,
 * then decode the answer and probe pixels. The last test blocks a rendering halfway to show that
 * the session registry stays free meanwhile.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"
#include "scan/scan_command_fixture.h"
#include "scan/service/kept_result.h"
#include "scan/service/page_store.h"
#include "scan/session/page_files.h"
#include "scan/session/page_render.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "support/folder_snapshot.h"
#include "util/base64.h"

namespace mireudam::scan::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kNoPicture = "가린 쪽 그림이 없어요. 다시 살펴봐 주세요.";

// The three colours below differ from one another by far more than the tolerance of near(), and
// their lowest channel is 40, so none can be mistaken for another or for black.
struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kKept{40, 80, 200};     // the page store's page
constexpr Colour kSession{40, 200, 80};  // the live session's page
constexpr Colour kFolder{200, 60, 60};   // the older scan folder's page

std::string plain_jpeg(std::uint32_t width, std::uint32_t height, Colour colour) {
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.resize(std::size_t{width} * height * 3);
  for (std::size_t at = 0; at < picture.pixels.size(); at += 3) {
    picture.pixels[at] = colour.r;
    picture.pixels[at + 1] = colour.g;
    picture.pixels[at + 2] = colour.b;
  }
  return ocr::encode_jpeg(picture).value();
}

// Allows a difference of 8 per channel, since JPEG does not keep exact values: 40 matches 32 to
// 48. The point must lie inside the picture, as it is not checked. The bytes widen to int, so the
// differences can go negative.
bool near(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y, Colour colour) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
  auto close = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
  return close(picture.pixels[at], colour.r) && close(picture.pixels[at + 1], colour.g) &&
         close(picture.pixels[at + 2], colour.b);
}
bool black(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  return near(picture, x, y, {0, 0, 0});
}

class ScanPreviewCommandsTest : public ScanCommandTest {
 protected:
  ScanPreviewCommandsTest() { id_ = add_material("학습지.pdf", "pdf", "scan", 3); }

  // Builds a fresh state on each call, so marks from an earlier call are not carried over unless
  // given again.
  void set_step(storage::ScanStep step, std::vector<storage::ScanPageMarks> marks = {}) {
    storage::ScanState state;
    state.step = step;
    state.started_at = "2025-03-01T00:00:00.000Z";
    state.marks = std::move(marks);
    set_scan_state(id_, state);
  }
  void write_store(const std::vector<std::pair<std::uint32_t, std::string>>& pages) {
    auto path = material_page_store_path(harness_->state().paths().data_dir, material(id_));
    auto writer = PageStoreWriter::open(harness_->files(), *path).value();
    // Entry 0 of a store is the kept result as text, not a picture; the page pictures follow under
    // their own numbers. The writer takes every entry before finish().
    ASSERT_TRUE(writer->add(0, kept_text(Kept{})));
    for (const auto& [page, jpeg] : pages) ASSERT_TRUE(writer->add(page, jpeg));
    ASSERT_TRUE(writer->finish());
  }
  void write_folder_page(std::uint32_t page, const std::string& jpeg) {
    const fs::path folder = *material_scan_folder_path(harness_->state().paths().data_dir,
                                                       material(id_));
    fs::create_directories(folder);
    // Exactly large enough for the largest page number: the p, ten digits, .jpg and the closing
    // zero. Page 2 becomes p002.jpg.
    char name[16];
    std::snprintf(name, sizeof name, "p%03u.jpg", page);
    std::ofstream(folder / name, std::ios::binary) << jpeg;
  }
  // Puts a page straight into the registry without running scan_page. The caller gives the size,
  // which must match the JPEG. The page file is written before the lock is taken, and it has no
  // black runs, so black in an answer comes from the marks.
  void add_session_page(const std::string& id, std::uint32_t page, const std::string& jpeg,
                        std::uint32_t width, std::uint32_t height,
                        std::vector<storage::RelBox> marks = {}) {
    ScanPageEntry entry;
    entry.file = harness_->state().scan_pages().write(jpeg, {}).value();
    entry.page = page;
    entry.width = width;
    entry.height = height;
    entry.teacher_marks = std::move(marks);
    auto guard = harness_->state().scan_sessions()->lock();
    guard->get_or_create(id).pages[page] = std::move(entry);
  }

  // The answer decoded, or the sentence.
  std::variant<ocr::RgbPicture, std::string> preview(std::uint32_t page,
                                                     std::optional<std::uint32_t> side = {}) {
    json input = {{"id", id_}, {"page", page}};
    // Without a side the key is left out altogether, so the command falls back to its default.
    if (side) input["side"] = *side;
    auto reply = call("scan_preview", {{"input", input}});
    if (!reply.ok()) return testing::reply_sentence(reply);
    const std::string text = testing::reply_value(reply).get<std::string>();
    auto jpeg = util::base64_decode(text);
    EXPECT_TRUE(jpeg);
    return ocr::decode_picture(*jpeg).value();
  }
  ocr::RgbPicture picture(std::uint32_t page, std::optional<std::uint32_t> side = {}) {
    auto answer = preview(page, side);
    // The message is evaluated just when the expectation fails, and then the answer does hold a
    // sentence, so std::get is valid there.
    EXPECT_TRUE(std::holds_alternative<ocr::RgbPicture>(answer))
        << std::get<std::string>(answer);
    return std::holds_alternative<ocr::RgbPicture>(answer) ? std::get<ocr::RgbPicture>(answer)
                                                           : ocr::RgbPicture{};
  }
  // Gives the word picture when the command answered with one, so a comparison with an expected
  // sentence fails readably.
  std::string sentence(std::uint32_t page) {
    auto answer = preview(page);
    return std::holds_alternative<std::string>(answer) ? std::get<std::string>(answer) : "picture";
  }

  std::string id_;
};

TEST_F(ScanPreviewCommandsTest, TheSideIsHeldToItsRangeAndNothingIsEnlarged) {
  set_step(storage::ScanStep::kWaiting);
  // Page 4, of 1000 × 1500, scales as page 1 does at a quarter of the work.
  write_store({{1, plain_jpeg(2000, 3000, kKept)},
               {2, plain_jpeg(4000, 5000, kKept)},
               {3, plain_jpeg(800, 600, kKept)},
               {4, plain_jpeg(1000, 1500, kKept)}});
  struct Case {
    const char* name;
    std::uint32_t page;
    json side;
    std::uint32_t width, height;
  };
  // The side bounds the longer edge. It defaults to 1400 and is held between 200 and 3200: 1000 ×
  // 1500 becomes 933 × 1400 by default and 133 × 200 for a side of 50, while 4000 × 5000 stops at
  // 2560 × 3200. A page of 800 × 600 asked for at 1100 keeps its size.
  const Case kCases[] = {
      {"no side", 1, json(), 933, 1400},        {"a null side", 4, json("null"), 933, 1400},
      {"below the least", 4, 50, 133, 200},     {"zero", 4, 0, 133, 200},
      {"above the most", 2, 10000, 2560, 3200}, {"a review side", 1, 1100, 733, 1100},
      {"a small page", 3, 1100, 800, 600},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    json input = {{"id", id_}, {"page", c.page}};
    // The table uses the string "null" for a key sent with a null value, and an empty json for a
    // key not sent at all. Both must give the default side.
    if (c.side.is_string()) {
      input["side"] = nullptr;
    } else if (!c.side.is_null()) {
      input["side"] = c.side;
    }
    auto reply = call("scan_preview", {{"input", input}});
    ASSERT_TRUE(reply.ok()) << reply.json();
    const ocr::RgbPicture answer =
        ocr::decode_picture(*util::base64_decode(testing::reply_value(reply).get<std::string>()))
            .value();
    EXPECT_EQ(answer.width, c.width);
    EXPECT_EQ(answer.height, c.height);
    EXPECT_TRUE(near(answer, answer.width / 2, answer.height / 2, kKept));
  }
  // The input also comes as an array of two or three values.
  auto as_array = call("scan_preview", {{"input", {id_, 3, 300}}});
  ASSERT_TRUE(as_array.ok()) << as_array.json();
  EXPECT_TRUE(call("scan_preview", {{"input", {id_, 3}}}).ok());
  // The side may be missing, but the page number may not.
  EXPECT_FALSE(call("scan_preview", {{"input", {id_}}}).ok());
}

TEST_F(ScanPreviewCommandsTest, AWaitingScanShowsTheKeptPageWithTheStatesMarks) {
  // Page 1 has two entries, with page 2 between them, so the painting must gather every entry of a
  // page. On 400 × 300 the first box covers x 0 to 100 and y 0 to 75, the second x 200 to 400 and
  // y 150 to 300.
  set_step(storage::ScanStep::kWaiting, {{1, {{0, 0, 0.25F, 0.25F}}},
                                         {2, {{0.5F, 0.5F, 0.5F, 0.5F}}},
                                         {1, {{0.5F, 0.5F, 0.5F, 0.5F}}}});
  write_store({{1, plain_jpeg(400, 300, kKept)}, {3, plain_jpeg(400, 300, kKept)}});
  // A live session's page never wins over the kept one.
  add_session_page(id_, 1, plain_jpeg(400, 300, kSession), 400, 300);
  write_folder_page(2, plain_jpeg(400, 300, kFolder));
  const fs::path data = harness_->state().paths().data_dir;
  const auto before = testing::snapshot_tree(data);

  // A side of 1100 exceeds both edges, so the picture is not scaled and the probed points are
  // those of the original page.
  const ocr::RgbPicture marked = picture(1, 1100);
  EXPECT_TRUE(black(marked, 10, 10));    // the first entry's box
  EXPECT_TRUE(black(marked, 300, 250));  // the second entry's box
  EXPECT_TRUE(near(marked, 300, 50, kKept));
  EXPECT_TRUE(near(marked, 50, 250, kKept));
  const ocr::RgbPicture plain = picture(3, 1100);
  EXPECT_TRUE(near(plain, 300, 250, kKept));
  EXPECT_TRUE(near(plain, 10, 10, kKept));

  // Page 2 is not in the store: the session has none either, so the scan folder's picture,
  // unpainted although the state marks it.
  const ocr::RgbPicture folder = picture(2, 1100);
  EXPECT_TRUE(near(folder, 300, 250, kFolder));
  // Page 0 is the kept result, no picture.
  EXPECT_EQ(sentence(0).rfind("그림을 열지 못했습니다: ", 0), 0U);
  // With the session holding page 2 it answers from there.
  add_session_page(id_, 2, plain_jpeg(400, 300, kSession), 400, 300);
  // The folder still holds page 2, so a waiting scan looks in the store first, then in the session
  // and then in the folder.
  EXPECT_TRUE(near(picture(2, 1100), 300, 250, kSession));
  // Previews leave the data folder unchanged. The session page added since the snapshot does not
  // disturb this, because its file is kept elsewhere.
  EXPECT_EQ(testing::snapshot_tree(data), before);
}

TEST_F(ScanPreviewCommandsTest, ARunningScanShowsTheSessionsRenderingElseTheStoredPicture) {
  // The state marks the upper left quarter and the session entry the lower right one, so the two
  // probes below show whose marks were painted. The store also has page 1, which the live session
  // must outrank.
  set_step(storage::ScanStep::kRunning, {{1, {{0, 0, 0.5F, 0.5F}}}});
  write_store({{1, plain_jpeg(400, 300, kKept)}});
  add_session_page(id_, 1, plain_jpeg(400, 300, kSession), 400, 300,
                   {{0.5F, 0.5F, 0.5F, 0.5F}});
  const ocr::RgbPicture live = picture(1, 1100);
  EXPECT_TRUE(black(live, 300, 250));          // the entry's area
  EXPECT_TRUE(near(live, 10, 10, kSession));   // not the state's
  // Page 2 is in neither the session nor the store.
  EXPECT_EQ(sentence(2), kNoPicture);
}

TEST_F(ScanPreviewCommandsTest, AfterARestartTheStoredPageIsShownUnpainted) {
  set_step(storage::ScanStep::kRunning, {{1, {{0, 0, 0.5F, 0.5F}}}});
  write_store({{1, plain_jpeg(400, 300, kKept)}});
  const ocr::RgbPicture stored = picture(1, 1100);
  // The point lies inside the state's mark, yet keeps its colour: with no session, a running scan
  // shows the stored page as it is.
  EXPECT_TRUE(near(stored, 10, 10, kKept));
  EXPECT_EQ(sentence(2), kNoPicture);
  // The store holds entry 0 here too, but a running scan reports that there is no picture instead
  // of trying to open it.
  EXPECT_EQ(sentence(0), kNoPicture);

  const std::string plain = add_material("문서.pdf", "pdf", std::nullopt, 1);
  auto refused = call("scan_preview", {{"input", {{"id", plain}, {"page", 1}}}});
  EXPECT_EQ(testing::reply_sentence(refused), kNotPagePictures);
  ASSERT_TRUE(call("material_delete", {{"id", id_}}).ok());
  EXPECT_EQ(sentence(1), kMaterialMissing);
}

TEST_F(ScanPreviewCommandsTest, RenderingRunsOutsideTheSessionsMutex) {
  set_step(storage::ScanStep::kRunning);
  add_session_page(id_, 1, plain_jpeg(400, 300, kSession), 400, 300);
  const std::string other = add_material("다른.pdf", "pdf", "scan", 1);
  add_session_page(other, 1, plain_jpeg(400, 300, kSession), 400, 300);

  std::mutex mu;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  // Replaces the renderer with one that reports its entry and then waits for release before doing
  // the real work. It refers to the locals above, which therefore have to outlive the call;
  // held.get() below waits for that.
  render_ = [&](const ScanPageEntry& entry) {
    {
      std::unique_lock lock(mu);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    return render_scan_page(entry);
  };
  auto held = harness_->start("main", "scan_preview", {{"input", {{"id", id_}, {"page", 1}}}});
  {
    std::unique_lock lock(mu);
    // Waits until the renderer has really been entered, so the calls below are sure to overlap it.
    // The time limit turns a preview that never renders into a failure instead of a hang.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
  }
  // The registry is free while the preview renders: other scan commands go on, and even the
  // previewed material's session can go.
  EXPECT_TRUE(call("scan_stop", {{"id", other}}).ok());
  // Were the registry locked during rendering, this call and the one before it would wait for a
  // release that comes after them. The renderer must also manage without the session, whose entry
  // is gone by the time it continues.
  EXPECT_TRUE(call("scan_stop", {{"id", id_}}).ok());
  {
    std::lock_guard lock(mu);
    // Set under the mutex, so the waiting renderer cannot miss the change between testing the flag
    // and going to sleep.
    released = true;
  }
  changed.notify_all();
  const dispatch::CommandReply reply = held.get();
  ASSERT_TRUE(reply.ok()) << reply.json();
  const ocr::RgbPicture answer =
      ocr::decode_picture(*util::base64_decode(testing::reply_value(reply).get<std::string>())).value();
  EXPECT_TRUE(near(answer, 200, 150, kSession));
}

}  // namespace
}  // namespace mireudam::scan::test
