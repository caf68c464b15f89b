/*
 * Sends pages through the scan_page command with a scripted OCR engine and checks the answer, the
 * live session and the page files on disk together. Pictures are generated, encoded as JPEG and
 * decoded again, so the engine can be scripted for the exact pixels it will be shown. The fixture
 * adds one three-page scan material, and its helpers send pages for it and copy session data out
 * under the registry's lock. The last two groups build their own harnesses, to check how temporary
 * folders are cleaned up at start and how commands answer once the session registry is poisoned.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/all_commands.h"
#include "commands/scan_command.h"
#include "ocr/picture_codec.h"
#include "ocr/picture_paint.h"
#include "platform/file_lock.h"
#include "scan/scan_command_fixture.h"
#include "scan/session/page_files.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "util/base64.h"

namespace mireudam::scan::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Operation = platform::FaultInjectingFileSystem::Operation;

constexpr std::string_view kBadPicture = "쪽 그림이 올바르지 않습니다.";
// A prefix: the tests compare with starts_with, because the text of the file error follows it.
constexpr std::string_view kNotStored = "살펴본 쪽을 임시 폴더에 두지 못했습니다: ";

// Fills a picture with bright noise: random() % 6 gives 0 to 5, so each channel lies between 250
// and 255. Nothing in it can pass for a painted black run. Different seeds give different pixels,
// which lets the engine's script tell the pages of one test apart.
ocr::RgbPicture pale_page(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint8_t& value : picture.pixels) value = static_cast<std::uint8_t>(250 + random() % 6);
  return picture;
}

// A page as the web page sends it, and the picture the core decodes from it (which the scripted
// engine must be told about, since JPEG does not keep every pixel).
struct SentPage {
  std::string jpeg;
  std::string image;
  ocr::RgbPicture decoded;
};

// Encodes first and then decodes its own JPEG, so decoded matches what the command gets from
// image, not the source picture. Each value() throws if the codec fails.
SentPage sent_page(const ocr::RgbPicture& source) {
  SentPage out;
  out.jpeg = ocr::encode_jpeg(source).value();
  out.image = util::base64_encode(out.jpeg);
  out.decoded = ocr::decode_picture(out.jpeg).value();
  return out;
}

// Lays the texts out as one line of words, each 30 wide and 12 high with a gap of 6. Three texts
// start at x 5, 41 and 77, so the line ends at 107 and the picture must be wide enough for it.
mireudam::test::ScriptedAnswer reading_of(const std::vector<std::string>& texts) {
  std::vector<ocr::OcrWord> words;
  float x = 5;
  for (const std::string& text : texts) {
    words.push_back({text, x, 10, 30, 12});
    x += 36;
  }
  return {mireudam::test::engine_reading({words}), std::nullopt, false, {}};
}

mireudam::test::ScriptedAnswer failing(std::string text) {
  return {{}, std::move(text), false, {}};
}

// The resident memory of this process.
std::uint64_t resident_bytes() {
  // statm counts in memory pages, hence the multiplication by the page size. The first number, the
  // total size, is read just to reach the second. If the file cannot be opened the result is 0.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

class ScanPageCommandsTest : public ScanCommandTest {
 protected:
  ScanPageCommandsTest() { id_ = add_material("스캔.pdf", "pdf", "scan", 3); }

  // Sends with a fixed total of 3, whatever the page number. Refusals come back as replies, so a
  // test may send bad input through it.
  dispatch::CommandReply send(std::uint32_t page, const std::string& image,
                              json parts = json::array()) {
    return call("scan_page", {{"input", {{"id", id_}, {"page", page}, {"total", 3},
                                         {"image", image}, {"parts", std::move(parts)}}}});
  }
  std::string send_sentence(std::uint32_t page, const std::string& image) {
    auto reply = send(page, image);
    return reply.ok() ? "ok" : testing::reply_sentence(reply);
  }
  // A refused page fails the test but does not stop it. The caller then gets a null json, on which
  // at() throws.
  json send_ok(std::uint32_t page, const SentPage& sent) {
    auto reply = send(page, sent.image);
    EXPECT_TRUE(reply.ok()) << reply.json();
    return reply.ok() ? json(testing::reply_value(reply)) : json();
  }

  // The page numbers of the material's session; none when there is no session.
  std::optional<std::vector<std::uint32_t>> session_pages() {
    // The guard is held while the session pointer is in use, and just the numbers are copied out.
    // An existing session without pages gives an empty list, which the tests tell apart from no
    // session at all.
    auto guard = harness_->state().scan_sessions()->lock();
    EXPECT_TRUE(guard);
    const ScanSession* session = guard->find(id_);
    if (session == nullptr) return std::nullopt;
    std::vector<std::uint32_t> pages;
    for (const auto& [number, entry] : session->pages) pages.push_back(number);
    return pages;
  }
  // Copies the entry, so the caller can examine it after the lock is released. The page must have
  // been stored: the session pointer is used without a null check, and at() throws for an unknown
  // page.
  ScanPageEntry entry(std::uint32_t page) {
    auto guard = harness_->state().scan_sessions()->lock();
    return guard->find(id_)->pages.at(page);
  }

  std::size_t page_files() {
    std::size_t count = 0;
    for (const auto& file : fs::directory_iterator(harness_->state().scan_pages().folder->path())) {
      // The folder also holds the lock file that marks it as in use, which is not a page.
      if (file.path().filename() != "lock") ++count;
    }
    return count;
  }

  std::vector<SentPage> three_pages() {
    return {sent_page(pale_page(60, 40, 1)), sent_page(pale_page(60, 40, 2)),
            sent_page(pale_page(60, 40, 3))};
  }

  std::string id_;
};

TEST_F(ScanPageCommandsTest, BadPicturesAreRefusedBeforeAnyReadingAndChangeNothing) {
  const auto pages = three_pages();
  send_ok(1, pages[0]);
  send_ok(2, pages[1]);
  const int reads = engine_.reads();

  // A JPEG padded with comment segments to exactly the largest text taken.
  std::string padded = pages[2].jpeg.substr(0, 2);
  std::size_t left = 18'874'368 - pages[2].jpeg.size();
  while (left > 0) {
    // A segment takes at most 65,537 bytes: two for the marker and up to 65,535 counted by its
    // length field.
    std::size_t segment = std::min<std::size_t>(left, 65'537);
    // A segment needs at least 4 bytes, so a rest of 1 to 3 could not be filled. With 65,539 left,
    // a full segment would leave 2; taking 65,533 instead leaves 6, enough for one more.
    if (left - segment > 0 && left - segment < 4) segment -= 4;
    // The length field counts its own two bytes but not the marker, so the filler text is length -
    // 2 bytes long.
    const std::size_t length = segment - 2;
    padded += "\xFF\xFE";
    padded.push_back(static_cast<char>(length >> 8));
    padded.push_back(static_cast<char>(length & 0xFF));
    padded.append(length - 2, 'x');
    left -= segment;
  }
  padded += pages[2].jpeg.substr(2);
  ASSERT_EQ(padded.size(), 18'874'368U);
  const std::string largest = util::base64_encode(padded);
  // The byte count divides by 3, so base64 gives exactly 4/3 of it with no padding. One more
  // character is therefore one over the limit, as the second case below uses.
  ASSERT_EQ(largest.size(), 25'165'824U);

  // A small JPEG whose header claims 60,000 × 60,000 pixels.
  std::string huge = pages[2].jpeg;
  // FF C0 starts the baseline frame header. Two marker bytes, two length bytes and one precision
  // byte precede the height at offset 5 and the width at offset 7, both stored high byte first.
  const std::size_t frame = huge.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    huge[at] = static_cast<char>(60000 >> 8);
    huge[at + 1] = static_cast<char>(60000 & 0xFF);
  }

  struct Case {
    const char* name;
    std::uint32_t page;
    std::string image;
  };
  const Case kCases[] = {
      {"page 0", 0, pages[2].image},
      {"one character over the limit", 3, largest + "A"},
      {"not base64", 3, "쪽그림"},
      {"not a JPEG", 3, util::base64_encode("GIF89a not a jpeg")},
      {"a header claiming too many pixels", 3, util::base64_encode(huge)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send_sentence(c.page, c.image), kBadPicture);
    EXPECT_EQ(engine_.reads(), reads);
    // Pages 1 and 2 must survive each refusal, page 0 included, so no refused page restarts the
    // session or adds an entry.
    EXPECT_EQ(session_pages(), (std::vector<std::uint32_t>{1, 2}));
  }
  EXPECT_EQ(page_files(), 2U);
  // The claimed size is refused from the header, before any pixel is decoded.
  const std::string huge_image = util::base64_encode(huge);
  const std::uint64_t resident_before = resident_bytes();
  EXPECT_EQ(send_sentence(3, huge_image), kBadPicture);
  // Decoding at three bytes a pixel would need about 10.8 GB for the claimed size, far beyond the
  // 64 MiB allowed here.
  EXPECT_LT(resident_bytes(), resident_before + (std::uint64_t{64} << 20));

  // Exactly the limit reaches the engine.
  EXPECT_EQ(send_sentence(3, largest), "ok");
  EXPECT_GT(engine_.reads(), reads);
}

TEST_F(ScanPageCommandsTest, OtherRefusalsComeBeforeThePicture) {
  const auto pages = three_pages();
  const std::string plain = add_material("문서.pdf", "pdf", std::nullopt, 3);
  // The input is given as an array here, in the order id, page, total, image, parts.
  auto refused = call("scan_page", {{"input", {plain, 1, 3, pages[0].image, json::array()}}});
  EXPECT_EQ(testing::reply_sentence(refused), kNotPagePictures);
  auto missing = call("scan_page", {{"input", {"nope", 1, 3, pages[0].image, json::array()}}});
  EXPECT_EQ(testing::reply_sentence(missing), kMaterialMissing);
  // With English as the sole language tag the engine cannot read Korean, and the command refuses
  // although the material and the picture are good.
  engine_.tags = {"en"};
  EXPECT_EQ(send_sentence(1, pages[0].image),
            "이 PC에서 한국어 글자를 읽을 수 없어요. 한국어 글자 인식 자료(tesseract-ocr-kor)를 "
            "설치한 뒤 미르담을 다시 켜 주세요.");
  EXPECT_EQ(engine_.reads(), 0);
  EXPECT_EQ(session_pages(), std::nullopt);
}

TEST_F(ScanPageCommandsTest, LabelledPagesHintTheTurnOfTheNextOnes) {
  const auto pages = three_pages();
  // Answers are scripted per picture and quarter turn. Page 1 reads in turn 1, page 2 fails there
  // and reads in turn 3, and page 3 has no script of its own.
  engine_.answer_turn(pages[0].decoded, 1, reading_of({"이름", "번호"}));
  engine_.answer_turn(pages[1].decoded, 1, failing("실패"));
  engine_.answer_turn(pages[1].decoded, 3, reading_of({"학번", "이름"}));

  const json first = send_ok(1, pages[0]);
  EXPECT_EQ(first, json::parse(R"({"page":1,"turned":90,"header":false,"spots":0,"unreadable":false})"));
  EXPECT_EQ(entry(1).layout, 1);
  EXPECT_EQ(send_ok(2, pages[1]).at("turned"), 270);
  // Read once in the turn of the first labelled page, hinted by the last one before it.
  const int reads = engine_.reads();
  // Page 3 comes out at 270 after a single reading. That is page 2's turn, not the 90 of page 1,
  // so the most recent labelled page gives the hint. Having no labels itself, page 3 gets layout
  // 0.
  EXPECT_EQ(send_ok(3, pages[2]).at("turned"), 270);
  EXPECT_EQ(engine_.reads(), reads + 1);
  EXPECT_EQ(entry(3).layout, 0);
}

TEST_F(ScanPageCommandsTest, NamesOfTheClassAreStampedAndTheMaskedPartsKeptAsRuns) {
  const SentPage page = sent_page(pale_page(200, 80, 4));
  // The middle word is the name of a student in the fixture's class; the words around it are
  // ordinary text and must not be stamped, hence one spot.
  engine_.answer_turn(page.decoded, 0, reading_of({"과제", "김민준", "정리"}));
  const json answer = send_ok(1, page);
  EXPECT_EQ(answer.at("spots"), 1);
  const ScanPageEntry stored = entry(1);
  ASSERT_EQ(stored.stamps.size(), 1U);
  EXPECT_EQ(stored.stamps[0].student_id, "s1");
  EXPECT_EQ(stored.stamps[0].label, "학생01");
  EXPECT_EQ(stored.page, 1U);
  EXPECT_EQ(stored.width, 200U);

  // The page file holds the unmasked page and the runs that paint the name over it.
  ASSERT_TRUE(stored.file);
  auto contents = read_page_file(*stored.file);
  ASSERT_TRUE(contents) << contents.error();
  ocr::RgbPicture kept = ocr::decode_picture(contents->jpeg).value();
  // The page is pale noise, so any black run found here would mean the name had been painted into
  // the stored JPEG itself.
  EXPECT_TRUE(ocr::find_black_runs(kept).empty());
  ASSERT_FALSE(contents->runs.empty());
  ocr::paint_black_runs(kept, contents->runs);
  const ocr::Box name = stored.name_boxes.at(0).box;
  const auto cx = static_cast<std::uint32_t>(name.x + name.w / 2);
  const auto cy = static_cast<std::uint32_t>(name.y + name.h / 2);
  // Checks the red channel at the centre of the name's box, away from edges. It was at least about
  // 250 before painting, so 0 can come just from the runs.
  EXPECT_EQ(kept.pixels[(std::size_t{cy} * kept.width + cx) * 3], 0);
}

TEST_F(ScanPageCommandsTest, PageOneStartsTheSessionAgainAndPageFilesGoWithTheirEntries) {
  const auto pages = three_pages();
  for (std::uint32_t n = 1; n <= 3; ++n) send_ok(n, pages[n - 1]);
  EXPECT_EQ(page_files(), 3U);
  send_ok(3, pages[2]);  // replaced, its old file gone
  EXPECT_EQ(page_files(), 3U);
  send_ok(1, pages[0]);
  EXPECT_EQ(session_pages(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(page_files(), 1U);

  // The page file cannot be written: page 1 has emptied the session all the same.
  send_ok(2, pages[1]);
  // The failure strikes while the new page file is created, after page 1 has already cleared the
  // old entries. The session therefore exists but is empty, unlike the nullopt seen after
  // scan_stop.
  harness_->files().inject_failure(Operation::kCreate, ENOSPC);
  EXPECT_TRUE(send_sentence(1, pages[0].image).starts_with(kNotStored));
  EXPECT_EQ(session_pages(), std::vector<std::uint32_t>{});
  EXPECT_EQ(page_files(), 0U);

  for (std::uint32_t n = 1; n <= 3; ++n) send_ok(n, pages[n - 1]);
  harness_->files().inject_failure(Operation::kWrite, EIO);
  // Page 4 is new to the session and is not page 1, so a failed write must leave pages 1 to 3 as
  // they were and no partial file behind.
  EXPECT_TRUE(send_sentence(4, pages[0].image).starts_with(kNotStored));
  EXPECT_EQ(session_pages(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(page_files(), 3U);

  ASSERT_TRUE(call("scan_stop", {{"id", id_}}).ok());
  EXPECT_EQ(session_pages(), std::nullopt);
  EXPECT_EQ(page_files(), 0U);
}

TEST(ScanPageFoldersTest, TheFoldersOfEndedProgramsGoAtTheNextStart) {
  // Declared first and so destroyed last, after the lock and both harnesses that use folders
  // inside it.
  testing::TempDir temp;
  const fs::path ended = temp.path() / "scan-00000000000000000000000000000001";
  const fs::path running = temp.path() / "scan-00000000000000000000000000000002";
  const fs::path other = temp.path() / "kept-folder";
  for (const fs::path& folder : {ended, running, other}) {
    fs::create_directories(folder);
    std::ofstream(folder / "page-a") << "jpeg";
    std::ofstream(folder / "page-b") << "jpeg";
  }
  // Holding this lock is what makes the folder count as in use. The ended folder has no lock, and
  // the third one lacks the scan- name, so it is left alone whatever its contents.
  auto held = platform::lock_file_exclusive(running / "lock");
  ASSERT_TRUE(held);

  testing::HarnessOptions options;
  options.services.temp_folder = temp.path();
  auto harness = std::make_unique<testing::CommandHarness>(std::move(options));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running / "page-a"));
  EXPECT_TRUE(fs::exists(other / "page-b"));
  const fs::path own = harness->state().scan_pages().folder->path();
  EXPECT_EQ(own.parent_path(), temp.path());
  // The mask drops the special bits, so the comparison covers the ordinary permissions: the owner
  // has full access, group and others none.
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);

  // A second state beside it leaves the running one's folder alone; the folder goes with its state.
  testing::HarnessOptions beside;
  beside.services.temp_folder = temp.path();
  auto second = std::make_unique<testing::CommandHarness>(std::move(beside));
  EXPECT_TRUE(fs::exists(own));
  harness.reset();
  EXPECT_FALSE(fs::exists(own));
}

// Leaves the registry as a body that threw while holding it would.
void poison(ScanSessions& sessions) {
  try {
    auto guard = sessions.lock();
    ASSERT_TRUE(guard);
    // The guard is still alive at the throw, so it is released by unwinding. The guards taken
    // elsewhere in these tests end normally and leave the registry usable.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
}

TEST(ScanPoisonedRegistryTest, EveryCommandButStatusStopsOnAPoisonedRegistry) {
  // The harness receives pointers to the engine and the services, so both are declared before it
  // and outlive it.
  mireudam::test::ScriptedOcrEngine engine;
  ScanServices services;
  services.engine = &engine;
  testing::HarnessOptions options;
  options.services.scan = &services;
  testing::CommandHarness harness(std::move(options));
  auto add = harness.invoke(
      "main", "material_add",
      {{"input", {{"classId", ""}, {"name", "사진.jpg"}, {"kind", "image"}, {"size", 1},
                  {"pages", 1}, {"status", "ok"}, {"text", ""}, {"folder", {{"kind", "shared"}}}}}});
  ASSERT_TRUE(add.ok()) << add.json();
  const std::string id = testing::reply_value(add).at("id");
  poison(*harness.state().scan_sessions());

  const std::string image = sent_page(pale_page(20, 20, 9)).image;
  // The arguments are well formed and the picture decodes, so the one sentence expected from each
  // call comes from the registry and not from a check of the input.
  const std::pair<const char*, json> kCalls[] = {
      {"scan_start", {{"input", {{"id", id}, {"assign", {{"kind", "unknown"}}}}}}},
      {"scan_stop", {{"id", id}}},
      {"scan_page", {{"input", {id, 2, 2, image, json::array()}}}},
      {"scan_mark", {{"input", {id, 1, json::array({{0.1, 0.1, 0.2, 0.2}})}}}},
  };
  for (const auto& [name, args] : kCalls) {
    SCOPED_TRACE(name);
    auto reply = harness.invoke("main", name, args);
    EXPECT_EQ(testing::reply_sentence(reply), "작업이 멈췄습니다");
  }
  EXPECT_TRUE(harness.invoke("main", "scan_status", json::object()).ok());
}

}  // namespace
}  // namespace mireudam::scan::test
