/*
 * Writes sound, damaged and stray files into a data folder, loads a store from it, and checks
 * three outcomes together: what the store holds, where the files on disk ended up, and which log
 * lines were written. Damaged records should be moved to _quarantine while the load goes on, and a
 * collection folder that cannot be listed should end the load with an error. User templates follow
 * a milder rule: a bad one is logged and skipped where it lies. Log captures have to be opened
 * before the load they observe, and the expected lines are matched as literal text.
 */
#include "storage/record_store_load.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/log_capture.h"
#include "storage/user_templates.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

namespace fs = std::filesystem;

class RecordStoreLoadTest : public StoreFixture {};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// One load meets nearly each kind of file at once, so the test also shows that one bad file does
// not disturb its neighbours. Five collections end with exactly one record each, and whatever else
// was written is either moved, deleted or left alone.
TEST_F(RecordStoreLoadTest, KeepsGoodRecordsAndSetsDamagedFilesAside) {
  write_file("classes/C1.json", file_of(make_class("C1", {"S1"})));
  // The colon after "name" is missing. The reader notices at the value 1, which is the tenth
  // character of the third line, hence the position 3 and 10 expected in the log.
  write_file("classes/bad.json", "{\n  \"id\": \"bad\",\n  \"name\" 1\n}");
  write_file("classes/A1.JSON", "not json");
  write_file("classes/A1.txt", "not json");
  // A directory whose name ends in .json must not be opened as a record or moved.
  fs::create_directories(data_dir() / "classes" / "sub.json");
  write_file("students/S1.json", std::string(kBom) + file_of(make_student("S1", "2026-1-1-1")));
  // The text is a valid student, but its id abd differs from the file name abc, and that alone
  // sends it to quarantine.
  write_file("students/abc.json", file_of(make_student("abd", "2026-1-1-2")));
  // Here the id does equal the file name, and so it does for the empty id below. Both are still
  // refused, with the same message as a mismatch, so an id has to be acceptable in itself as well
  // as match.
  write_file("students/a b.json", file_of(make_student("a b", "2026-1-1-3")));
  write_file("students/.json", file_of(make_student("", "2026-1-1-4")));
  write_file("notes/N1.json", file_of(make_note("N1", "S1")));
  write_file("notes/N1.json.tmp", "{\"half");
  write_file("notes/x.json", "");
  // Occupies the name that the damaged notes/x.json would take, so that one has to be stored as
  // x.json.1.
  write_file("_quarantine/notes/x.json", "an earlier damaged x.json");
  // The id is missing. That is known only when the object closes, so the reported column is that
  // of the closing brace, the 29th character.
  write_file("notes/N2.json", "{\"studentId\":\"S1\",\"date\":\"d\"}");
  // The name is a lone 0xFF byte, which is not valid UTF-8. Both the quarantined file and the log
  // line are expected to carry U+FFFD in its place.
  write_file("notes/\xFF.json", file_of(make_note("N3", "S1")));
  write_file("drafts/D1.json", file_of(make_draft("D1", "S1", "behavior")));
  write_file("materials/M1.json",
             "{\"id\":\"M1\",\"createdAt\":\"a\",\"updatedAt\":\"a\",\"rev\":1,"
             "\"updatedBy\":\"d\",\"classId\":\"\",\"name\":\"a.pdf\",\"kind\":\"pdf\","
             "\"size\":4,\"pages\":1,\"status\":\"ok\",\"textLength\":4}");
  write_file("materials/M1.txt", "text");
  write_file("materials/M1.v1.bin.tmp", "part");

  log::ScopedCapture capture;
  auto store = load();
  ASSERT_TRUE(store);
  // The guard must stay alive as long as state is used, because state is a reference into the
  // store it locks.
  auto locked = store->read();
  const RecordStoreState& state = locked.state();
  EXPECT_EQ(state.classes.size(), 1u);
  EXPECT_EQ(state.students.size(), 1u);
  EXPECT_TRUE(state.students.contains("S1"));  // read through its byte-order mark
  EXPECT_EQ(state.notes.size(), 1u);
  EXPECT_EQ(state.drafts.size(), 1u);
  EXPECT_EQ(state.materials.size(), 1u);

  const std::string quarantined = (data_dir() / "_quarantine").string();
  struct Moved {
    const char* from;
    const char* to;
    const char* line;
    const char* shown_to = nullptr;  // the new path as the log shows it, when not `to`
  };
  // Each row gives the old path, the path below _quarantine, and the log line up to its final to=
  // part, which the loop adds.
  const Moved kMoved[] = {
      {"classes/bad.json", "classes/bad.json",
       "손상된 파일을 격리함: JSON 문법 오류(3행 10열) collection=\"classes\" file=\"bad.json\""},
      {"students/abc.json", "students/abc.json",
       "손상된 파일을 격리함: 파일 이름과 id가 다름 collection=\"students\" file=\"abc.json\""},
      {"students/a b.json", "students/a b.json",
       "손상된 파일을 격리함: 파일 이름과 id가 다름 collection=\"students\" file=\"a b.json\""},
      {"students/.json", "students/.json",
       "손상된 파일을 격리함: 파일 이름과 id가 다름 collection=\"students\" file=\".json\""},
      {"notes/x.json", "notes/x.json.1",
       "손상된 파일을 격리함: JSON 중간에 끝남 오류(1행 0열) collection=\"notes\" file=\"x.json\""},
      {"notes/N2.json", "notes/N2.json",
       "손상된 파일을 격리함: JSON 형식 오류(1행 29열) collection=\"notes\" file=\"N2.json\""},
      {"notes/\xFF.json", "notes/\xEF\xBF\xBD.json",
       "손상된 파일을 격리함: 파일 이름과 id가 다름 collection=\"notes\" "
       "file=\"\xEF\xBF\xBD.json\""},
  };
  // A move is proved from three sides: the old path is gone, the new one exists, and a warning
  // names the collection, the file and the full new path.
  for (const auto& m : kMoved) {
    SCOPED_TRACE(m.from);
    EXPECT_FALSE(exists(m.from));
    EXPECT_TRUE(exists(std::string("_quarantine/") + m.to));
    EXPECT_TRUE(capture.contains(std::string(" WARN mireudam::storage::repo: ") + m.line +
                                 " to=\"" + quarantined + "/" + (m.shown_to ? m.shown_to : m.to) +
                                 "\""));
  }
  // The earlier file keeps its content, so a move never replaced it, and the newly moved file
  // below is byte for byte what was written.
  EXPECT_EQ(read_file("_quarantine/notes/x.json"), "an earlier damaged x.json");
  EXPECT_EQ(read_file("_quarantine/classes/bad.json"), "{\n  \"id\": \"bad\",\n  \"name\" 1\n}");
  // Unfinished .tmp files in record folders are deleted rather than quarantined, whether they
  // belong to a record or to a material's binary.
  EXPECT_FALSE(exists("notes/N1.json.tmp"));
  EXPECT_FALSE(exists("materials/M1.v1.bin.tmp"));
  for (const char* untouched : {"classes/A1.JSON", "classes/A1.txt", "classes/sub.json",
                                "materials/M1.txt", "notes/N1.json"}) {
    SCOPED_TRACE(untouched);
    EXPECT_TRUE(exists(untouched));
  }
  // Files passed over leave no trace in the log. A1.JSON shows that the extension is compared with
  // its case.
  EXPECT_FALSE(capture.contains("A1"));
  EXPECT_FALSE(capture.contains("sub.json"));
  EXPECT_TRUE(capture.contains(
      " INFO mireudam::storage::repo: 자료 불러오기 완료 classes=1 students=1 notes=1 drafts=1"));
}

