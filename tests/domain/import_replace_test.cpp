// The replace pass of an import over a real data folder: equal records untouched, missing ones
// removed with their index entries, the archive copy winning without a time test.
#include "domain/import_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

using domain::ImportCounts;

class ImportReplaceTest : public StoreFixture {
 protected:
  // The files must be on disk before a test calls load(), which reads them into the store. S2 is a
  // deleted student that still has a file, so the set holds five records of which four are live.
  void SetUp() override {
    write_file("students/S1.json", file_of(make_student("S1", "2025-1-1-1")));
    Student gone = make_student("S2", "2025-1-1-2", 1, 1, 2);
    gone.meta.deleted_at = "2025-05-01T00:00:00.000Z";
    write_file("students/S2.json", file_of(gone));
    write_file("classes/C1.json", file_of(make_class("C1", {"S1"})));
    write_file("notes/N1.json", file_of(make_note("N1", "S1")));
    write_file("drafts/D1.json", file_of(make_draft("D1", "S1", "behavior")));
  }
  // The archive that equals the data.
  static ArchiveContents copy_of(RecordStore& store) {
    // Copies whole maps, so the deleted S2 is in the archive too. The read lock ends on return,
    // before replace() asks for the write lock.
    ArchiveContents archive;
    const ReadLocked locked = store.read();
    for (const auto& [id, r] : locked->students) archive.students.push_back(r);
    for (const auto& [id, r] : locked->classes) archive.classes.push_back(r);
    for (const auto& [id, r] : locked->notes) archive.notes.push_back(r);
    for (const auto& [id, r] : locked->drafts) archive.drafts.push_back(r);
    for (const auto& [id, r] : locked->conversations) archive.conversations.push_back(r);
    return archive;
  }
  // Holds the write lock for the whole pass, because the pass changes records and indexes
  // together. The counts go out through the reference, the failure through the result.
  Result<void> replace(RecordStore& store, const ArchiveContents& archive, ImportCounts& counts) {
    WriteLocked locked = store.write();
    return domain::replace_imported_records(locked.state(), archive, counts);
  }
};

TEST_F(ImportReplaceTest, AnEqualArchiveRewritesNothing) {
  auto store = load();
  // Taken after loading, so only the replace pass can account for a difference.
  struct stat before {};
  ::stat((data_dir() / "students" / "S1.json").c_str(), &before);
  ImportCounts counts;
  ASSERT_TRUE(replace(*store, copy_of(*store), counts));
  // The third count is the untouched records: S1, S2, C1, N1 and D1. A deleted record that is
  // equal on both sides counts as well.
  EXPECT_EQ(counts, (ImportCounts{0, 0, 5, 0}));
  struct stat after {};
  ::stat((data_dir() / "students" / "S1.json").c_str(), &after);
  // A file replaced by renaming a new one over it would get another inode; one rewritten in place
  // would get another modification time. Both staying the same means no write took place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(ImportReplaceTest, RecordsTheArchiveLacksAreRemovedWithTheirIndexEntries) {
  auto store = load();
  ArchiveContents archive = copy_of(*store);
  // The key has to change hands within one pass. If removing S1 cleared the key after X1 had
  // claimed it, the lookup below would find nobody.
  archive.students = {make_student("X1", "2025-1-1-1")};  // S1's key under another id
  archive.classes.clear();
  Note older = archive.notes[0];
  // An older time would lose in a merge, but here the archive's note must still overwrite the
  // stored one.
  older.meta.updated_at = "2020-01-01T00:00:00.000Z";
  archive.notes = {older};
  std::filesystem::remove(data_dir() / "drafts" / "D1.json");  // already gone is fine
  archive.drafts.clear();
  ImportCounts counts;
  ASSERT_TRUE(replace(*store, archive, counts));
  EXPECT_EQ(counts, (ImportCounts{1, 1, 0, 3}));  // S1, C1 and D1 were live; S2 was not

  const ReadLocked locked = store->read();
  // The deleted S2 loses its file as well, though it is not part of the removed count.
  EXPECT_FALSE(exists("students/S1.json"));
  EXPECT_FALSE(exists("students/S2.json"));
  EXPECT_FALSE(exists("classes/C1.json"));
  EXPECT_EQ(student_id_by_key(locked->indexes, "2025-1-1-1"), "X1");
  // Removing C1 must also clear its member entries, or S1 would still lead to a class that is
  // gone.
  EXPECT_TRUE(ids_in(locked->indexes.classes_by_member, "S1").empty());
  EXPECT_TRUE(locked->indexes.drafts_by_key.empty());
  EXPECT_EQ(locked->notes.at("N1").student_id, "S1");
  EXPECT_EQ(locked->notes.at("N1").meta.updated_at, "2020-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace mireudam::storage::test
