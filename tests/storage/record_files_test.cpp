/*
 * Saves records through the store and compares three views after each step: the returned record,
 * the copy in memory with its indexes, and the bytes on disk. The save_ functions stamp a record
 * and, given an expected revision, refuse a stale one; the persist_ functions write a record with
 * the stamps it already has. Both work on the state behind a write guard, which a test must hold
 * while it calls them. A movable clock and injected file errors make timestamps and failures
 * repeatable.
 */
#include "storage/record_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

namespace fs = std::filesystem;
using Operation = platform::FaultInjectingFileSystem::Operation;

class RecordFilesTest : public StoreFixture {
 protected:
  void SetUp() override { store_ = load(); }

  // Takes the write guard itself and drops it on return, so call it before taking a guard in the
  // test. A failed save is reported and gives a default record, which lets the test run on.
  template <class Record, class Save>
  Record saved(Save save, Record record) {
    auto locked = store_->write();
    auto result = save(locked.state(), std::move(record));
    EXPECT_TRUE(result) << result.error();
    return result ? std::move(*result) : Record{};
  }

  std::unique_ptr<RecordStore> store_;
};

// These wrappers give the save functions the two-argument shape that saved expects. The empty
// braces mean no expected revision, so the check for a stale record is off.
auto save_class_any = [](RecordStoreState& s, Class c) { return save_class(s, std::move(c), {}); };
auto save_student_any = [](RecordStoreState& s, Student r) {
  return save_student(s, std::move(r), {});
};
auto save_note_any = [](RecordStoreState& s, Note n) { return save_note(s, std::move(n), {}); };
auto save_draft_any = [](RecordStoreState& s, Draft d) { return save_draft(s, std::move(d), {}); };

TEST_F(RecordFilesTest, ANewRecordGetsAnIdAndFreshStamps) {
  clock_.advance(std::chrono::hours(24));
  Student student = make_student("", "2026-1-1-1");
  // Stamps brought along by a new record must be ignored: none of these three values may appear in
  // the result.
  student.meta.rev = 41;
  student.meta.created_at = "1999-01-01T00:00:00.000Z";
  student.meta.updated_by = "someone else";
  Student first = saved(save_student_any, student);
  EXPECT_EQ(first.meta.id.size(), 26u);
  EXPECT_EQ(first.meta.rev, 1u);
  EXPECT_EQ(first.meta.created_at, "2025-03-02T00:00:00.000Z");
  EXPECT_EQ(first.meta.updated_at, first.meta.created_at);
  EXPECT_EQ(first.meta.updated_by, store_->device_id());
  const std::string file = "students/" + first.meta.id + ".json";
  EXPECT_EQ(read_file(file), file_of(first));
  EXPECT_EQ(read_file(file).substr(0, 9), "{\n  \"id\":");
  // The file ends with the closing brace, without a line break after it.
  EXPECT_EQ(read_file(file).back(), '}');

  // The next save keeps createdAt, counts rev up and moves updatedAt on, even when the clock
  // went back.
  clock_.advance(-std::chrono::hours(48));
  Student second = saved(save_student_any, first);
  EXPECT_EQ(second.meta.rev, 2u);
  EXPECT_EQ(second.meta.created_at, first.meta.created_at);
  // Going back 48 hours from March 2 puts the clock at February 28, before the stored time. The
  // stamp then becomes the previous updatedAt plus one millisecond, so it still moves forward.
  EXPECT_EQ(second.meta.updated_at, "2025-03-02T00:00:00.001Z");
}

