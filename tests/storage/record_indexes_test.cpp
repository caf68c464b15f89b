/*
 * Checks that the lookup maps kept beside the records follow each save: student key to id, draft
 * key to id, member to classes and student to notes. The fixture's put() saves through the store's
 * write handle, and small helpers then look things up through a read handle, so a test reads as a
 * run of saves and lookups. The order of saves matters, because a key shared by several records
 * names the one saved last. The final test calls the index functions on a bare RecordIndexes,
 * without a store.
 */
#include "storage/record_indexes.h"

#include <gtest/gtest.h>

#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

constexpr const char* kDeleted = "2025-03-03T00:00:00.000Z";

// Takes the record by value, so the caller's own stays live. Deletion in these tests is an
// ordinary save of a record that has deleted_at set.
template <class Record>
Record deleted(Record record) {
  record.meta.deleted_at = kDeleted;
  return record;
}

class RecordIndexesTest : public StoreFixture {
 protected:
  void SetUp() override { store_ = load(); }

  // Saves through the store and fails the test when the save fails.
  template <class Record>
  void put(const Record& record) {
    // Has to outlive the save, since state is a reference obtained from it. It ends with put(),
    // before the test's next read.
    auto locked = store_->write();
    RecordStoreState& state = locked.state();
    // A Record type that matches none of the branches leaves this false, so the assertion below
    // fails instead of the save being skipped silently.
    bool saved = false;
    if constexpr (std::is_same_v<Record, Class>) saved = bool(save_class(state, record, {}));
    if constexpr (std::is_same_v<Record, Student>) saved = bool(save_student(state, record, {}));
    if constexpr (std::is_same_v<Record, Note>) saved = bool(save_note(state, record, {}));
    if constexpr (std::is_same_v<Record, Draft>) saved = bool(save_draft(state, record, {}));
    // A failed assertion returns from put() alone; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(saved);
  }
  std::optional<std::string> by_key(std::string_view key) {
    return student_id_by_key(store_->read()->indexes, key);
  }
  std::optional<std::string> draft_by(const DraftKey& key) {
    return draft_id_by_key(store_->read()->indexes, key);
  }
  IdSet notes_of(std::string_view student) {
    return ids_in(store_->read()->indexes.notes_by_student, student);
  }
  IdSet classes_of(std::string_view student) {
    return ids_in(store_->read()->indexes.classes_by_member, student);
  }
  // Tells an erased entry from one left behind with an empty set, which a lookup through
  // notes_of() would not show.
  bool has_note_entry(std::string_view student) {
    return store_->read()->indexes.notes_by_student.contains(student);
  }

  std::unique_ptr<RecordStore> store_;
};

TEST_F(RecordIndexesTest, AStudentKeyMovesToAnotherRecordAndBack) {
  put(make_student("S1", "2026-1-1-1"));
  EXPECT_EQ(by_key("2026-1-1-1"), "S1");
  // S2 takes the key (the save of subsystem 3 refuses this; the index itself keeps the last).
  put(make_student("S2", "2026-1-1-1"));
  EXPECT_EQ(by_key("2026-1-1-1"), "S2");
  // S1 leaving its key must not take S2's entry away.
  put(make_student("S1", "2026-1-1-9"));
  EXPECT_EQ(by_key("2026-1-1-1"), "S2");
  EXPECT_EQ(by_key("2026-1-1-9"), "S1");
  // S2 moves away and S1 comes back.
  put(make_student("S2", "2026-1-1-2"));
  put(make_student("S1", "2026-1-1-1"));
  EXPECT_EQ(by_key("2026-1-1-1"), "S1");
  EXPECT_EQ(by_key("2026-1-1-9"), std::nullopt);
  EXPECT_EQ(by_key("2026-1-1-2"), "S2");
  // Keys match exactly: a trailing space makes a different key.
  EXPECT_EQ(by_key("2026-1-1-2 "), std::nullopt);
  // Deleting frees the key for a new student.
  put(deleted(make_student("S1", "2026-1-1-1")));
  EXPECT_EQ(by_key("2026-1-1-1"), std::nullopt);
  put(make_student("S3", "2026-1-1-1"));
  EXPECT_EQ(by_key("2026-1-1-1"), "S3");
}

