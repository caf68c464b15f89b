/*
 * Runs the material and file workers against a store loaded from the fixture's data directory,
 * with records seeded straight through the persist functions. The tests seed with put, call a
 * worker, then compare the stored record through body_of and, where files matter, the contents of
 * materials/. Refusals are checked by their exact sentence, since that text is the worker's error
 * value. Write failures are injected through files_ and must be cleared before the next call that
 * is meant to succeed.
 */
#include "domain/material_workers.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "storage/material_files.h"
#include "storage/material_store.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

using namespace domain;

using Op = platform::FaultInjectingFileSystem::Operation;

// The defaults give a live PDF in class C1, so a test names only what differs. Designated
// initializers must follow the declaration order, so moving a field here can break the calls to
// put.
struct MaterialSeed {
  std::string id;
  FileFolder folder = FileFolder::of_class("C1");
  std::string created_at = "2025-03-02T00:00:00.000Z";
  MaterialKind kind = MaterialKind::kPdf;
  std::optional<bool> ai_read = {};
  std::optional<bool> personal = {};
  bool deleted = false;
};

// Starts with two live classes, C1 and C3, a deleted class C2 and a chat CH1, which serve as the
// valid and refused targets for seeding and moving.
class MaterialOperationsTest : public StoreFixture {
 protected:
  void SetUp() override {
    store_ = load();
    // Stays in scope until SetUp returns, so the records below are saved under one write access;
    // put takes its own later.
    auto locked = store_->write();
    ASSERT_TRUE(save_class(locked.state(), make_class("C1", {}), {}));
    ASSERT_TRUE(save_class(locked.state(), make_class("C3", {}), {}));
    Class gone = make_class("C2", {});
    gone.meta.deleted_at = "2025-03-03T00:00:00.000Z";
    ASSERT_TRUE(save_class(locked.state(), gone, {}));
    Conversation chat;
    chat.meta = meta_of("CH1");
    ASSERT_TRUE(persist_chat_record(locked.state(), chat));
  }

  // Saves the record only. Tests that need text, page or version files create them with
  // write_file.
  void put(const MaterialSeed& seed) {
    Material record;
    record.meta = meta_of(seed.id);
    record.meta.created_at = seed.created_at;
    if (seed.deleted) record.meta.deleted_at = "2025-03-03T00:00:00.000Z";
    record.name = seed.id + ".pdf";
    record.kind = seed.kind;
    record.ai_read = seed.ai_read;
    // Tests whether the optional is set, not its value: a seed with ai_read = false would get the
    // reading fields too.
    if (seed.ai_read) {
      record.read_up_to = 2;
      record.note = "AI가 읽음";
      record.text_length = 4;
    }
    record.personal = seed.personal;
    // The extension is stored with the version, apart from the record's name; the rename test
    // relies on it being "pdf".
    record.versions.push_back({1, "2025-03-02T00:00:00.000Z", "넣음", 3, "pdf"});
    set_material_folder(record, seed.folder);
    auto locked = store_->write();
    ASSERT_TRUE(persist_material_record(locked.state(), record));
  }

  // Returns a copy, so the read access ends with the call and a later worker can take the store.
  // An unknown id throws from at().
  Material body_of(const std::string& id) {
    auto locked = store_->read();
    return locked->materials.at(id);
  }

  // Keeps the order of the input, so comparing the result checks sorting as well as membership.
  static std::vector<std::string> ids(const std::vector<Material>& materials) {
    std::vector<std::string> out;
    for (const Material& m : materials) out.push_back(m.meta.id);
    return out;
  }

  std::unique_ptr<RecordStore> store_;
};

// Z has the earliest time but the last letter, so sorting by id alone would fail. A and B share a
// time and are put in reverse, so only the id can order them.
TEST_F(MaterialOperationsTest, ListsByCreationThenId) {
  put({.id = "B", .created_at = "2025-03-02T00:00:01.000Z"});
  put({.id = "A", .created_at = "2025-03-02T00:00:01.000Z"});
  put({.id = "Z", .created_at = "2025-03-01T00:00:00.000Z"});
  put({.id = "SHARED", .folder = FileFolder::shared()});
  put({.id = "CHAT", .folder = FileFolder::of_chat("CH1")});
  put({.id = "OTHER", .folder = FileFolder::of_class("C3")});
  put({.id = "GONE", .deleted = true});
  EXPECT_EQ(ids(material_list_worker(*store_, "C1")), (std::vector<std::string>{"Z", "A", "B"}));
  // CHAT, OTHER and SHARED share the default time and fall in id order between Z, a day earlier,
  // and A and B, a second later. The deleted GONE appears in neither list.
  EXPECT_EQ(ids(file_list_worker(*store_)),
            (std::vector<std::string>{"Z", "CHAT", "OTHER", "SHARED", "A", "B"}));
}

