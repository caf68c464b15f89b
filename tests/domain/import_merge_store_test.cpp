// The merge of an archive's records into a store over a real data folder: the decision table,
// students and drafts matched by key, carry-overs, and a writer failure midway. After each case
// the store reloaded from disk equals the one in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>

#include "domain/import_merge.h"
#include "support/raw_zip.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

using domain::ImportCounts;
using Op = platform::FaultInjectingFileSystem::Operation;

// Only the order of these two decides which copy is newer. The deletion time lies between them and
// is the same for each deleted copy, so it gives no side an advantage.
constexpr const char* kOlder = "2025-01-01T00:00:00.000Z";
constexpr const char* kNewer = "2025-06-01T00:00:00.000Z";
constexpr const char* kDeletedAt = "2025-05-01T00:00:00.000Z";

// Works on a copy, so one base record can serve several rows. Without `deleted` an existing
// deletion mark is left as it is.
template <class Record>
Record stamped(Record record, const char* updated_at, bool deleted = false) {
  record.meta.updated_at = updated_at;
  if (deleted) record.meta.deleted_at = kDeletedAt;
  return record;
}

class ImportMergeStoreTest : public StoreFixture {
 protected:
  // The store reloaded from disk holds what the merged store holds.
  void expect_disk_matches(RecordStore& store) {
    // A second store is built from the same folder. Its key indexes come from the files, while
    // those of the merged store were kept up to date during the merge, so comparing them also
    // finds an index that missed a change. This takes its own read lock on `store`, so callers let
    // theirs go first.
    auto reloaded = load();
    const ReadLocked now = store.read();
    const ReadLocked disk = reloaded->read();
    EXPECT_EQ(disk->students, now->students);
    EXPECT_EQ(disk->classes, now->classes);
    EXPECT_EQ(disk->notes, now->notes);
    EXPECT_EQ(disk->drafts, now->drafts);
    EXPECT_EQ(disk->conversations, now->conversations);
    EXPECT_EQ(disk->indexes.students_by_key, now->indexes.students_by_key);
    EXPECT_EQ(disk->indexes.drafts_by_key, now->indexes.drafts_by_key);
  }
  Result<void> merge(RecordStore& store, ArchiveContents& archive, ImportCounts& counts) {
    // The archive is passed on as changeable, so the tests take their expected values from records
    // they hold outside it.
    WriteLocked locked = store.write();
    return domain::merge_imported_records(locked.state(), archive, counts);
  }
};

