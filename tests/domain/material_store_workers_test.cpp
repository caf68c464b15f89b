/*
 * Runs a material through import, new versions, restore and file deletion on a real data folder.
 * An import with an original, or an added version, writes the numbered .bin and .txt files and the
 * current .txt, and then saves the record that lists the versions. The tests therefore compare
 * record and folder together, above all when a write fails between the two. Restoring adds an old
 * version again as the newest, so version numbers only grow.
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

class MaterialStoreTest : public StoreFixture {
 protected:
  // C1 is the live class that the inputs use, and C2 is a deleted one for the refusal test. The
  // lock ends with this method, before a test starts to import.
  void SetUp() override {
    store_ = load();
    auto locked = store_->write();
    ASSERT_TRUE(save_class(locked.state(), make_class("C1", {}), {}));
    Class gone = make_class("C2", {});
    gone.meta.deleted_at = "2025-03-03T00:00:00.000Z";
    ASSERT_TRUE(save_class(locked.state(), gone, {}));
  }

  // The original is passed as base64 here, whereas add_file_version takes the bytes as they are.
  // Without it the material is text only. The size of 3 matches "QUJD", which decodes to "ABC".
  MaterialAddInput input(std::string name, std::optional<std::string> bytes = std::nullopt) {
    MaterialAddInput in;
    in.class_id = "C1";
    in.name = std::move(name);
    in.kind = MaterialKind::kPdf;
    in.size = 3;
    in.status = MaterialStatus::kOk;
    in.text = "본문";
    in.bytes = std::move(bytes);
    return in;
  }

  // Returns a value, so it cannot use ASSERT. A failed import is reported and gives an empty id,
  // and the calling test goes on.
  std::string import(std::string name, std::optional<std::string> bytes = std::nullopt) {
    auto added = import_material(*store_, input(std::move(name), std::move(bytes)), nullptr, {});
    EXPECT_TRUE(added) << added.error();
    return added ? added->meta.id : std::string();
  }

  // Returns a copy, so the result remains usable after the read lock is gone. It throws if the id
  // is unknown.
  Material body_of(const std::string& id) {
    auto locked = store_->read();
    return locked->materials.at(id);
  }

  std::vector<std::uint32_t> numbers(const std::string& id) {
    std::vector<std::uint32_t> out;
    for (const FileVersion& version : body_of(id).versions) out.push_back(version.n);
    return out;
  }

  // The folder may not exist before the first import, which counts as no files. Directory order is
  // unspecified, so the names are sorted to make two listings comparable.
  std::vector<std::string> material_files_on_disk() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(data_dir() / "materials")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "materials")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<RecordStore> store_;
};

TEST_F(MaterialStoreTest, ImportStoresTheTrimmedNameAndTheFirstVersion) {
  // Blanks around the name and around the base64 text are both tolerated. The extension comes from
  // the trimmed name in lower case, "hwpx", and not from the kind, which is PDF here.
  MaterialAddInput in = input("  보고서.HWPX  ", " QUJD\n");
  in.note = "  ";
  in.example = false;
  auto added = import_material(*store_, in, nullptr, true);
  ASSERT_TRUE(added) << added.error();
  const std::string& id = added->meta.id;
  const Material body = body_of(id);
  EXPECT_EQ(body.name, "보고서.HWPX");
  EXPECT_EQ(body.class_id, "C1");
  EXPECT_FALSE(body.folder);
  EXPECT_FALSE(body.note);
  EXPECT_FALSE(body.example);
  EXPECT_EQ(body.personal, true);
  // Counts characters, not bytes: "본문" is two characters but six bytes in UTF-8.
  EXPECT_EQ(body.text_length, 2u);
  ASSERT_EQ(body.versions.size(), 1u);
  EXPECT_EQ(body.versions[0], (FileVersion{1, "2025-03-01T00:00:00.000Z", "넣음", 3, "hwpx"}));
  EXPECT_EQ(read_file("materials/" + id + ".v1.bin"), "ABC");
  EXPECT_EQ(read_file("materials/" + id + ".v1.txt"), "본문");
  // The first text is stored twice, once for version 1 and once as the current text, which later
  // versions replace.
  EXPECT_EQ(read_file("materials/" + id + ".txt"), "본문");
  auto original = read_material_original(*store_, id);
  ASSERT_TRUE(original) << original.error();
  EXPECT_EQ(*original, "ABC");
}

TEST_F(MaterialStoreTest, ImportFromAnUploadTakesItsSize) {
  // The adopter has to put the file at the destination and return its size. write_file takes paths
  // relative to the data folder, hence the conversion.
  UploadAdopter adopt = [&](const std::filesystem::path& destination) -> Result<std::uint64_t> {
    std::filesystem::create_directories(destination.parent_path());
    write_file(std::filesystem::relative(destination, data_dir()).string(), "UPLOADED");
    return 8;
  };
  // The input also carries "QUJD" with a size of 3, yet the adopted file supplies both the content
  // and the size of 8.
  auto added = import_material(*store_, input("a.pdf", "QUJD"), &adopt, {});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(body_of(added->meta.id).versions.at(0).size, 8u);
  EXPECT_EQ(read_file("materials/" + added->meta.id + ".v1.bin"), "UPLOADED");

  UploadAdopter refuse = [](const std::filesystem::path&) -> Result<std::uint64_t> {
    return fail("올리던 파일을 찾을 수 없어요. 다시 넣어 주세요.");
  };
  // The first import's files are already there, so the refusal is checked against this listing and
  // not against an empty folder.
  const auto before = material_files_on_disk();
  auto refused = import_material(*store_, input("b.pdf"), &refuse, {});
  ASSERT_FALSE(refused);
  // The adopter's own sentence reaches the caller unchanged.
  EXPECT_EQ(refused.error(), "올리던 파일을 찾을 수 없어요. 다시 넣어 주세요.");
  EXPECT_EQ(material_files_on_disk(), before);
}

TEST_F(MaterialStoreTest, RefusedImportsWriteNothing) {
  MaterialAddInput chat = input("a.pdf");
  chat.folder = FileFolder::of_chat("NOCHAT");
  MaterialAddInput deleted_class = input("a.pdf");
  deleted_class.class_id = "C2";
  struct Case {
    const char* name;
    MaterialAddInput in;
    std::string sentence;
  };
  // "QR==" has valid letters but leaves nonzero bits after its one byte; the same byte is properly
  // written "QQ==". Decoding is strict, so it is refused with the same sentence as text that is
  // not base64 at all.
  const Case kCases[] = {
      {"blank name", input(" \t "), "자료 이름이 비어 있습니다."},
      {"stray bits", input("a.pdf", "QR=="), "파일을 읽지 못했습니다(원본 형식이 올바르지 않음)."},
      {"not base64", input("a.pdf", "%%%%"), "파일을 읽지 못했습니다(원본 형식이 올바르지 않음)."},
      {"deleted class", deleted_class, "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."},
      {"missing chat", chat, "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto added = import_material(*store_, c.in, nullptr, {});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), c.sentence);
    EXPECT_TRUE(material_files_on_disk().empty());
  }
  // A record that cannot be saved takes its files with it.
  files_.inject_failure(Op::kWrite, ENOSPC, 1, 3);
  // Three writes succeed, the two version files and the current text, and the fourth, for the
  // record, fails. All three files must then go, since no record would point to them.
  auto unsaved = import_material(*store_, input("a.pdf", "QUJD"), nullptr, {});
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(material_files_on_disk(), std::vector<std::string>{});
}

TEST_F(MaterialStoreTest, TextOnlyMaterialsHaveNoOriginalUntilAVersionComes) {
  // No original is given, so the version list starts empty although the text is stored.
  const std::string id = import("notes.TXT");
  EXPECT_TRUE(body_of(id).versions.empty());
  auto path = material_original_path(*store_, id, std::nullopt);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), kOriginalMissing);
  auto bytes = read_material_original(*store_, id);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), kOriginalMissing);
  // The same missing original gets a different sentence here, one that tells the user what to do
  // when saving to the PC.
  auto required = require_material_original(*store_, id, std::nullopt);
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error(),
            "이 파일은 원본 없이 글만 남아 있어 PC에 저장할 수 없어요. 다시 넣어 주세요.");

  // The first version of a text-only material gets number 1 and takes "txt" from its name. Its
  // text is only blanks, so the status becomes empty, and the size becomes the two bytes of "v1"
  // instead of the imported 3. The label is trimmed.
  auto added = add_file_version(*store_, id, "v1", " \n ", "  고침  ");
  ASSERT_TRUE(added) << added.error();
  const Material body = body_of(id);
  ASSERT_EQ(body.versions.size(), 1u);
  EXPECT_EQ(body.versions[0].n, 1u);
  EXPECT_EQ(body.versions[0].ext, "txt");
  EXPECT_EQ(body.versions[0].label, "고침");
  EXPECT_EQ(body.status, MaterialStatus::kEmpty);
  EXPECT_EQ(body.size, 2u);
  auto found = material_original_path(*store_, id, 1);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->path, data_dir() / "materials" / (id + ".v1.bin"));
}

// A material keeps at most 20 versions. The import is number 1 and the loop adds 2 to 20, which
// fills the list without removing anything.
TEST_F(MaterialStoreTest, VersionsArePrunedAfterTheFirstAndNumbersNeverComeBack) {
  const std::string id = import("a.pdf", "QUJD");
  for (int n = 2; n <= 20; ++n) {
    ASSERT_TRUE(add_file_version(*store_, id, "bytes" + std::to_string(n), "글", "고침"));
  }
  ASSERT_EQ(numbers(id).size(), 20u);
  const std::string fifty(50, 'n');
  // The 21st version pushes out number 2, the oldest after the original, leaving 1 and 3 to 21.
  // Number 1 remains so that the file as first imported can always be restored. The label of 50
  // letters is cut to 40.
  auto added = add_file_version(*store_, id, "newest", "새 글", fifty);
  ASSERT_TRUE(added) << added.error();
  std::vector<std::uint32_t> expected = {1};
  for (std::uint32_t n = 3; n <= 21; ++n) expected.push_back(n);
  EXPECT_EQ(numbers(id), expected);
  EXPECT_FALSE(exists("materials/" + id + ".v2.bin"));
  EXPECT_FALSE(exists("materials/" + id + ".v2.txt"));
  EXPECT_TRUE(exists("materials/" + id + ".v1.bin"));
  const Material body = body_of(id);
  EXPECT_EQ(body.versions.front().label, "넣음");
  EXPECT_EQ(body.versions.back().label, std::string(40, 'n'));
  EXPECT_EQ(body.versions.back().ext, "pdf");
  EXPECT_EQ(body.status, MaterialStatus::kOk);
  EXPECT_EQ(read_file("materials/" + id + ".txt"), "새 글");

  // The next number follows the highest one, 21, and not the count of 20, which would hand out 21
  // a second time. Number 3 is now the one dropped, so 4 stands second.
  ASSERT_TRUE(add_file_version(*store_, id, "again", "글", ""));
  EXPECT_EQ(numbers(id).back(), 22u);
  EXPECT_EQ(numbers(id)[1], 4u);
}

// Starts from a full list of 20, so the failing version would also have pushed out number 2. Old
// files may be removed only once the new record is saved; otherwise the kept record would list a
// version without a file.
TEST_F(MaterialStoreTest, AFailedSaveOfAVersionLeavesTheRecordAndItsFiles) {
  const std::string id = import("a.pdf", "QUJD");
  for (int n = 2; n <= 20; ++n) ASSERT_TRUE(add_file_version(*store_, id, "b", "글", ""));
  Material before;
  {
    auto locked = store_->read();
    before = locked->materials.at(id);
  }
  const std::string text_before = read_file("materials/" + id + ".txt");
  const auto files_before = material_files_on_disk();

  // The version's two files and the text go through; the record's write fails.
  files_.inject_failure(Op::kWrite, ENOSPC, 1, 3);
  auto failed = add_file_version(*store_, id, "new", "새 글", "고침");
  ASSERT_FALSE(failed);
  // The message names the record by folder and id, which tells this failure from one in writing
  // the version files.
  EXPECT_NE(failed.error().find("저장하지 못했습니다(materials/" + id + ")"), std::string::npos);
  {
    auto locked = store_->read();
    EXPECT_EQ(locked->materials.at(id), before);
  }
  // The current text had already been overwritten when the record failed, so it has to be put
  // back, not merely left alone.
  EXPECT_EQ(read_file("materials/" + id + ".txt"), text_before);
  EXPECT_EQ(material_files_on_disk(), files_before);
  for (const FileVersion& version : before.versions) {
    EXPECT_TRUE(exists("materials/" + id + ".v" + std::to_string(version.n) + ".bin"));
  }
}

// Each restore adds a version, so the four cases grow the list from 5 to 9. That is below the
// limit of 20, so the numbers used by later cases still exist.
TEST_F(MaterialStoreTest, RestoreBringsAVersionBackAsTheNewest) {
  const std::string id = import("a.pdf", "QUJD");
  for (int n = 2; n <= 5; ++n) {
    ASSERT_TRUE(add_file_version(*store_, id, "b" + std::to_string(n), "글" + std::to_string(n), ""));
  }
  write_file("materials/" + id + ".v3.txt", "");
  std::filesystem::remove(data_dir() / "materials" / (id + ".v4.txt"));
  struct Case {
    std::uint32_t n;
    std::string label;
    std::string bytes;
    std::string text;
  };
  // The label names the version that was restored. Number 1 is the original file, so the count of
  // changed files is one less than the number: version 4 is the third.
  const Case kCases[] = {
      {1, "원래 파일로 되돌림", "ABC", "본문"},
      {2, "첫 번째 고친 파일로 되돌림", "b2", "글2"},
      {4, "3번째 고친 파일로 되돌림", "b4", ""},  // its text is gone: an empty text
      {5, "4번째 고친 파일로 되돌림", "b5", "글5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    auto restored = domain::file_restore_worker(*store_, id, c.n);
    ASSERT_TRUE(restored) << restored.error();
    const Material body = body_of(id);
    EXPECT_EQ(body.versions.back().label, c.label);
    // The status follows the restored text and not the bytes: version 4 has its original but no
    // text, and counts as empty.
    EXPECT_EQ(body.status, c.text.empty() ? MaterialStatus::kEmpty : MaterialStatus::kOk);
    // Asked without a number, the read gives the newest version, which is the one just restored.
    auto original = read_material_original(*store_, id);
    ASSERT_TRUE(original);
    EXPECT_EQ(*original, c.bytes);
    EXPECT_EQ(read_file("materials/" + id + ".txt"), c.text);
  }
  // A number that the record does not list and a listed version whose file is gone are different
  // failures with different sentences.
  auto missing = domain::file_restore_worker(*store_, id, 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "그 파일이 없습니다.");
  std::filesystem::remove(data_dir() / "materials" / (id + ".v2.bin"));
  auto unreadable = domain::file_restore_worker(*store_, id, 2);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "이 파일의 원본이 없습니다.");
}

TEST_F(MaterialStoreTest, DeletingFilesLeavesOtherIdsTemporaryFilesAndTheRecord) {
  // "AB" is also the start of "ABC", so matching by prefix alone would delete another material's
  // files. The folder "AB.scan" belongs to AB and goes with its contents.
  for (const char* name : {"AB.json", "AB.txt", "AB.pages", "AB.v7.bin", "AB.v7.txt",
                           "AB.v7.bin.tmp", "ABC.v1.bin", "ABC.txt", "AB.scan/page1.png"}) {
    write_file(std::string("materials/") + name, "x");
  }
  ASSERT_TRUE(delete_material_files(store_->context(), "AB"));
  // The record stays because this call removes only the files around it, and the name ending in
  // .tmp stays although it starts like a version file.
  EXPECT_EQ(material_files_on_disk(),
            (std::vector<std::string>{"AB.json", "AB.v7.bin.tmp", "ABC.txt", "ABC.v1.bin"}));
  // An id that contains a path reports success, and the four remaining names are still there at
  // the end.
  ASSERT_TRUE(delete_material_files(store_->context(), "../AB"));
  ASSERT_TRUE(delete_material_files(store_->context(), "AB"));  // nothing left is no failure
  EXPECT_EQ(material_files_on_disk().size(), 4u);
}

TEST(MaterialNamesTest, ExtensionsAndVersionLabels) {
  struct Case {
    const char* name;
    const char* ext;
  };
  // The extension is what follows the last dot, trimmed and in lower case. It must be short and
  // made of plain letters or digits: eight characters pass, while thirteen, an inner space or
  // Hangul give an empty result, just like a name without a dot.
  const Case kCases[] = {
      {"a.tar.GZ", "gz"}, {"x. pdf ", "pdf"},     {"notes", ""},   {"x.", ""},
      {"x.longextension", ""}, {"x.p df", ""}, {"x.한글", ""},     {"x.12345678", "12345678"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_extension_lower(c.name), c.ext);
  }
  // 0 and 1 both mean the original. From 2 on the label counts changed files, one less than the
  // number, with a word for the first and digits after it.
  EXPECT_EQ(version_label(0), "원래 파일");
  EXPECT_EQ(version_label(1), "원래 파일");
  EXPECT_EQ(version_label(2), "첫 번째 고친 파일");
  EXPECT_EQ(version_label(3), "2번째 고친 파일");
}

}  // namespace
}  // namespace mireudam::storage::test
