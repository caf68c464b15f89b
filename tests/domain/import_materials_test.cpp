// The materials of an import over a real data folder: files before records, the merge and the
// replace rules, and every original, page store and scan folder that leaves `materials` found
// byte for byte beside the pre-import backup.
#include "domain/import_materials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>

#include "storage/records/chat_record.h"
#include "storage/records/material_record.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

namespace fs = std::filesystem;
using domain::ImportCounts;
using domain::OriginalsAside;
using Op = platform::FaultInjectingFileSystem::Operation;

constexpr const char* kDeleted = "2026-03-01T00:00:00.000Z";

// A material whose versions list names 1..`last`.
Material make_material(const std::string& id, std::uint64_t rev, std::uint32_t last,
                       std::optional<std::string> deleted_at = std::nullopt) {
  Material material;
  material.meta = meta_of(id, rev);
  // The day is made from `rev`, so a higher revision is also the later copy. It has one digit
  // after the 0, which keeps the date valid only for revisions 1 to 9.
  material.meta.updated_at = "2026-01-0" + std::to_string(rev) + "T00:00:00.000Z";
  material.meta.deleted_at = std::move(deleted_at);
  material.class_id = "C1";
  material.name = id;
  material.kind = MaterialKind::kPdf;
  material.size = 3;
  material.pages = 1;
  // With `last` 0 the list stays empty, which gives a material that has no original to look for.
  for (std::uint32_t n = 1; n <= last; ++n) {
    material.versions.push_back({n, material.meta.updated_at, "x", 3, "pdf"});
  }
  return material;
}

class ImportMaterialsTest : public StoreFixture {
 protected:
  void SetUp() override {
    // M1: live, text, originals of versions 2 and 3, a page store and a scan folder.
    write_file("materials/M1.json", material_json(make_material("M1", 2, 3)).dump());
    // Version 1 is in the record but gets no file, so the tests start from a material with a gap
    // in its originals.
    write_file("materials/M1.txt", "stored text");
    write_file("materials/M1.v2.bin", "old2");
    write_file("materials/M1.v2.txt", "old2 text");
    write_file("materials/M1.v3.bin", "old3");
    write_file("materials/M1.pages", "pages");
    write_file("materials/M1.scan/page-1.png", "scan");
    // Only the path is set. The folder lies outside the data folder and is not created here, so a
    // test can tell from its absence that nothing was moved.
    aside_.folder = data_dir().parent_path() / "backups" / "b-originals";
  }
  void stage(ArchiveContents& archive, const std::string& name, const std::string& bytes) {
    // A folder per staged file, as the reader names its own: the placed file shares its inode.
    const fs::path path = data_dir().parent_path() / "staging" / std::to_string(++staged_) / name;
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the file is handed to the archive.
    std::ofstream(path, std::ios::binary) << bytes;
    archive.version_files[name] = StagedFile{path, bytes.size()};
  }
  std::string aside_file(const std::string& name) const {
    // A missing file reads as an empty string, so comparing with non-empty bytes also proves that
    // the file was set aside.
    std::ifstream in(aside_.folder / "materials" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  Result<void> merge(RecordStore& store, const ArchiveContents& archive, ImportCounts& counts) {
    // The write lock ends when this helper returns, so a test can take a read lock right after it.
    WriteLocked locked = store.write();
    return domain::merge_imported_materials(locked.state(), archive, counts, aside_);
  }
  Result<void> replace(RecordStore& store, const ArchiveContents& archive, ImportCounts& counts) {
    WriteLocked locked = store.write();
    return domain::replace_materials_from_import(locked.state(), archive, counts, aside_);
  }
  // Shared by each import of one test, so its count adds up over repeated calls.
  OriginalsAside aside_;
  int staged_ = 0;
};

TEST_F(ImportMaterialsTest, MergeNewerCopyReplacesItsVersionsAndKeepsTheReplacedOriginal) {
  auto store = load();
  ArchiveContents archive;
  // Revision 3 against the stored 2 makes this the newer copy. It lists versions 1 and 2 only,
  // while the disk also has files of version 3.
  archive.materials = {make_material("M1", 3, 2)};
  stage(archive, "M1.v2.bin", "new2");
  stage(archive, "M1.v2.txt", "new2 text");
  stage(archive, "M9.v1.bin", "stray");  // no material of the archive
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));
  EXPECT_EQ(counts, (ImportCounts{0, 1, 0, 0}));
  EXPECT_EQ(read_file("materials/M1.v2.bin"), "new2");
  EXPECT_EQ(read_file("materials/M1.v2.txt"), "new2 text");
  // The new record no longer lists version 3, yet a merge leaves its original where it is.
  EXPECT_EQ(read_file("materials/M1.v3.bin"), "old3");
  EXPECT_EQ(read_file("materials/M1.txt"), "stored text");  // no text entry
  EXPECT_FALSE(exists("materials/M9.v1.bin"));
  EXPECT_FALSE(exists("materials/M1.v2.bin.tmp"));
  EXPECT_EQ(aside_file("M1.v2.bin"), "old2");
  // Only the replaced original counts. The text of version 2 was overwritten too, but a text is
  // not kept as an original.
  EXPECT_EQ(aside_.count, 1U);
  EXPECT_EQ(store->read()->materials.at("M1").meta.rev, 3U);
}