TEST_F(ImportMergeStoreTest, DecisionTableForStudents) {
  struct Case {
    const char* name;
    std::optional<Student> stored;
    Student archive;
    ImportCounts expected;
    bool archive_kept;
  };
  // All rows use the id S1 and the same key, so a stored and an archived copy meet by id.
  const Student base = make_student("S1", "2025-1-1-1");
  Student renamed = base;
  renamed.name = "새 이름";
  // Counts read added, updated, unchanged, deleted. A soft-deleted copy that is new, or that
  // replaces a soft-deleted one, is stored but counts as unchanged, since no live student came or
  // went. In the last row the stored copy wins and stays live, yet it takes over the other name,
  // and that makes it an update.
  const Case cases[] = {
      {"new and live", std::nullopt, base, {1, 0, 0, 0}, true},
      {"new and soft-deleted", std::nullopt, stamped(base, kOlder, true), {0, 0, 1, 0}, true},
      {"newer soft-deleted over live", stamped(base, kOlder), stamped(base, kNewer, true), {0, 0, 0, 1}, true},
      {"newer soft-deleted over soft-deleted", stamped(base, kOlder, true), stamped(base, kNewer, true), {0, 0, 1, 0}, true},
      {"newer live over soft-deleted", stamped(base, kOlder, true), stamped(base, kNewer), {0, 1, 0, 0}, true},
      {"older, nothing to give", stamped(base, kNewer), stamped(base, kOlder), {0, 0, 1, 0}, false},
      {"older, gives its name", stamped(base, kNewer), stamped(renamed, kOlder, true), {0, 1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without the student left by the row before; otherwise the "new" rows would
    // find one.
    std::filesystem::remove_all(data_dir() / "students");
    if (c.stored) write_file("students/S1.json", file_of(*c.stored));
    auto store = load();
    ArchiveContents archive;
    archive.students = {c.archive};
    ImportCounts counts;
    ASSERT_TRUE(merge(*store, archive, counts));
    EXPECT_EQ(counts, c.expected);
    // Taken as a copy, because the read lock is a temporary that ends with this statement.
    const Student held = store->read()->students.at("S1");
    // `stored` is read only where the archive copy loses, and those rows have a stored copy.
    EXPECT_EQ(held.meta, c.archive_kept ? c.archive.meta : c.stored->meta);
    // Tied to the text of the row's name: if that changes in the table, this check no longer runs.
    if (std::string(c.name) == "older, gives its name") {
      EXPECT_EQ(held.former_names, std::vector<std::string>{"새 이름"});
      EXPECT_TRUE(held.meta.live());
    }
    expect_disk_matches(*store);
  }
}

// The rows of the decision every record kind shares: new, newer, older, live or soft-deleted.
struct SharedDecision {
  const char* name;
  std::optional<const char*> stored;  // updated_at of the stored copy; none: not stored
  // Has no effect when nothing is stored.
  bool stored_deleted;
  const char* archive;
  bool archive_deleted;
  ImportCounts expected;
  // Which copy's meta the store should hold after the merge; false needs a stored copy to compare
  // with.
  bool archive_kept;
};
// Unlike in the table for students, an older copy here has nothing to pass on, so both "older"
// rows end as unchanged.
constexpr SharedDecision kSharedDecisions[] = {
    {"new and live", std::nullopt, false, kOlder, false, {1, 0, 0, 0}, true},
    {"new and soft-deleted", std::nullopt, false, kOlder, true, {0, 0, 1, 0}, true},
    {"newer live over live", kOlder, false, kNewer, false, {0, 1, 0, 0}, true},
    {"newer soft-deleted over live", kOlder, false, kNewer, true, {0, 0, 0, 1}, true},
    {"newer soft-deleted over soft-deleted", kOlder, true, kNewer, true, {0, 0, 1, 0}, true},
    {"newer live over soft-deleted", kOlder, true, kNewer, false, {0, 1, 0, 0}, true},
    {"older live", kNewer, false, kOlder, false, {0, 0, 1, 0}, false},
    {"older soft-deleted over live", kNewer, false, kOlder, true, {0, 0, 1, 0}, false},
};

// Runs the shared decisions for one kind: `make(id)` gives a record, `persist` stores one, `held`
// reads it back from the merged store, `into` puts one into an archive.
template <class Record, class Persist, class Held, class Into>
void run_shared_decisions(ImportMergeStoreTest& test, const char* kind,
                          const std::function<Record(std::string)>& make, const Persist& persist,
                          const Held& held, const Into& into,
                          const std::function<std::unique_ptr<RecordStore>()>& load,
                          const std::function<Result<void>(RecordStore&, ArchiveContents&,
                                                           ImportCounts&)>& merge) {
  // Rows share one data folder, and nothing is cleared between them. The index gives each its own
  // id, such as "N0" and "N1", so a row never meets the record of an earlier one.
  int index = 0;
  for (const SharedDecision& c : kSharedDecisions) {
    SCOPED_TRACE(std::string(kind) + ": " + c.name);
    const std::string id = std::string(kind) + std::to_string(index++);
    auto store = load();
    std::optional<Record> stored;
    // The stored copy goes in through the record writer and not as a file, so the store in memory
    // knows it as well. The lock ends with this block, before the merge takes its own.
    if (c.stored) {
      stored = stamped(make(id), *c.stored, c.stored_deleted);
      auto locked = store->write();
      ASSERT_TRUE(persist(locked.state(), *stored));
    }
    // Built anew from the same id, so the two copies differ only in their time and deletion mark.
    const Record archived = stamped(make(id), c.archive, c.archive_deleted);
    ArchiveContents archive;
    into(archive, archived);
    ImportCounts counts;
    ASSERT_TRUE(merge(*store, archive, counts));
    EXPECT_EQ(counts, c.expected);
    const std::optional<Record> after = held(*store, id);
    // A failed assertion returns from this helper only; the caller still goes on to the next kind.
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->meta, c.archive_kept ? archived.meta : stored->meta);
    (void)test;
  }
}

TEST_F(ImportMergeStoreTest, DecisionTableForClassesNotesDraftsAndConversations) {
  // `merge` is a protected member of the fixture, so the free function above gets it, and the
  // loading, as lambdas.
  const auto loader = [this] { return load(); };
  const auto merger = [this](RecordStore& store, ArchiveContents& archive, ImportCounts& counts) {
    return merge(store, archive, counts);
  };
  // The record type is spelled out, as it cannot be deduced from a lambda passed for a
  // std::function. The member S1 is in neither the store nor the archive, which does not stop the
  // merge.
  run_shared_decisions<Class>(
      *this, "C", [](std::string id) { return make_class(std::move(id), {"S1"}); },
      [](RecordStoreState& s, const Class& r) { return persist_class_record(s, r); },
      [](RecordStore& store, const std::string& id) -> std::optional<Class> {
        // The record is copied out while the lock is held; an iterator or reference would outlive
        // it.
        auto locked = store.read();
        auto found = locked->classes.find(id);
        return found == locked->classes.end() ? std::nullopt : std::optional<Class>(found->second);
      },
      [](ArchiveContents& a, const Class& r) { a.classes = {r}; }, loader, merger);
  run_shared_decisions<Note>(
      *this, "N", [](std::string id) { return make_note(std::move(id), "S1"); },
      [](RecordStoreState& s, const Note& r) { return persist_note_record(s, r); },
      [](RecordStore& store, const std::string& id) -> std::optional<Note> {
        auto locked = store.read();
        auto found = locked->notes.find(id);
        return found == locked->notes.end() ? std::nullopt : std::optional<Note>(found->second);
      },
      [](ArchiveContents& a, const Note& r) { a.notes = {r}; }, loader, merger);
  // The student is made from the draft's id. Drafts also match by student and kind, so one shared
  // student would make each row meet the draft of the row before, even under another id.
  run_shared_decisions<Draft>(
      *this, "D",
      [](std::string id) { return make_draft(id, "S" + id, "behavior"); },
      [](RecordStoreState& s, const Draft& r) { return persist_draft_record(s, r); },
      [](RecordStore& store, const std::string& id) -> std::optional<Draft> {
        auto locked = store.read();
        auto found = locked->drafts.find(id);
        return found == locked->drafts.end() ? std::nullopt : std::optional<Draft>(found->second);
      },
      [](ArchiveContents& a, const Draft& r) { a.drafts = {r}; }, loader, merger);
  run_shared_decisions<Conversation>(
      *this, "T",
      [](std::string id) {
        // No student is set, so this covers general conversations; the ones tied to a student have
        // their own test.
        Conversation chat;
        chat.meta = meta_of(std::move(id));
        return chat;
      },
      [](RecordStoreState& s, const Conversation& r) { return persist_chat_record(s, r); },
      [](RecordStore& store, const std::string& id) -> std::optional<Conversation> {
        auto locked = store.read();
        auto found = locked->conversations.find(id);
        return found == locked->conversations.end() ? std::nullopt
                                                    : std::optional<Conversation>(found->second);
      },
      [](ArchiveContents& a, const Conversation& r) { a.conversations = {r}; }, loader, merger);
}

// A student conversation of the archive follows its student to the stored student of the same
// key; a general one keeps no student.
TEST_F(ImportMergeStoreTest, AStudentConversationFollowsItsMatchedStudent) {
  write_file("students/S1.json", file_of(make_student("S1", "2025-1-1-1")));
  auto store = load();
  ArchiveContents archive;
  // Another id but the key of S1, so X1 is taken as S1 and not stored as a student of its own.
  // Whatever names X1 has to be redirected, or it would point to a student that does not exist.
  archive.students = {make_student("X1", "2025-1-1-1")};
  Conversation student_chat;
  student_chat.meta = meta_of("TS");
  student_chat.student_id = "X1";
  Conversation general_chat;
  general_chat.meta = meta_of("TG");
  archive.conversations = {student_chat, general_chat};
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));
  {
    // The block ends the read lock before the disk comparison takes one.
    const ReadLocked locked = store->read();
    EXPECT_EQ(locked->conversations.at("TS").student_id, std::optional<std::string>("S1"));
    EXPECT_EQ(locked->conversations.at("TG").student_id, std::nullopt);
    EXPECT_FALSE(locked->students.contains("X1"));
  }
  expect_disk_matches(*store);
}