TEST_F(RecordFilesTest, AStaleExpectedRevChangesNothing) {
  Student first = saved(save_student_any, make_student("S1", "2026-1-1-1"));
  auto locked = store_->write();
  // The stored revision is 1, so expecting 1 succeeds and raises it to 2. The later attempt
  // expects 1 again and is refused.
  auto second = save_student(locked.state(), first, 1);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->meta.rev, 2u);
  const std::string before = read_file("students/S1.json");
  Student changed = first;
  changed.name = "다른 이름";
  auto stale = save_student(locked.state(), changed, 1);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(),
            "다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.");
  EXPECT_EQ(read_file("students/S1.json"), before);
  // Memory must still hold the second save, not the refused name.
  EXPECT_EQ(locked->students.at("S1"), *second);

  // An id that is not stored is created, whatever expectedRev says.
  auto created = save_class(locked.state(), make_class("C9", {}), 7);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->meta.rev, 1u);
  // Conversations have no check at all.
  Conversation chat;
  // The record carries revision 5 in both saves, yet the second returns 2: the count continues
  // from the stored record, not from the one passed in.
  chat.meta = meta_of("H1", 5);
  ASSERT_TRUE(save_chat(locked.state(), chat));
  EXPECT_EQ(save_chat(locked.state(), chat)->meta.rev, 2u);
}

TEST_F(RecordFilesTest, ASaveNeitherSetsNorClearsDeletedAt) {
  Note note = saved(save_note_any, make_note("N1", "S1"));
  note.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  // The deletion time arrives as part of the record and is kept as given; the save itself adds
  // none.
  Note deleted = saved(save_note_any, note);
  EXPECT_EQ(deleted.meta.deleted_at, note.meta.deleted_at);
  Note again = saved(save_note_any, deleted);  // saving a deleted record is not refused
  EXPECT_EQ(again.meta.deleted_at, note.meta.deleted_at);
  // Three saves in a row, the one with the deletion time included, each count as a revision.
  EXPECT_EQ(again.meta.rev, 3u);
  EXPECT_TRUE(read_file("notes/N1.json").find("\"deletedAt\"") != std::string::npos);
}

TEST_F(RecordFilesTest, InvalidIdsTouchNoPath) {
  // One character too many, a dot, a slash, a parent path, a space and a non-ASCII letter. The
  // last check of the test saves an id of 64 characters, so the limit lies exactly there.
  const std::string kIds[] = {std::string(65, 'a'), "a.b", "a/b", "../x", "a b", "\xEA\xB0\x80"};
  auto locked = store_->write();
  const int creates = files_.calls(Operation::kCreate);
  for (const auto& id : kIds) {
    SCOPED_TRACE(id);
    auto saved_class = save_class(locked.state(), make_class(id, {}), std::nullopt);
    ASSERT_FALSE(saved_class);
    EXPECT_EQ(saved_class.error(), "올바르지 않은 기록 id입니다: " + id);
    // The lower-level persist function has to refuse the id too, since it can be called without
    // going through a save.
    EXPECT_FALSE(persist_student_record(locked.state(), make_student(id, "k")));
  }
  // An unchanged count shows that not even a temporary file was created on the way to the refusal.
  EXPECT_EQ(files_.calls(Operation::kCreate), creates);
  EXPECT_TRUE(locked->classes.empty());
  EXPECT_FALSE(exists("classes"));
  EXPECT_TRUE(save_class(locked.state(), make_class(std::string(64, 'a'), {}), {}));
}

TEST_F(RecordFilesTest, AFailedWriteLeavesMemoryIndexesAndFileAsBefore) {
  Class original = saved(save_class_any, make_class("C1", {"S1", "S2"}));
  const std::string before = read_file("classes/C1.json");
  Class changed = original;
  changed.member_ids = {"S3"};
  // Failing the rename hits the save after its temporary file was written, the latest point at
  // which the old file is still in place.
  files_.inject_failure(Operation::kRename, EIO);
  {
    auto locked = store_->write();
    auto failed = save_class(locked.state(), changed, original.meta.rev);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "저장하지 못했습니다(classes/C1): Input/output error (os error 5)");
  }
  EXPECT_EQ(read_file("classes/C1.json"), before);
  // The failed save must remove its temporary file.
  EXPECT_FALSE(exists("classes/C1.json.tmp"));
  EXPECT_EQ(store_->get_class("C1"), original);
  // The membership index has to match the old record: S1 is still found through the class and S3
  // is not.
  EXPECT_EQ(store_->classes_of_student("S1"), std::vector<Class>{original});
  EXPECT_TRUE(store_->classes_of_student("S3").empty());

  // Lifts the injected error. The same expected revision works now, because the failed attempt did
  // not count the stored one up.
  files_.clear();
  {
    auto locked = store_->write();
    auto done = save_class(locked.state(), changed, original.meta.rev);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->meta.rev, 2u);
  }
  EXPECT_TRUE(store_->classes_of_student("S1").empty());
  EXPECT_EQ(store_->classes_of_student("S3").size(), 1u);
  EXPECT_EQ(read_file("classes/C1.json"), file_of(*store_->get_class("C1")));
}