TEST_F(ImportMaterialsTest, AnIdenticalOriginalIsNotMovedAndAnOlderCopyWritesNothing) {
  auto store = load();
  ArchiveContents archive;
  archive.materials = {make_material("M1", 3, 2)};
  archive.material_texts["M1"] = "archive text";
  // Same bytes as the stored original. The record is newer, so the import goes ahead, but there is
  // nothing to rescue and the aside folder is not even created.
  stage(archive, "M1.v2.bin", "old2");
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));
  EXPECT_EQ(read_file("materials/M1.txt"), "archive text");
  EXPECT_EQ(aside_.count, 0U);
  EXPECT_FALSE(fs::exists(aside_.folder));

  ArchiveContents older;
  // The first merge raised the stored revision to 3, so revision 1 loses. Its text and its
  // original differ from the stored ones, which would make any write visible below.
  older.materials = {make_material("M1", 1, 2)};
  older.material_texts["M1"] = "older text";
  stage(older, "M1.v2.bin", "older2");
  ASSERT_TRUE(merge(*store, older, counts));
  // The counts go on from the first merge: its one update, then one unchanged.
  EXPECT_EQ(counts, (ImportCounts{0, 1, 1, 0}));
  EXPECT_EQ(read_file("materials/M1.txt"), "archive text");
  EXPECT_EQ(read_file("materials/M1.v2.bin"), "old2");
}

TEST_F(ImportMaterialsTest, MergeNewerSoftDeletedCopyClearsTheFilesAndKeepsTheOriginalsAside) {
  auto store = load();
  ArchiveContents archive;
  // The record lists the same versions as the stored one; what clears the files is the deletion
  // mark on a newer copy.
  archive.materials = {make_material("M1", 3, 3, kDeleted)};
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));
  EXPECT_EQ(counts, (ImportCounts{0, 0, 0, 1}));
  for (const char* name :
       {"M1.txt", "M1.v2.bin", "M1.v2.txt", "M1.v3.bin", "M1.pages", "M1.scan"}) {
    EXPECT_FALSE(exists(std::string("materials/") + name)) << name;
  }
  // The record itself stays in the store, marked as deleted, so a later import can still be
  // compared with it.
  EXPECT_FALSE(store->read()->materials.at("M1").meta.live());
  EXPECT_EQ(aside_file("M1.v2.bin"), "old2");
  EXPECT_EQ(aside_file("M1.v3.bin"), "old3");
  EXPECT_EQ(aside_file("M1.pages"), "pages");
  EXPECT_EQ(aside_file("M1.scan/page-1.png"), "scan");
  // Two originals, the page store and the scan folder make 4. The two text files are cleared as
  // well but are not counted.
  EXPECT_EQ(aside_.count, 4U);
}

TEST_F(ImportMaterialsTest, AFailedRecordWriteLeavesTheFilesInPlaceAndTheRecordUnwritten) {
  auto store = load();
  ArchiveContents archive;
  archive.materials = {make_material("M2", 1, 1)};
  archive.material_texts["M2"] = "text";
  stage(archive, "M2.v1.bin", "one");
  // The last argument lets one create through before the failures start. That one is used up by
  // the text, since the original is placed by sharing the staged file's inode, so the create that
  // fails is the record's.
  files_.inject_failure(Op::kCreate, ENOSPC, platform::FaultInjectingFileSystem::kEveryTime, 1);
  ImportCounts counts;
  auto merged = merge(*store, archive, counts);
  // Cleared before the assertions, so that one of them ending the test leaves no fault set.
  files_.clear();
  ASSERT_FALSE(merged);
  EXPECT_NE(merged.error().find("저장하지 못했습니다(materials/M2)"), std::string::npos)
      << merged.error();
  EXPECT_EQ(read_file("materials/M2.txt"), "text");
  EXPECT_EQ(read_file("materials/M2.v1.bin"), "one");
  // Files go first and the record last: the other order could leave a record on disk that lists an
  // original which never arrived. The store in memory does not have the material either, so it
  // agrees with the disk.
  EXPECT_FALSE(exists("materials/M2.json"));
  EXPECT_FALSE(store->read()->materials.contains("M2"));
}