TEST_F(ImportMergeStoreTest, StudentsAndDraftsMatchedByKeyCarryTheirReferences) {
  write_file("students/S1.json", file_of(make_student("S1", "2025-1-1-1")));
  // Soft-deleted and with the key of X9 below, so it would be the partner if deleted students
  // could match.
  write_file("students/S9.json", file_of(stamped(make_student("S9", "2025-1-1-9"), kOlder, true)));
  write_file("drafts/D1.json", file_of(make_draft("D1", "S1", "behavior")));
  auto store = load();

  ArchiveContents archive;
  // X1 and X2 both have S1's key. X1 comes first and takes the match, so X2 is added under its own
  // id.
  archive.students = {make_student("X1", "2025-1-1-1"), make_student("X2", "2025-1-1-1"),
                      make_student("X9", "2025-1-1-9")};
  // After X1 becomes S1 the members would read S1, S1, X2. The repeat has to go, so the class ends
  // with S1 and X2.
  Class room = make_class("C1", {"X1", "S1", "X2"});
  // Both entries end up under S1, and only one may remain.
  room.levels = {{"S1", ClassLevel{}}, {"X1", ClassLevel{}}};
  archive.classes = {room};
  archive.notes = {make_note("N1", "X1")};
  // With X1 read as S1 this draft has the student and kind of the stored D1, so it merges into D1
  // and its own id disappears.
  archive.drafts = {make_draft("DX", "X1", "behavior")};
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));

  const ReadLocked locked = store->read();
  EXPECT_TRUE(locked->students.contains("X2"));  // only the first of one key is matched
  EXPECT_TRUE(locked->students.contains("X9"));  // a soft-deleted partner matches nothing
  EXPECT_FALSE(locked->students.contains("X1"));
  EXPECT_EQ(locked->classes.at("C1").member_ids, (std::vector<std::string>{"S1", "X2"}));
  EXPECT_EQ(locked->classes.at("C1").levels.size(), 1u);
  EXPECT_EQ(locked->notes.at("N1").student_id, "S1");
  EXPECT_FALSE(locked->drafts.contains("DX"));
  EXPECT_EQ(locked->drafts.at("D1").student_id, "S1");
  // Three students, a class, a note and a draft make 6: each archive record is counted once, also
  // when it was matched to another id.
  EXPECT_EQ(counts.added + counts.updated + counts.unchanged + counts.deleted, 6u);
}

