// material_transcribe with the program's own OCR check and preparation over the real engine: a
// personal photo of a class goes out without consent only after its names were painted, and with
// no Korean data the teacher's consent decides, as ocr_available says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chat/transcribe_fixture.h"
#include "chat/transcription/internal/transcribe_page.h"
#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "storage/record_files.h"
#include "support/roster_leak_check.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace mireudam::chat::test {
namespace {

namespace fs = std::filesystem;
using storage::MaterialKind;

const fs::path kPages = fs::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

std::string file_text(const fs::path& path) {
  // Binary mode matters because the same function reads the JPEG, whose bytes must not be changed
  // by line-end translation. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The engine of the test: Debian's data, or an empty data folder once `missing` is set.
class SwitchedEngine final : public platform::OcrEngine {
 public:
  // Atomic because the test thread sets it while the engine may be called from a job's thread.
  std::atomic<bool> missing{false};
  Result<std::vector<std::string>, std::string> languages() override {
    return target().languages();
  }
  // Asked of the real engine in both states, so the size limit for pictures does not change with
  // `missing`.
  std::uint32_t max_image_dimension() const override { return real_->max_image_dimension(); }
  Result<platform::OcrEngineReading, std::string> read(const platform::OcrEnginePicture& picture,
                                                       std::string_view tag) override {
    return target().read(picture, tag);
  }

 private:
  // The choice is made anew on each call, so a test can take the Korean data away in the middle
  // without building another harness.
  platform::OcrEngine& target() { return missing ? *empty_ : *real_; }
  // Has to stand before empty_, whose initializer uses its path. Members are also destroyed in
  // reverse order, so the folder outlives the engine that points at it.
  testing::TempDir empty_folder_;
  std::unique_ptr<platform::OcrEngine> real_ =
      platform::tesseract_ocr_engine("/usr/share/tesseract-ocr/5/tessdata");
  std::unique_ptr<platform::OcrEngine> empty_ = platform::tesseract_ocr_engine(empty_folder_.path());
};

SwitchedEngine& switched_engine() {
  // Built at first use and then shared by the tests of this program, so the state of `missing`
  // carries over from one test to the next; the fixture's constructor puts it back to false.
  static SwitchedEngine engine;
  return engine;
}

class TranscribeOcrTest : public TranscribeTest {
 protected:
  TranscribeOcrTest() : TranscribeTest(&switched_engine()) {
    switched_engine().missing = false;
    // The rendered page's pupils join the class.
    auto locked = harness_->store().write();
    storage::RecordStoreState& state = locked.state();
    const char* const names[] = {"김민준", "박서연"};
    const std::uint32_t numbers[] = {7, 11};
    // The class is saved with its full member list, so the three pupils already there are named
    // again and the two new ones are added in the loop. The checks use EXPECT because the ASSERT
    // forms return and cannot stand in a constructor.
    std::vector<std::string> members = {"s1", "s2", "s3"};
    for (int i = 0; i < 2; ++i) {
      const std::string id = "p" + std::to_string(i + 1);
      storage::Student student = storage::test::make_student(id, "", 2, 3, numbers[i]);
      student.name = names[i];
      student.school_year = 2026;
      EXPECT_TRUE(storage::save_student(state, student, {}));
      members.push_back(id);
    }
    EXPECT_TRUE(storage::save_class(state, storage::test::make_class("C1", members), {}));
  }

  json page_input(const std::string& id) const {
    return {{"id", id},
            {"page", 1},
            {"total", 1},
            {"image", util::base64_encode(file_text(kPages / "bordered.jpg"))},
            {"parts", json::array({{{"top", 0}, {"bottom", 1754}}})},
            {"consentUnmasked", false}};
  }

  // The pictures the fake server was sent, decoded.
  std::vector<ocr::RgbPicture> sent_pictures() const {
    // Picks the generate requests out of the record, takes each image_url item, cuts off the data
    // prefix and decodes the rest. The tests thus look at the pixels that were really sent, not at
    // the page they handed in.
    std::vector<ocr::RgbPicture> pictures;
    for (const auto& request : server_.requests()) {
      if (request.route != testing::FakeRoute::kGenerate) continue;
      const json body = json::parse(request.body);
      for (const auto& item : body.at("messages")[0].at("content")) {
        if (item.at("type") != "image_url") continue;
        const std::string url = item.at("image_url").at("url");
        const std::string prefix = "data:image/jpeg;base64,";
        auto bytes = util::base64_decode(url.substr(prefix.size()));
        if (bytes) pictures.push_back(*ocr::decode_picture(*bytes));
      }
    }
    return pictures;
  }
};

int gray(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
  // The weights add up to 256, so the shift by 8 divides by their sum: white stays 255 and black
  // 0. Pure red gives 77 × 255 = 19,635, which becomes 76.
  return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
}

TEST_F(TranscribeOcrTest, APersonalPhotoGoesOutWithItsNamesPainted) {
  use_openai();
  server_.answer(testing::FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body("과학 탐구 보고서", "vision-model")));
  const std::string photo = material(MaterialKind::kImage, std::nullopt, std::nullopt);
  const auto result = ok(page_input(photo));
  ASSERT_TRUE(result.is_object());
  ASSERT_TRUE(result.contains("masked")) << result.dump();
  EXPECT_GE(result.at("masked").get<int>(), 3);  // two names and the phone at least

  const std::vector<ocr::RgbPicture> pictures = sent_pictures();
  ASSERT_EQ(pictures.size(), 1u);
  const ocr::RgbPicture& sent = pictures[0];
  // The boxes in the sidecar are measured on a page 1240 pixels wide, and the sent picture may be
  // smaller. If it were 620 wide the scale would be 0.5, and a point at x = 200 would be looked up
  // at x = 100.
  const double scale = static_cast<double>(sent.width) / 1240;
  const json sidecar = json::parse(file_text(kPages / "bordered.json"));
  for (const auto& item : sidecar.at("items")) {
    if (item.at("kind") != "name" && item.at("kind") != "phone") continue;
    const double x = item["box"][0], y = item["box"][1], w = item["box"][2], h = item["box"][3];
    int dark = 0, all = 0;
    for (double py = y; py < y + h; ++py) {
      for (double px = x; px < x + w; ++px) {
        ++all;
        dark += gray(sent, static_cast<std::uint32_t>(px * scale),
                     static_cast<std::uint32_t>(py * scale)) <= 40;
      }
    }
    // Nine tenths of the sampled points must be nearly black, 900 of 1,000 for example. The rest
    // leaves room for lighter points at the edges of a box and for JPEG noise.
    EXPECT_GE(dark, all * 9 / 10) << item.dump();
  }
  const std::string sent_bytes = everything_sent();
  // The picture travels as base64, so this search concerns the text sent with it; the names inside
  // the picture were checked pixel by pixel above. Given names without the surname are looked for
  // too.
  EXPECT_THAT(testing::names_in(sent_bytes, roster_forms()), ::testing::IsEmpty());
  EXPECT_THAT(testing::names_in(sent_bytes, {"김민준", "박서연", "민준", "서연", "010-2345-6789"}),
              ::testing::IsEmpty());
}

TEST_F(TranscribeOcrTest, WithoutKoreanDataThePageNeedsConsent) {
  use_openai();
  server_.answer(testing::FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body("과학", "vision-model")));
  auto available = harness_->invoke("main", "ocr_available", json::object());
  ASSERT_TRUE(available.ok());
  EXPECT_EQ(testing::reply_value(available), true);

  // The harness stays the same, so the change in ocr_available below shows that the languages are
  // asked for again and not remembered from the first call.
  switched_engine().missing = true;
  available = harness_->invoke("main", "ocr_available", json::object());
  ASSERT_TRUE(available.ok());
  EXPECT_EQ(testing::reply_value(available), false);
  const std::string photo = material(MaterialKind::kImage, std::nullopt, std::nullopt);
  const auto refused_page = refused(page_input(photo));
  EXPECT_EQ(refused_page.at("code"), "DEID_FAILED");
  EXPECT_EQ(refused_page.at("message"), std::string(kKoreanOcrMissing));
  EXPECT_TRUE(sent_pictures().empty());

  json consented = page_input(photo);
  consented["consentUnmasked"] = true;
  const auto sent = ok(consented);
  // With consent no name search takes place, so `masked` is absent and not 0. The count of one
  // picture below also confirms that the refused call sent none.
  EXPECT_FALSE(sent.contains("masked"));
  EXPECT_EQ(sent_pictures().size(), 1u);
}

}  // namespace
}  // namespace mireudam::chat::test