TEST_F(RecordIndexesTest, ADeletedRecordLeavesEveryIndex) {
  put(make_student("S1", "k1"));
  // S1 is listed twice on purpose: taking the class out walks over S1 twice, and the second pass
  // must do no harm.
  put(make_class("C1", {"S1", "S2", "S1"}));
  put(make_note("N1", "S1"));
  put(make_draft("D1", "S1", "behavior"));
  EXPECT_EQ(classes_of("S1"), IdSet{"C1"});
  EXPECT_EQ(notes_of("S1"), IdSet{"N1"});

  put(deleted(make_student("S1", "k1")));
  put(deleted(make_class("C1", {"S1", "S2", "S1"})));
  put(deleted(make_note("N1", "S1")));
  put(deleted(make_draft("D1", "S1", "behavior")));
  const auto locked = store_->read();
  // A reference into the locked state, so the handle above must stay alive while it is used.
  const RecordIndexes& indexes = locked->indexes;
  EXPECT_TRUE(indexes.students_by_key.empty());
  // The map itself must be empty, not just its sets. S2 had an entry too, through C1, and it must
  // go with the class.
  EXPECT_TRUE(indexes.classes_by_member.empty());
  EXPECT_TRUE(indexes.notes_by_student.empty());
  EXPECT_TRUE(indexes.drafts_by_key.empty());
  EXPECT_EQ(locked->notes.size(), 1u);  // still in its collection
}

TEST_F(RecordIndexesTest, ChangedMembersAndStudentsMoveTheEntries) {
  put(make_class("C1", {"S1", "S2"}));
  put(make_class("C2", {"S2"}));
  // C1 goes from {S1, S2} to {S2, S3}: S1 must lose it, S2 keep it beside C2, and S3 gain it. This
  // works only if the entries of the previous members are taken out.
  put(make_class("C1", {"S2", "S3"}));
  EXPECT_TRUE(classes_of("S1").empty());
  EXPECT_EQ(classes_of("S2"), (IdSet{"C1", "C2"}));
  EXPECT_EQ(classes_of("S3"), IdSet{"C1"});
  EXPECT_FALSE(store_->read()->indexes.classes_by_member.contains("S1"));

  put(make_note("N1", "S1"));
  put(make_note("N1", "S2"));
  EXPECT_FALSE(has_note_entry("S1"));
  EXPECT_EQ(notes_of("S2"), IdSet{"N1"});
}

TEST_F(RecordIndexesTest, DraftKeysTellAbsentClassFromEmptyAndKeepTheLastSaved) {
  // D1 and D2 differ only in the class: no class and an empty class name are two separate keys, so
  // neither draft displaces the other.
  put(make_draft("D1", "S1", "subject_detail", std::nullopt));
  put(make_draft("D2", "S1", "subject_detail", ""));
  EXPECT_EQ(draft_by({"S1", "subject_detail", std::nullopt}), "D1");
  EXPECT_EQ(draft_by({"S1", "subject_detail", ""}), "D2");

  put(make_draft("D3", "S1", "subject_detail", std::nullopt));
  EXPECT_EQ(draft_by({"S1", "subject_detail", std::nullopt}), "D3");
  // Saving D1 again, with nothing changed, takes the key back from D3: the latest save counts, not
  // the first.
  put(make_draft("D1", "S1", "subject_detail", std::nullopt));
  EXPECT_EQ(draft_by({"S1", "subject_detail", std::nullopt}), "D1");
  // Deleting the one the key names leaves no entry, although D3 is still live with that key.
  put(deleted(make_draft("D1", "S1", "subject_detail", std::nullopt)));
  EXPECT_EQ(draft_by({"S1", "subject_detail", std::nullopt}), std::nullopt);
}

TEST(UnindexFromSetTest, OneRemovalTakesADuplicatedMemberOut) {
  RecordIndexes indexes;
  index_class(indexes, make_class("C1", {"S1", "S1"}));
  EXPECT_EQ(ids_in(indexes.classes_by_member, "S1"), IdSet{"C1"});
  // A class id that is not in the set, then a member that has no entry: both calls must leave the
  // map as it was.
  unindex_from_set(indexes.classes_by_member, "S1", "C9");
  unindex_from_set(indexes.classes_by_member, "S9", "C1");
  EXPECT_EQ(ids_in(indexes.classes_by_member, "S1"), IdSet{"C1"});
  // The ids form a set, so C1 is held once although S1 was listed twice. One removal empties the
  // set, and its key must then leave the map.
  unindex_from_set(indexes.classes_by_member, "S1", "C1");
  EXPECT_TRUE(indexes.classes_by_member.empty());
}

}  // namespace
}  // namespace mireudam::storage::test