TEST_F(RecordFilesTest, EveryKindComesBackByteForByte) {
  Class klass = make_class("C1", {"S1"});
  klass.ban = 2;
  klass.levels = {{"S1", ClassLevel::kGrowth}};
  Student student = make_student("S1", "2026-1-2-3");
  student.keywords = {{"성실", "N1", "behavior"}};
  student.interview = StudentInterview{"I1", {}};
  Note note = make_note("N1", "S1");
  // An empty list and a given false are the values a writer could easily drop as defaults; they
  // must come back as written.
  note.fields.section_keys = std::vector<std::string>{};
  note.fields.ai_excluded = false;
  saved(save_class_any, klass);
  saved(save_student_any, student);
  saved(save_note_any, note);
  saved(save_draft_any, make_draft("D1", "S1", "behavior", ""));
  // A conversation and a material file in the form their writers give.
  const std::string chat =
      "{\n  \"id\": \"H1\",\n  \"createdAt\": \"a\",\n  \"updatedAt\": \"b\",\n  \"rev\": 2,\n"
      "  \"updatedBy\": \"d\",\n  \"messages\": [\n    {\n      \"id\": \"m1\",\n      \"at\": "
      "\"t\",\n      \"role\": \"me\",\n      \"text\": \"안녕\\n\\\"하세요\\\"\"\n    }\n  ],\n  "
      "\"profile\": {},\n  \"idk\": 3\n}";
  // The size is 2^64 - 1, the largest unsigned 64-bit value. Passing it through a double or a
  // signed number would change its digits.
  const std::string material =
      "{\n  \"id\": \"M1\",\n  \"createdAt\": \"a\",\n  \"updatedAt\": \"b\",\n  \"rev\": 1,\n"
      "  \"updatedBy\": \"d\",\n  \"classId\": \"\",\n  \"name\": \"수업.pdf\",\n  \"kind\": "
      "\"pdf\",\n  \"size\": 18446744073709551615,\n  \"pages\": 0,\n  \"status\": \"ok\",\n  "
      "\"textLength\": 0\n}";
  write_file("chats/H1.json", chat);
  write_file("materials/M1.json", material);
  const std::string draft = read_file("drafts/D1.json");
  std::map<std::string, std::string> files;
  for (const char* path : {"classes/C1.json", "students/S1.json", "notes/N1.json", "drafts/D1.json",
                           "chats/H1.json", "materials/M1.json"}) {
    // Snapshot taken before the reload, so the later comparison is against the bytes as first
    // written.
    files[path] = read_file(path);
  }

  auto reloaded = load();
  ASSERT_TRUE(reloaded);
  {
    auto locked = reloaded->write();
    RecordStoreState& state = locked.state();
    // An unrelated save leaves the other files alone.
    ASSERT_TRUE(save_student(state, state.students.at("S1"), {}));
    EXPECT_EQ(read_file("chats/H1.json"), chat);
    EXPECT_EQ(read_file("materials/M1.json"), material);
    // Each record written back as it was read gives the same bytes.
    ASSERT_TRUE(persist_class_record(state, state.classes.at("C1")));
    ASSERT_TRUE(persist_note_record(state, state.notes.at("N1")));
    ASSERT_TRUE(persist_draft_record(state, state.drafts.at("D1")));
    ASSERT_TRUE(persist_chat_record(state, state.conversations.at("H1")));
    ASSERT_TRUE(persist_material_record(state, state.materials.at("M1")));
  }
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    if (path == "students/S1.json") continue;  // saved again: rev 2
    EXPECT_EQ(read_file(path), bytes);
  }
  EXPECT_EQ(read_file("drafts/D1.json"), draft);
  auto third = load();
  ASSERT_TRUE(third);
  EXPECT_EQ(read_file("students/S1.json"), file_of(*third->get_student("S1")));
}