// Each load moves the file away, so it is written again per round. The first takes the plain name
// x.json, the second x.json.1 and the third x.json.2.
TEST_F(RecordStoreLoadTest, ASecondDamagedFileOfTheSameNameTakesTheNextNumber) {
  for (int round = 0; round < 3; ++round) {
    write_file("notes/x.json", "{");
    ASSERT_TRUE(load());
  }
  EXPECT_EQ(read_file("_quarantine/notes/x.json"), "{");
  EXPECT_TRUE(exists("_quarantine/notes/x.json.1"));
  EXPECT_TRUE(exists("_quarantine/notes/x.json.2"));
}

// A load from an empty data folder succeeds and writes the two store files, meta.json and
// settings.json, but makes no collection folder. The device id must read the same from the store
// and from its settings.
TEST_F(RecordStoreLoadTest, MissingFoldersAreEmptyAndNotCreated) {
  log::ScopedCapture capture;
  auto store = load();
  ASSERT_TRUE(store);
  for (const char* folder : {"classes", "students", "notes", "drafts", "chats", "materials"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(exists(folder));
  }
  EXPECT_TRUE(exists("meta.json"));
  EXPECT_TRUE(exists("settings.json"));
  EXPECT_TRUE(capture.contains("자료 불러오기 완료 classes=0 students=0 notes=0 drafts=0"));
  EXPECT_EQ(store->device_id(), store->settings_snapshot().device_id);
}

// The folders are handled in the order classes, students, notes. With a plain file in place of
// students, listing fails with error 20, and the leftovers on either side show how far the load
// got.
TEST_F(RecordStoreLoadTest, AFolderThatCannotBeListedStopsTheLoad) {
  write_file("students", "a file where the folder should be");
  write_file("classes/C1.json", file_of(make_class("C1", {})));
  write_file("classes/C1.json.tmp", "{\"half");
  write_file("notes/N1.json.tmp", "{\"half");
  write_file("notes/bad.json", "{");
  // Unlike load, which the other tests use, this helper hands back the error for inspection.
  auto store = try_load();
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), (data_dir() / "students").string() +
                               " 폴더를 읽을 수 없습니다: Not a directory (os error 20)");
  // The folder before it was dealt with; the ones after it were not looked at.
  EXPECT_FALSE(exists("classes/C1.json.tmp"));
  EXPECT_TRUE(exists("notes/N1.json.tmp"));
  EXPECT_TRUE(exists("notes/bad.json"));
}