TEST_F(ImportMergeStoreTest, OlderCopiesGiveLinksAndNothingIsRewrittenWithoutCause) {
  write_file("notes/N1.json", file_of(stamped(make_note("N1", "S1"), kNewer)));
  // The archive below brings this same draft with the same version and an older time, so it has
  // nothing to add.
  Draft stored_draft = stamped(make_draft("D1", "S1", "behavior"), kNewer);
  DraftVersion first;
  first.id = "v1";
  first.at = kOlder;
  first.text = "초안";
  stored_draft.versions = {first};
  write_file("drafts/D1.json", file_of(stored_draft));
  auto store = load();
  // Taken after the load, so only the merge can change what is compared later.
  struct stat before {};
  ::stat((data_dir() / "drafts" / "D1.json").c_str(), &before);

  ArchiveContents archive;
  Note linked = stamped(make_note("N1", "S1"), kOlder);
  // The stored note is newer but has no interview link. The older copy loses, yet its link is
  // carried over, and that counts as the one update.
  linked.fields.interview = InterviewRef{"q1", "s1", {}};
  archive.notes = {linked};
  archive.drafts = {stamped(stored_draft, kOlder)};
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));
  EXPECT_EQ(counts, (ImportCounts{0, 1, 1, 0}));
  EXPECT_EQ(store->read()->notes.at("N1").fields.interview, linked.fields.interview);
  struct stat after {};
  ::stat((data_dir() / "drafts" / "D1.json").c_str(), &after);
  // The inode shows whether the file was replaced by a new one, the modification time whether it
  // was written in place. An unchanged record should do neither.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  expect_disk_matches(*store);
}