// A name may have 120 characters. When it is longer, the stem is cut and a short extension
// survives: 126 + 4 = 130 becomes 116 + 4 = 120.
TEST_F(MaterialOperationsTest, RenameKeepsTheExtensionWithinTheLimit) {
  const std::string stem126(126, 'a');
  // Builds names whose UTF-8 bytes are three times their characters, so a limit counted in bytes
  // would cut them too early.
  auto hangul = [](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "가";
    return out;
  };
  // 115 + 1 + 10 characters, and the case adds four more to the stem. Cutting to 116 leaves the
  // blank at the end, which is trimmed, so the result is 115 + 4 = 119 characters.
  const std::string stem_with_blank = std::string(115, 'b') + " " + std::string(10, 'c');
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> out;  // nothing: refused
    std::string sentence = {};
  };
  const std::string forbidden = "자료 이름에 쓸 수 없는 글자(/ \\ : * ? \" < > |)가 있습니다.";
  // Nine letters after the point are too long to be kept as an extension, so that name is cut
  // plainly at 120 and ends in ".a". White space is trimmed at the ends, but a tab inside the name
  // is refused.
  const Case kCases[] = {
      {"130 with .pdf", stem126 + ".pdf", std::string(116, 'a') + ".pdf"},
      {"130 Hangul with .hwp", hangul(126) + ".hwp", hangul(116) + ".hwp"},
      {"cut stem trimmed", stem_with_blank + "xxxx.PDF", std::string(115, 'b') + ".PDF"},
      {"no point", std::string(130, 'n'), std::string(120, 'n')},
      {"long extension", std::string(118, 'e') + ".abcdefghi", std::string(118, 'e') + ".a"},
      {"exactly 120", std::string(120, 'k'), std::string(120, 'k')},
      {"spaces trimmed", " \t보고서 (최종).hwpx\n", "보고서 (최종).hwpx"},
      {"blank", "  ", std::nullopt, "자료 이름이 비어 있습니다."},
      {"slash", "a/b.pdf", std::nullopt, forbidden},
      {"colon", "a:b", std::nullopt, forbidden},
      {"tab inside", "a\tb.pdf", std::nullopt, forbidden},
      {"C1 control", "a\u0085b", std::nullopt, forbidden},
  };
  // One record goes through the whole table, so a case starts from the name the last accepted case
  // left.
  put({.id = "M1"});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto renamed = file_rename_worker(*store_, "M1", c.in);
    if (!c.out) {
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error(), c.sentence);
      continue;
    }
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(body_of("M1").name, *c.out);
    // Renaming touches the name only: the stored version stays "pdf" even when the new name ends
    // in .hwp.
    EXPECT_EQ(body_of("M1").versions.at(0).ext, "pdf");
  }
  auto missing = file_rename_worker(*store_, "NONE", "x.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kMaterialMissing);
}