// A plain file named _quarantine makes it impossible to create that folder. The load must still
// succeed, leave the damaged file in place and give both the damage and the failed move in its
// warning.
TEST_F(RecordStoreLoadTest, ADamagedFileThatCannotBeMovedStaysWithAWarning) {
  write_file("_quarantine", "a file where the folder should be");
  write_file("classes/bad.json", "[]");
  log::ScopedCapture capture;
  ASSERT_TRUE(load());
  EXPECT_TRUE(exists("classes/bad.json"));
  EXPECT_TRUE(
      capture.contains(" WARN mireudam::storage::repo: 손상된 파일을 격리하지 못함(JSON 형식 "
                       "오류(1행 0열)): Not a directory (os error 20) "));
  EXPECT_TRUE(capture.contains("collection=\"classes\" file=\"bad.json\""));
}

// A link to the process's own memory is a regular file whose first read fails (EIO).
TEST_F(RecordStoreLoadTest, AFileThatCannotBeReadIsLeftWhereItIs) {
  // The folders are made by hand because the links are created directly and not through
  // write_file.
  fs::create_directories(data_dir() / "classes");
  fs::create_directories(data_dir() / "overrides" / "templates");
  fs::create_symlink("/proc/self/mem", data_dir() / "classes" / "R1.json");
  fs::create_symlink("/proc/self/mem", data_dir() / "overrides" / "templates" / "mem.json");
  log::ScopedCapture capture;
  ASSERT_TRUE(load());
  EXPECT_TRUE(exists("classes/R1.json"));
  // A read error says nothing about the content, so the file is not treated as damaged and no
  // quarantine folder appears.
  EXPECT_FALSE(exists("_quarantine"));
  EXPECT_TRUE(capture.contains(
      " WARN mireudam::storage::repo: 읽기 실패, 건너뜀: Input/output error (os error 5) "
      "collection=\"classes\" file=\"R1.json\""));
  EXPECT_TRUE(capture.contains(
      " WARN mireudam::storage::repo: 템플릿을 읽을 수 없어 건너뜀: Input/output error (os "
      "error 5) file=\"mem.json\""));
}