TEST_F(ImportMergeStoreTest, LinksVersionsAndRevivals) {
  Note stored_note = stamped(make_note("N1", "S1"), kOlder);
  // The counterpart of the test above: here the older, stored copy has the link, and the newer one
  // from the archive must not lose it.
  stored_note.fields.interview = InterviewRef{"q1", "s1", {}};
  write_file("notes/N1.json", file_of(stored_note));
  write_file("notes/N2.json", file_of(stamped(make_note("N2", "S1"), kNewer, true)));
  // Soft-deleted with one version in its history. Between two live copies versions may be joined,
  // but a deleted copy's history is not brought back by a newer live one.
  Draft stored_draft = stamped(make_draft("D1", "S1", "behavior"), kOlder, true);
  DraftVersion old_version;
  old_version.id = "v1";
  old_version.at = kOlder;
  old_version.text = "옛 글";
  stored_draft.versions = {old_version};
  write_file("drafts/D1.json", file_of(stored_draft));
  auto store = load();

  ArchiveContents archive;
  // Has no versions of its own, so any found after the merge would come from the deleted copy.
  Draft archive_draft = stamped(make_draft("D1", "S1", "behavior"), kNewer);
  archive.notes = {stamped(make_note("N1", "S1"), kNewer),      // newer, no link: takes the stored
                   stamped(make_note("N2", "S1"), kOlder),      // older live: no revival
                   stamped(make_note("N3", "S1"), kOlder),      // new
                   stamped(make_note("N3", "S1"), kNewer)};     // same id: meets the first
  archive.drafts = {archive_draft};  // the stored copy is soft-deleted: no union
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));
  // The first N3 is added. N1, the second N3 and D1 are updates, and N2 stays unchanged because
  // its deletion is the newer fact. That makes 5 for four notes and one draft.
  EXPECT_EQ(counts, (ImportCounts{1, 3, 1, 0}));
  {
    const ReadLocked locked = store->read();
    EXPECT_EQ(locked->notes.at("N1").fields.interview, stored_note.fields.interview);
    EXPECT_FALSE(locked->notes.at("N2").meta.live());
    // The second N3 was compared with the one added a moment before in the same merge, and won by
    // its later time.
    EXPECT_EQ(locked->notes.at("N3").meta.updated_at, kNewer);
    EXPECT_TRUE(locked->drafts.at("D1").versions.empty());
  }
  expect_disk_matches(*store);
}

TEST_F(ImportMergeStoreTest, GeneratedPairsKeepTheNewerCopy) {
  // A fixed seed, so a failing run can be repeated.
  std::mt19937 random(20260301);
  auto time = [&] {
    const int hour = static_cast<int>(random() % 24);
    // The offset can turn the order around: 2025-04-02T01:00+03:00 is 22:00 UTC on the day before,
    // earlier than 2025-04-01T23:00+00:00, although it sorts later as text.
    const int offset = static_cast<int>(random() % 3) * 3 - 3;  // -03:00, +00:00, +03:00
    char text[40];
    // Three days, half hours and half seconds give few distinct values, so close and equal times
    // turn up among the pairs. The text has 29 characters and fits the buffer.
    std::snprintf(text, sizeof text, "2025-04-0%dT%02d:%02d:%02d.%03d%c%02d:00",
                  static_cast<int>(random() % 3) + 1, hour, static_cast<int>(random() % 2) * 30,
                  0, static_cast<int>(random() % 2) * 500, offset < 0 ? '-' : '+', std::abs(offset));
    return std::string(text);
  };
  std::vector<Note> stored_notes, archive_notes;
  for (int i = 0; i < 200; ++i) {
    const std::string id = "N" + std::to_string(i);
    Note stored = make_note(id, "S1");
    stored.meta.updated_at = time();
    stored.meta.rev = random() % 3;
    if (random() % 3 == 0) stored.meta.deleted_at = kDeletedAt;
    Note archived = make_note(id, "S1");
    // Marks the content as well as the meta, so a merge that took the meta of one copy and the
    // fields of the other would be noticed.
    archived.evidence = "archive";
    // About one pair in four gets equal times, which leaves the choice to the rest of the meta,
    // such as the revision.
    archived.meta.updated_at = random() % 4 == 0 ? stored.meta.updated_at : time();
    archived.meta.rev = random() % 3;
    if (random() % 3 == 0) archived.meta.deleted_at = kDeletedAt;
    write_file("notes/" + id + ".json", file_of(stored));
    stored_notes.push_back(stored);
    archive_notes.push_back(archived);
  }
  auto store = load();
  ArchiveContents archive;
  archive.notes = archive_notes;
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, archive, counts));
  // Both sides have the same 200 ids, and each pair must end in exactly one of the four counts.
  EXPECT_EQ(counts.added + counts.updated + counts.unchanged + counts.deleted, 200u);
  const ReadLocked locked = store->read();
  for (std::size_t i = 0; i < 200; ++i) {
    SCOPED_TRACE(archive_notes[i].meta.updated_at + " vs " + stored_notes[i].meta.updated_at);
    const Note& held = locked->notes.at(stored_notes[i].meta.id);
    // The expected winner comes from the comparison function itself, so this checks that the merge
    // keeps to its answer for each pair, deleted copies included.
    const bool newer = domain::compare_record_versions(archive_notes[i].meta, stored_notes[i].meta);
    EXPECT_EQ(held.meta, newer ? archive_notes[i].meta : stored_notes[i].meta);
    EXPECT_EQ(held.evidence, newer ? "archive" : stored_notes[i].evidence);
  }
}

