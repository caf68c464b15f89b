/*
 * Saves transcribed pages for one stored material and checks the two things each save must keep in
 * step: the text file beside the record, and the record's own status, note, page counts and text
 * length. The fixture stores a record without any text, then the tests call save_transcribed_page
 * in page order and look at both sides. One test makes the second of the two writes fail to see
 * that the first is undone.
 */
#include "storage/material_texts.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "storage/material_files.h"
#include "storage/records/material_record.h"
#include "support/store_fixture.h"
#include "text/utf8.h"

namespace mireudam::storage::test {
namespace {

using Op = platform::FaultInjectingFileSystem::Operation;

class MaterialTextsTest : public StoreFixture {
 protected:
  // The record starts with seven pages and status kNeedsAi, values the saves have to replace, so
  // an update that did not happen shows. The write guard ends with SetUp, before a test body uses
  // the store.
  void SetUp() override {
    store_ = load();
    Material record;
    record.meta = meta_of("P1");
    record.name = "사진.jpg";
    record.kind = MaterialKind::kImage;
    record.status = MaterialStatus::kNeedsAi;
    record.pages = 7;
    set_material_folder(record, FileFolder::shared());
    auto locked = store_->write();
    ASSERT_TRUE(persist_material_record(locked.state(), record));
  }

  // Returns a copy, since the read guard is gone once the function returns.
  Material stored() {
    auto locked = store_->read();
    return locked->materials.at("P1");
  }

  // Reads the raw bytes from disk, so the checks do not depend on the clean-up that
  // read_material_text performs.
  std::string text() { return read_file("materials/P1.txt"); }

  std::unique_ptr<RecordStore> store_;
};

TEST_F(MaterialTextsTest, PagesAreStoredBlockByBlockWithTheirHeaders) {
  // The page title is trimmed before it goes into the header, and a title of blanks counts as
  // none.
  ASSERT_TRUE(save_transcribed_page(*store_, "P1", 1, 3, "  표지 ", "가나다"));
  EXPECT_EQ(text(), "[1쪽 · 표지]\n가나다");
  EXPECT_EQ(stored().read_up_to, 1u);
  EXPECT_EQ(stored().note, "AI가 읽음 · 3쪽 중 1쪽까지");

  auto second = save_transcribed_page(*store_, "P1", 2, 3, std::nullopt, "라마");
  ASSERT_TRUE(second) << second.error();
  // Blocks are joined by one empty line, and a page without a title gets the short header.
  EXPECT_EQ(text(), "[1쪽 · 표지]\n가나다\n\n[2쪽]\n라마");
  Material body = stored();
  // The total passed with the page replaces the seven from SetUp.
  EXPECT_EQ(body.pages, 3u);
  EXPECT_EQ(body.note, "AI가 읽음 · 3쪽 중 2쪽까지");
  EXPECT_EQ(body.status, MaterialStatus::kOk);
  EXPECT_EQ(body.ai_read, true);
  // The length counts characters, headers included, not bytes; a Hangul syllable takes three bytes
  // in UTF-8.
  EXPECT_EQ(body.text_length, text::count_chars(text()));

  // A blank last page after pages with text: the whole text still holds some.
  ASSERT_TRUE(save_transcribed_page(*store_, "P1", 3, 3, "   ", "  "));
  body = stored();
  EXPECT_EQ(body.note, "AI가 읽음");
  EXPECT_EQ(body.status, MaterialStatus::kOk);
  EXPECT_EQ(body.read_up_to, 3u);

  // Page 1 again starts afresh; an unknown total keeps `pages`. Nothing but a header is empty.
  ASSERT_TRUE(save_transcribed_page(*store_, "P1", 1, 0, std::nullopt, ""));
  EXPECT_EQ(text(), "[1쪽]\n");
  body = stored();
  EXPECT_EQ(body.pages, 3u);
  EXPECT_EQ(body.status, MaterialStatus::kEmpty);
  EXPECT_EQ(body.note, "AI가 글자를 찾지 못했어요.");
  EXPECT_EQ(body.ai_read, true);
  // Five characters: the opening bracket, the digit, the syllable, the closing bracket and the
  // line break. The header counts towards the length but not towards whether the page has text.
  EXPECT_EQ(body.text_length, 5u);
}

TEST_F(MaterialTextsTest, ALaterPageWithoutATextFileStartsWithItsHeader) {
  ASSERT_TRUE(save_transcribed_page(*store_, "P1", 2, 0, std::nullopt, "본문"));
  EXPECT_EQ(text(), "[2쪽]\n본문");
  // With a total of 0 the note cannot say how many pages remain, so it has no page count.
  EXPECT_EQ(stored().note, "AI가 읽음");
}

TEST_F(MaterialTextsTest, TheStoredTextIsCleanedAndCapped) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Blanks at line ends go first and empty lines are merged afterwards. In the fourth case the
  // lines holding just blanks would otherwise not count as empty and would survive.
  const Case kCases[] = {
      {"line ends", "a\r\nb\rc\n", "a\nb\nc\n"},
      {"blanks before line ends", "a \t\nb  \r\n", "a\nb\n"},
      {"empty lines", "a\n\n\n\n\n\nb", "a\n\nb"},
      {"blank lines made empty first", "a\n \n\t\n  \nb", "a\n\nb"},
      {"blanks elsewhere stay", " a  b ", " a  b "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_transcribed_text(c.in), c.out);
  }
  // Uncapped, the file would hold 5 + 150000 + 2 + 5 + 150000 = 300012 characters, counting both
  // headers and the gap, so the second page runs into the limit.
  const std::string long_page(150000, 'x');
  ASSERT_TRUE(save_transcribed_page(*store_, "P1", 1, 2, std::nullopt, long_page));
  ASSERT_TRUE(save_transcribed_page(*store_, "P1", 2, 2, std::nullopt, long_page));
  EXPECT_EQ(text::count_chars(text()), kMaxMaterialTextChars);
  EXPECT_EQ(stored().text_length, kMaxMaterialTextChars);
}

TEST_F(MaterialTextsTest, AFailedSavePutsThePreviousTextBack) {
  ASSERT_TRUE(save_transcribed_page(*store_, "P1", 1, 2, std::nullopt, "첫 쪽"));
  const std::string before = text();
  files_.inject_failure(Op::kWrite, ENOSPC, 1, 1);  // the text goes through, the record not
  auto failed = save_transcribed_page(*store_, "P1", 2, 2, std::nullopt, "둘째 쪽");
  ASSERT_FALSE(failed);
  // The file was already replaced when the record write failed, so it has to be restored;
  // otherwise it would hold page 2 while the record still says page 1.
  EXPECT_EQ(text(), before);
  EXPECT_EQ(stored().read_up_to, 1u);
}

TEST_F(MaterialTextsTest, ReadsTheCurrentTextOfLiveMaterialsOnly) {
  // A live material without a text file is no error and reads as an empty text.
  auto empty = read_material_text(*store_, "P1");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "");
  // The byte order mark is dropped, and the byte 0xFF, which is not valid UTF-8, becomes the
  // replacement character.
  write_file("materials/P1.txt", "\xEF\xBB\xBF본문\xFF");
  auto read = read_material_text(*store_, "P1");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "본문\uFFFD");
  auto missing = read_material_text(*store_, "NONE");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
  auto page = save_transcribed_page(*store_, "NONE", 1, 1, std::nullopt, "x");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
}

}  // namespace
}  // namespace mireudam::storage::test