TEST_F(RecordStoreLoadTest, LinksAreFollowedAndOnlyRegularFilesCount) {
  write_file("elsewhere/C2.json", file_of(make_class("C2", {})));
  fs::create_directories(data_dir() / "classes");
  fs::create_symlink(data_dir() / "elsewhere" / "C2.json", data_dir() / "classes" / "C2.json");
  fs::create_symlink(data_dir() / "nowhere.json", data_dir() / "classes" / "C3.json");
  auto store = load();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->get_class("C2"));
  // This holds only if the check looks at the link itself, since its target is never created.
  EXPECT_TRUE(exists("classes/C3.json"));  // a dangling link is passed over, not moved
}

// A soft-deleted student stays in the map but gives up its key in the index and is left out of the
// live count: three records, two live. S1 and S2 share a key, and S1 is written last, so write
// order cannot be what makes S2 win.
TEST_F(RecordStoreLoadTest, SoftDeletedAndDuplicateKeyedStudents) {
  Student deleted = make_student("S0", "2026-1-1-1");
  deleted.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  write_file("students/S0.json", file_of(deleted));
  write_file("students/S2.json", file_of(make_student("S2", "2026-1-1-2")));
  write_file("students/S1.json", file_of(make_student("S1", "2026-1-1-2")));
  log::ScopedCapture capture;
  auto store = load();
  ASSERT_TRUE(store);
  auto locked = store->read();
  EXPECT_TRUE(locked->students.contains("S0"));
  EXPECT_EQ(student_id_by_key(locked->indexes, "2026-1-1-1"), std::nullopt);
  EXPECT_EQ(student_id_by_key(locked->indexes, "2026-1-1-2"), "S2");  // the greater id
  EXPECT_EQ(count_live_records(locked.state()).students, 2u);
}

// Loads the same files with one thread and then with eight, and expects equal records, equal
// indexes and the same log lines in the same order.
TEST_F(RecordStoreLoadTest, ReadsOnSeveralThreadsGiveTheSameStore) {
  // Collections and indexes are put together by whichever thread reads a folder's last file.
  for (int i = 0; i < 200; ++i) {
    const std::string id = "N" + std::to_string(1000 + i);
    const std::string student = i % 3 == 0 ? "S1" : "S2";
    // Multiples of 17 below 200 are damaged, which is 12 files, leaving 188 readable notes.
    write_file("notes/" + id + ".json", i % 17 == 0 ? "{" : file_of(make_note(id, student)));
  }
  for (int i = 0; i < 60; ++i) {
    const std::string id = "S" + std::to_string(100 + i);
    write_file("students/" + id + ".json",
               file_of(make_student(id, "2026-1-1-" + std::to_string(i % 40))));
  }
  log::ScopedCapture one_thread;
  auto single = load(1);
  // Copied now so that the comparison uses just the lines of the first load.
  std::vector<std::string> single_lines = one_thread.lines();
  ASSERT_TRUE(single);
  // The damaged ones are in quarantine now; put them back and load again on eight threads.
  for (int i = 0; i < 200; i += 17) {
    write_file("notes/N" + std::to_string(1000 + i) + ".json", "{");
  }
  // Without this the second load would find the names taken and add .1 to them, and the logged
  // paths would differ.
  fs::remove_all(data_dir() / "_quarantine");
  log::ScopedCapture eight_threads;
  auto parallel = load(8);
  ASSERT_TRUE(parallel);
  EXPECT_EQ(parallel->read()->notes, single->read()->notes);
  EXPECT_EQ(parallel->read()->students, single->read()->students);
  EXPECT_EQ(parallel->read()->indexes.notes_by_student, single->read()->indexes.notes_by_student);
  EXPECT_EQ(parallel->read()->indexes.students_by_key, single->read()->indexes.students_by_key);
  // Of the 200 notes, 67 have an index divisible by 3 and belong to S1. Four of those (0, 51, 102,
  // 153) are also divisible by 17 and damaged, which leaves 63. No student S1 is stored here, so
  // the index does not depend on the student existing.
  EXPECT_EQ(single->read()->indexes.notes_by_student.at("S1").size(), 63u);
  // The record lines without their times (the first load also made meta.json).
  auto strip_time = [](const std::vector<std::string>& lines) {
    // Lines from other parts of the program are dropped, and each kept line starts at its first
    // space, which cuts off the time in front.
    std::vector<std::string> kept;
    for (const auto& line : lines) {
      if (line.find("storage::repo") != std::string::npos)
        kept.push_back(line.substr(line.find(' ')));
    }
    return kept;
  };
  EXPECT_EQ(strip_time(eight_threads.lines()), strip_time(single_lines));
}