// Each thread reads the record, changes it and saves with the revision it saw. A save either wins
// that revision or gets a conflict, and the checks afterwards count both.
TEST_F(RecordFilesTest, EightThreadsRacingOnOneRecordLoseNothing) {
  saved(save_student_any, make_student("S1", "2026-1-1-1"));
  constexpr int kThreads = 8;
  constexpr int kAttemptsPerThread = 400;
  std::mutex mu;
  std::map<std::uint64_t, int> wins_by_expected;  // guarded by mu
  std::vector<std::uint64_t> revs_returned;       // guarded by mu
  std::atomic<int> conflicts{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kAttemptsPerThread; ++i) {
        // Read before the write guard is taken, so another thread can save in between. The
        // expected revision passed below is what catches this.
        auto seen = store_->get_student("S1");
        Student next = *seen;
        next.name = "스레드 " + std::to_string(t) + "-" + std::to_string(i);
        auto locked = store_->write();
        auto result = save_student(locked.state(), next, seen->meta.rev);
        if (!result) {
          EXPECT_EQ(result.error(), kRevisionConflict);
          ++conflicts;
          continue;
        }
        // Always taken while the store's write guard is held, never the other way round, so the
        // two locks cannot block each other.
        std::lock_guard<std::mutex> guard(mu);
        ++wins_by_expected[seen->meta.rev];
        revs_returned.push_back(result->meta.rev);
      }
    });
  }
  // Destroying a std::jthread joins it. The vectors are read without the mutex from here on, so
  // all threads must have ended first.
  threads.clear();
  const std::size_t wins = revs_returned.size();
  // Every attempt is accounted for: 8 threads with 400 attempts each make 3200 wins and conflicts.
  EXPECT_EQ(wins + conflicts.load(), std::size_t{kThreads * kAttemptsPerThread});
  for (const auto& [expected, count] : wins_by_expected) {
    SCOPED_TRACE(expected);
    // Two wins on the same expected revision would mean that one save overwrote another unseen.
    EXPECT_EQ(count, 1);
  }
  std::sort(revs_returned.begin(), revs_returned.end());
  // The first save gave revision 1, so the sorted winners must be 2, 3, 4 and so on, without a gap
  // or a repeat. The final revision is therefore the number of wins plus one.
  for (std::size_t i = 0; i < wins; ++i) EXPECT_EQ(revs_returned[i], i + 2);
  Student last = *store_->get_student("S1");
  EXPECT_EQ(last.meta.rev, wins + 1);
  EXPECT_EQ(read_file("students/S1.json"), file_of(last));
  EXPECT_EQ(student_id_by_key(store_->read()->indexes, "2026-1-1-1"), "S1");
}

TEST_F(RecordFilesTest, LookupsByIdAreExactAndLiveOnly) {
  saved(save_student_any, make_student("S1", "k1"));
  Student gone = make_student("S2", "k2");
  gone.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  saved(save_student_any, gone);
  // S2 is stored but has a deletion time, so the lookup hides it like an id that was never saved.
  // Ids are case-sensitive and belong to one kind: a student's id finds no class.
  EXPECT_TRUE(get_student(*store_, "S1"));
  EXPECT_FALSE(get_student(*store_, "s1"));
  EXPECT_FALSE(get_student(*store_, "S2"));
  EXPECT_FALSE(get_student(*store_, "S3"));
  EXPECT_FALSE(get_class(*store_, "S1"));
  EXPECT_FALSE(get_chat(*store_, ""));
}

}  // namespace
}  // namespace mireudam::storage::test