TEST_F(ImportMergeStoreTest, ARealArchiveMergesThroughTheReader) {
  write_file("students/S1.json", file_of(stamped(make_student("S1", "2025-1-1-1"), kOlder)));
  auto store = load();
  Student renamed = stamped(make_student("S1", "2025-1-1-1"), kNewer);
  renamed.name = "새 이름";
  // The counts agree with the entries written below, one student and one note. The other tests
  // fill ArchiveContents by hand; this one lets the reader build it from a zip file.
  const std::string manifest =
      "{\"appVersion\":\"0.8.8\",\"schemaVersion\":2,\"teacher\":\"\",\"exportedAt\":\"x\","
      "\"counts\":{\"classes\":0,\"students\":1,\"notes\":1,\"drafts\":0}}";
  const std::filesystem::path path = root_.path() / "other-pc.zip";
  testing::write_raw_zip(path, {{"export-manifest.json", manifest, true},
                                {"data/students/S1.json", file_of(renamed), true},
                                {"data/notes/N1.json", file_of(make_note("N1", "S1")), true}});
  auto archive = read_import_archive(path, paths_.root, {}, {clock_, random_});
  ASSERT_TRUE(archive) << archive.error();
  ImportCounts counts;
  ASSERT_TRUE(merge(*store, *archive, counts));
  // The note is added, and the student is updated by the newer copy.
  EXPECT_EQ(counts, (ImportCounts{1, 1, 0, 0}));
  // Here the archive copy wins, so the stored name is the one that moves to the former names. In
  // the decision table it is the other way round: either way the losing name is kept.
  EXPECT_EQ(store->read()->students.at("S1").former_names, std::vector<std::string>{"학생"});
  expect_disk_matches(*store);
}

TEST_F(ImportMergeStoreTest, AWriteFailureEndsTheMergeAtOnce) {
  auto store = load();
  ArchiveContents archive;
  // Each student has a key of its own, so none is matched to another and each needs its own write.
  for (const char* id : {"S1", "S2", "S3", "S4"}) {
    archive.students.push_back(make_student(id, std::string("2025-1-1-") + id));
  }
  archive.classes = {make_class("C1", {"S1"})};
  // Two creates pass and only the third fails. Later ones would work again, so S4 and the class
  // would appear if the merge carried on after the error.
  files_.inject_failure(Op::kCreate, ENOSPC, 1, 2);
  ImportCounts counts;
  auto merged = merge(*store, archive, counts);
  ASSERT_FALSE(merged);
  // A search that may match only at position 0, which makes it a test for the start of the
  // message; the system's reason follows it.
  EXPECT_EQ(merged.error().rfind("저장하지 못했습니다(students/S3): ", 0), 0u) << merged.error();
  // S1 and S2 stay: a failure ends the merge but does not take back what was already written. S3
  // is in neither memory nor the files.
  EXPECT_EQ(store->read()->students.size(), 2u);
  EXPECT_TRUE(store->read()->classes.empty());
  // The fault is removed first, so that the reload below works with the plain file system.
  files_.clear();
  expect_disk_matches(*store);
}

}  // namespace
}  // namespace mireudam::storage::test