// A record in a class has class_id set and no folder; one in the shared folder or a chat has an
// empty class_id and a folder. A move must update both fields or the record would point to two
// places.
TEST_F(MaterialOperationsTest, MovesBetweenFolders) {
  put({.id = "M1"});
  ASSERT_TRUE(file_move_worker(*store_, "M1", FileFolder::shared()));
  EXPECT_EQ(body_of("M1").class_id, "");
  EXPECT_EQ(body_of("M1").folder, FileFolder::shared());
  ASSERT_TRUE(file_move_worker(*store_, "M1", FileFolder::of_chat("CH1")));
  EXPECT_EQ(body_of("M1").folder, FileFolder::of_chat("CH1"));
  ASSERT_TRUE(file_move_worker(*store_, "M1", FileFolder::of_class("C3")));
  EXPECT_EQ(body_of("M1").class_id, "C3");
  EXPECT_FALSE(body_of("M1").folder);

  // C2 exists but is deleted, which counts as not found. The record must stay in C3 after the
  // refusal.
  auto refused = file_move_worker(*store_, "M1", FileFolder::of_class("C2"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_EQ(body_of("M1").class_id, "C3");
  auto no_chat = file_move_worker(*store_, "M1", FileFolder::of_chat("NOPE"));
  ASSERT_FALSE(no_chat);
  EXPECT_EQ(no_chat.error(), "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
}

// Setting the flag to false discards what was read from an image, but only when there was a
// reading and only for images.
TEST_F(MaterialOperationsTest, ClearingThePersonalFlagDropsAPicturesReading) {
  put({.id = "PHOTO", .kind = MaterialKind::kImage, .ai_read = true});
  put({.id = "PDF", .ai_read = true, .personal = true});
  write_file("materials/PHOTO.txt", "[1쪽]\n글");
  write_file("materials/PHOTO.pages", "pages");

  // Absent counts as true: setting true changes only the flag.
  ASSERT_TRUE(file_set_personal_worker(*store_, "PHOTO", true));
  EXPECT_EQ(body_of("PHOTO").personal, true);
  EXPECT_EQ(body_of("PHOTO").ai_read, true);

  // A failed emptying of the text saves nothing.
  files_.inject_failure(Op::kWrite, ENOSPC);
  ASSERT_FALSE(file_set_personal_worker(*store_, "PHOTO", false));
  EXPECT_EQ(body_of("PHOTO").personal, true);
  files_.clear();

  // The same call succeeds once the injected failure is gone, so the failed attempt left the
  // record fit for a retry.
  ASSERT_TRUE(file_set_personal_worker(*store_, "PHOTO", false));
  const Material photo = body_of("PHOTO");
  EXPECT_EQ(photo.personal, false);
  EXPECT_EQ(photo.status, MaterialStatus::kNeedsAi);
  EXPECT_EQ(photo.text_length, 0u);
  // These are tested for presence, so ai_read must be absent; a stored false would fail here.
  EXPECT_FALSE(photo.ai_read || photo.read_up_to || photo.note || photo.batch || photo.scan_state);
  EXPECT_EQ(read_file("materials/PHOTO.txt"), "");
  EXPECT_FALSE(exists("materials/PHOTO.pages"));

  // A PDF keeps its reading when the flag is cleared; only the flag changes.
  ASSERT_TRUE(file_set_personal_worker(*store_, "PDF", false));
  EXPECT_EQ(body_of("PDF").ai_read, true);
  EXPECT_EQ(body_of("PDF").personal, false);

  // An unread photo has nothing to drop.
  put({.id = "FRESH", .kind = MaterialKind::kImage});
  write_file("materials/FRESH.txt", "메모");
  ASSERT_TRUE(file_set_personal_worker(*store_, "FRESH", false));
  // With no reading to discard, the status stays kOk and the text file keeps its content.
  EXPECT_EQ(body_of("FRESH").status, MaterialStatus::kOk);
  EXPECT_EQ(read_file("materials/FRESH.txt"), "메모");
}

TEST_F(MaterialOperationsTest, DeleteKeepsTheRecordAndRemovesTheFiles) {
  put({.id = "M1"});
  // The record lists version 1 only, so M1.v3.bin is found only if files are matched by name and
  // not through the version list. M1.scan is a directory with a file in it.
  for (const char* name :
       {"M1.txt", "M1.pages", "M1.v1.bin", "M1.v1.txt", "M1.v3.bin", "M1.scan/p.png"}) {
    write_file(std::string("materials/") + name, "x");
  }
  // If the deletion cannot be saved, the version file and the live record both remain. Removing
  // files first would leave a live record without its content.
  files_.inject_failure(Op::kWrite, ENOSPC);
  ASSERT_FALSE(material_delete_worker(*store_, "M1"));
  EXPECT_TRUE(exists("materials/M1.v1.bin"));
  EXPECT_TRUE(get_material(*store_, "M1"));
  files_.clear();

  ASSERT_TRUE(material_delete_worker(*store_, "M1"));
  for (const char* name :
       {"M1.txt", "M1.pages", "M1.scan", "M1.v1.bin", "M1.v1.txt", "M1.v3.bin"}) {
    EXPECT_FALSE(exists(std::string("materials/") + name)) << name;
  }
  // The record file stays on disk, marked with its deletion time, and later calls treat the
  // material as missing.
  EXPECT_NE(read_file("materials/M1.json").find("\"deletedAt\""), std::string::npos);
  auto again = material_delete_worker(*store_, "M1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  auto renamed = file_rename_worker(*store_, "M1", "x.pdf");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), kMaterialMissing);
}

}  // namespace
}  // namespace mireudam::storage::test