// A template with only its id, for tests of lookup and merge order.
Template named_template(std::string id) {
  Template t;
  t.id = std::move(id);
  return t;
}

// User templates are merged into each built-in year, an id that is already there appears once, and
// the result is sorted by id in byte order: digits, then capitals, then small letters, so 1x, Z,
// b, draft.
TEST(UserTemplatesTest, OverridesReachEveryBuiltInYear) {
  const YearMap<std::vector<Template>> builtin{
      {2025, {named_template("b"), named_template("draft")}},
      {2026, {named_template("draft"), named_template("a")}},
  };
  const auto merged = merge_user_templates(
      builtin, {named_template("draft"), named_template("Z"), named_template("1x")});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged.at(2025), (std::vector<Template>{named_template("1x"), named_template("Z"),
                                                    named_template("b"), named_template("draft")}));
  EXPECT_EQ(merged.at(2026), (std::vector<Template>{named_template("1x"), named_template("Z"),
                                                    named_template("a"), named_template("draft")}));
  // With no built-in year there is nothing to merge into, so the override does not create one.
  EXPECT_TRUE(merge_user_templates({}, {named_template("draft")}).empty());
}

// A whole template file with the given id.
std::string template_file(const std::string& id) {
  return R"({"id":")" + id +
         R"(","label":"x","kind":"polish","requiredScope":"polish_only","sectionKeys":[],)"
         R"("format":"text","version":1,"body":"b"})";
}

TEST_F(RecordStoreLoadTest, TemplateOverridesAreReadAndLoggedNeverMoved) {
  write_file("overrides/templates/one.json", std::string(kBom) + template_file("draft"));
  // Lacks an id, which is reported at the closing brace in column 13.
  write_file("overrides/templates/broken.json", R"({"label":"x"})");
  write_file("overrides/templates/upper.JSON", R"({"id":"upper"})");
  write_file("overrides/templates/left.json.tmp", R"({"id":"tmp"})");
  log::ScopedCapture capture;
  auto overrides = load_user_templates(data_dir());
  ASSERT_EQ(overrides.size(), 1u);
  EXPECT_EQ(overrides[0].id, "draft");
  EXPECT_TRUE(capture.contains(
      " WARN mireudam::storage::repo: 사용자 수정 템플릿 사용 file=\"one.json\" id=\"draft\""));
  EXPECT_TRUE(capture.contains(
      " WARN mireudam::storage::repo: 템플릿을 읽을 수 없어 건너뜀: JSON 형식 오류(1행 13열) "
      "file=\"broken.json\""));
  EXPECT_TRUE(exists("overrides/templates/broken.json"));
  EXPECT_TRUE(exists("overrides/templates/left.json.tmp"));

  // A second file with the id draft adds no second entry. The fresh capture checks that the
  // skipped duplicate is logged.
  write_file("overrides/templates/two.json", template_file("draft"));
  log::ScopedCapture second;
  EXPECT_EQ(load_user_templates(data_dir()).size(), 1u);
  EXPECT_TRUE(second.contains("같은 id의 템플릿이 있어 건너뜀"));
}

}  // namespace
}  // namespace mireudam::storage::test