TEST_F(ImportMaterialsTest, ReplaceRemovesWhatTheArchiveLacksAndClearsSoftDeletedCopies) {
  // M3 is already soft-deleted and absent from the archive. The replace removes it, but it adds
  // nothing to the counts, as only M1 was a live material lost.
  write_file("materials/M3.json", material_json(make_material("M3", 1, 0, kDeleted)).dump());
  write_file("materials/M4.json", material_json(make_material("M4", 1, 1)).dump());
  write_file("materials/M4.v1.bin", "four");
  auto store = load();
  ArchiveContents archive;
  archive.materials = {make_material("M4", 1, 1), make_material("M5", 1, 1, kDeleted)};
  stage(archive, "M4.v1.bin", "four");
  // Written after the load and belonging to no stored material. M5 arrives soft-deleted, so a file
  // under its id has to go even though the id is new here.
  write_file("materials/M5.v1.txt", "leftover");
  ImportCounts counts;
  ASSERT_TRUE(replace(*store, archive, counts));
  EXPECT_EQ(counts, (ImportCounts{1, 0, 1, 1}));  // M5 added, M4 unchanged, M1 live and removed
  const ReadLocked locked = store->read();
  EXPECT_FALSE(locked->materials.contains("M1"));
  EXPECT_FALSE(locked->materials.contains("M3"));
  EXPECT_FALSE(exists("materials/M1.json"));
  EXPECT_FALSE(exists("materials/M3.json"));
  EXPECT_FALSE(exists("materials/M1.v3.bin"));
  EXPECT_FALSE(exists("materials/M5.v1.txt"));
  EXPECT_TRUE(exists("materials/M5.json"));
  EXPECT_EQ(read_file("materials/M4.v1.bin"), "four");
  EXPECT_EQ(aside_file("M1.v3.bin"), "old3");
  EXPECT_EQ(aside_file("M1.pages"), "pages");
  // All four are M1's: two originals, the page store and the scan folder. M4's original has the
  // same bytes in the archive and is not moved.
  EXPECT_EQ(aside_.count, 4U);
}

// Replacing with what is already there writes nothing: every write, rename and new folder
// would fail here, and the import still goes through with every file as it was.
TEST_F(ImportMaterialsTest, ReplaceWithTheSameFilesWritesNothing) {
  auto store = load();
  ArchiveContents archive;
  archive.materials = {make_material("M1", 2, 3)};
  archive.material_texts["M1"] = "stored text";
  stage(archive, "M1.v2.bin", "old2");
  stage(archive, "M1.v2.txt", "old2 text");
  stage(archive, "M1.v3.bin", "old3");
  // The bytes are the same on both sides, so reading them could not show a rewrite. A file put in
  // place by a rename or a link would have another inode number.
  const auto inode = [&](const char* name) {
    struct stat status {};
    ::stat((data_dir() / name).c_str(), &status);
    return status.st_ino;
  };
  const auto before = std::vector{inode("materials/M1.txt"), inode("materials/M1.v2.bin"),
                                  inode("materials/M1.v3.bin")};
  // Set after loading and staging. Staging goes through std::filesystem and not through `files_`,
  // so it would not meet these faults in any case.
  for (const Op op : {Op::kCreate, Op::kRename, Op::kCreateDirectories}) {
    files_.inject_failure(op, ENOSPC, platform::FaultInjectingFileSystem::kEveryTime);
  }
  ImportCounts counts;
  auto replaced = replace(*store, archive, counts);
  files_.clear();
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(counts, (ImportCounts{0, 0, 1, 0}));
  EXPECT_EQ(before, (std::vector{inode("materials/M1.txt"), inode("materials/M1.v2.bin"),
                                 inode("materials/M1.v3.bin")}));
  EXPECT_EQ(read_file("materials/M1.txt"), "stored text");
  EXPECT_EQ(aside_.count, 0U);
}

TEST_F(ImportMaterialsTest, MissingOriginalsCountOnlyTheLastVersionOfLiveMaterials) {
  // Here the first version's file is there and the last one's is not, so an earlier original does
  // not make up for the last.
  write_file("materials/A.json", material_json(make_material("A", 1, 2)).dump());
  write_file("materials/A.v1.bin", "one");  // earlier version present, last missing
  write_file("materials/B.json", material_json(make_material("B", 1, 1)).dump());
  // Writing a file inside makes M's expected file name a folder for this material: the path exists
  // but is no regular file, and counts as missing.
  write_file("materials/B.v1.bin/inside", "a folder in its place");
  write_file("materials/C.json", material_json(make_material("C", 1, 1)).dump());
  write_file("materials/target", "x");
  // The target is a regular file, so following the link would find an original. C is counted as
  // missing, which shows that a link is not accepted in place of one.
  fs::create_symlink(data_dir() / "materials" / "target", data_dir() / "materials" / "C.v1.bin");
  // D has no versions and E is soft-deleted, so neither has an original that could be missing.
  write_file("materials/D.json", material_json(make_material("D", 1, 0)).dump());
  write_file("materials/E.json", material_json(make_material("E", 1, 1, kDeleted)).dump());
  write_file("materials/F.json", material_json(make_material("F", 1, 1)).dump());
  write_file("materials/F.v1.bin", "present");
  auto store = load();
  // A, B and C; M1's last original is there.
  EXPECT_EQ(domain::count_missing_originals(store->read()->materials, data_dir()), 3U);
}

}  // namespace
}  // namespace mireudam::storage::test
