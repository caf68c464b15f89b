// import_zip through the real dispatcher: an archive of another data folder merged or replacing
// the records after a backup of the state it starts from, and every refusal leaving the data
// folder and the backups as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "commands/command_fixture.h"
#include "domain/import_workers.h"
#include "storage/backup_files.h"
#include "support/env_guard.h"
#include "support/folder_snapshot.h"
#include "support/raw_zip.h"
#include "support/zip_contents.h"

namespace mireudam::commands::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultInjectingFileSystem;

// An `ordered_json` keeps its keys in the order they were inserted, so comparing this list checks
// the order of the answer's fields as well as their names, and `back()` gives the field written
// last.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Only the name and the number differ between students. Year, grade and class are fixed, so `no`
// is what keeps two students of one folder apart.
nlohmann::json student(const std::string& name, int no) {
  return {{"input", {{"name", name}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", no}}}};
}

// Archives go into `outside_`, a folder apart from the harness's own, so writing one never shows
// up in the snapshots of the data folder or the backups. `harness_` is the importing side; a local
// `CommandHarness` plays the other PC.
class ImportCommandsTest : public CommandTest {
 protected:
  // An export of another data folder holding `names` as students 1, 2, …
  std::string archive_of(const std::vector<std::string>& names) {
    // This harness lives only for the call. The zip is written to `outside_`, which belongs to the
    // fixture, so the returned path stays usable afterwards.
    testing::CommandHarness other;
    int no = 0;
    for (const std::string& name : names) {
      // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in
      // a function returning a string.
      EXPECT_TRUE(other.invoke("main", "student_save", student(name, ++no)).ok());
    }
    // The counter goes up before use, giving export-1.zip, export-2.zip and so on, so a test that
    // makes two archives does not overwrite the first.
    const std::string path = (outside_.path() / ("export-" + std::to_string(++exports_) + ".zip"))
                                 .string();
    EXPECT_TRUE(other.invoke("main", "export_zip", {{"input", {{"path", path}}}}).ok());
    return path;
  }
  // The mode is passed on as written, which lets a test send a spelling the command must refuse.
  nlohmann::json import_args(const std::string& path, const std::string& mode) {
    return {{"input", {{"path", path}, {"mode", mode}}}};
  }
  std::size_t backups() { return storage::list_backups(harness_.state().paths().backups_dir).size(); }

  testing::TempDir outside_;
  int exports_ = 0;
};

TEST_F(ImportCommandsTest, MergeAddsTheOtherFoldersRecordsAfterABackupOfTheStateBefore) {
  ok("student_save", student("이바다", 5));
  const std::string archive = archive_of({"김하늘", "박구름"});
  // The tests compare against a count taken just before the import, so they check the one backup
  // the import adds and not how many there were.
  const std::size_t before = backups();
  log::ScopedCapture capture;
  const auto answer = ok("import_zip", import_args(archive, "merge"));
  // The whole list is compared, so an extra field fails too; `originalsMissing` must be absent
  // when no material lacks its original.
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"mode", "added", "updated", "unchanged",
                                                       "deleted", "backupPath"}));
  EXPECT_EQ(answer["mode"], "merge");
  EXPECT_EQ(answer["added"], 2);
  EXPECT_EQ(answer["updated"], 0);
  EXPECT_EQ(answer["unchanged"], 0);
  EXPECT_EQ(answer["deleted"], 0);
  EXPECT_EQ(backups(), before + 1);
  const fs::path backup = answer["backupPath"].get<std::string>();
  EXPECT_EQ(backup.parent_path(), harness_.state().paths().backups_dir);
  // The backup holds the one student of before.
  int students = 0;
  for (const std::string& name : testing::zip_entry_names(backup.string())) {
    if (name.starts_with("data/students/")) ++students;
  }
  EXPECT_EQ(students, 1);
  // The one student stored before plus the two from the archive.
  EXPECT_EQ(files_in("students").size(), 3U);
  EXPECT_TRUE(capture.contains("가져오기 완료"));
  EXPECT_TRUE(capture.contains("Merge"));

  // The same archive again: everything already there.
  const auto again = ok("import_zip", import_args(archive, "merge"));
  // The counts are about the archive's records: the third student, who is only in this folder, is
  // not among the 2 unchanged.
  EXPECT_EQ(again["added"], 0);
  EXPECT_EQ(again["unchanged"], 2);
}

TEST_F(ImportCommandsTest, ReplaceMakesTheArchivesRecordsTheData) {
  ok("student_save", student("이바다", 5));
  const std::string archive = archive_of({"김하늘"});
  // The stored student is not in the archive, so replacing deletes one and adds one. The files and
  // the store in memory are both checked, since either could lag behind the other.
  const auto answer = ok("import_zip", import_args(archive, "replace"));
  EXPECT_EQ(answer["mode"], "replace");
  EXPECT_EQ(answer["added"], 1);
  EXPECT_EQ(answer["deleted"], 1);
  EXPECT_EQ(files_in("students").size(), 1U);
  EXPECT_EQ(harness_.store().read()->students.size(), 1U);
}

TEST_F(ImportCommandsTest, RefusalsReadNothingAndMakeNoBackup) {
  ok("student_save", student("이바다", 5));
  const std::string archive = archive_of({"김하늘"});
  const std::string text_file = (outside_.path() / "not-an-archive.txt").string();
  testing::write_bytes(text_file, "hello");
  struct Case {
    const char* name;
    nlohmann::json args;
    std::string sentence;  // empty: any sentence
  };
  // The first three cases fail on their arguments, and their wording is left open. The last has
  // valid arguments and gets as far as the file, where plain text earns the same sentence as a zip
  // without a manifest.
  const std::vector<Case> cases = {
      {"capital mode", import_args(archive, "Merge"), ""},
      {"missing mode", {{"input", {{"path", archive}}}}, ""},
      {"path a number", {{"input", {{"path", 5}, {"mode", "merge"}}}}, ""},
      {"not an archive", import_args(text_file, "merge"),
       "미르담에서 내보낸 파일이 아닙니다(export-manifest.json 없음)."},
  };
  // Taken once for all cases: a change made by one refusal would also fail the cases after it.
  const auto data_before = testing::snapshot_tree(data_dir());
  const auto backups_before = testing::snapshot_tree(harness_.state().paths().backups_dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sentence = refused("import_zip", c.args);
    if (!c.sentence.empty()) {
      EXPECT_EQ(sentence, c.sentence);
    }
    EXPECT_FALSE(sentence.empty());
    EXPECT_EQ(testing::snapshot_tree(data_dir()), data_before);
    EXPECT_EQ(testing::snapshot_tree(harness_.state().paths().backups_dir), backups_before);
  }
}

TEST_F(ImportCommandsTest, AFailedBackupTouchesNoRecord) {
  const std::string archive = archive_of({"김하늘"});
  const auto before = testing::snapshot_tree(data_dir());
  // Every rename fails from here on. The archive was made beforehand, so only the import meets the
  // failure.
  harness_.files().inject_failure(FaultInjectingFileSystem::Operation::kRename, EIO,
                                  FaultInjectingFileSystem::kEveryTime);
  const std::string sentence = refused("import_zip", import_args(archive, "merge"));
  harness_.files().clear();
  // The sentence is the one about making the zip, not the one about saving a record, so the import
  // stopped at its backup and had not begun on the records.
  EXPECT_TRUE(sentence.starts_with("압축 파일을 만들지 못했습니다: ")) << sentence;
  EXPECT_EQ(testing::snapshot_tree(data_dir()), before);
}

TEST_F(ImportCommandsTest, AWriteFailingMidwayKeepsWhatWasWrittenAndTheBackup) {
  const std::string archive = archive_of({"김하늘", "박구름", "최별"});
  const std::size_t before = backups();
  log::ScopedCapture capture;
  // Student files are the first record writes of the import.
  harness_.files().inject_failure(FaultInjectingFileSystem::Operation::kCreate, ENOSPC,
                                  FaultInjectingFileSystem::kEveryTime, 2);
  const std::string sentence = refused("import_zip", import_args(archive, "merge"));
  harness_.files().clear();
  // Only the start is compared, because the rest of the sentence names the file that failed.
  EXPECT_TRUE(sentence.starts_with("저장하지 못했습니다(students/")) << sentence;
  EXPECT_EQ(files_in("students").size(), 2U);
  // The backup was finished before the first record write, so it remains as the way back from a
  // half-done import.
  EXPECT_EQ(backups(), before + 1);
  EXPECT_FALSE(capture.contains("가져오기 완료"));
}

// A material with one version, written into another folder's data folder as the files it owns.
void write_material(const fs::path& data) {
  // One material is four files: the record, its current text, and an original and a text for
  // version 1. The numbers fit the contents: "original" is 8 bytes, and 본문 is 2 characters, though
  // 6 bytes in UTF-8.
  testing::write_bytes(
      data / "materials" / "M1.json",
      R"({"id":"M1","createdAt":"2026-03-02T01:02:03.456Z","updatedAt":"2026-03-02T01:02:03.456Z",)"
      R"("rev":1,"updatedBy":"dev","classId":"C1","name":"학습지","kind":"pdf","size":8,)"
      R"("pages":1,"status":"ok","textLength":2,"versions":[{"n":1,"at":)"
      R"("2026-03-02T01:02:03.456Z","label":"원래 파일","size":8,"ext":"pdf"}]})");
  testing::write_bytes(data / "materials" / "M1.txt", "본문");
  testing::write_bytes(data / "materials" / "M1.v1.bin", "original");
  testing::write_bytes(data / "materials" / "M1.v1.txt", "본문");
}

TEST_F(ImportCommandsTest, MaterialsComeWithTheirFilesAndReplaceKeepsTheOriginalsItRemoves) {
  testing::CommandHarness other;
  // The files are put straight on the disk of a running harness, not saved through a command; the
  // export below must still pick them up.
  write_material(other.state().paths().data_dir);
  const std::string exported = (outside_.path() / "with-material.zip").string();
  ASSERT_TRUE(other.invoke("main", "export_zip", {{"input", {{"path", exported}}}}).ok());
  // Made from the same folder as the export and kept for the last step, where the difference
  // between a backup and an export shows.
  const auto backup = testing::reply_value(other.invoke("main", "backup_now"));

  const auto merged = ok("import_zip", import_args(exported, "merge"));
  // The material counts as one record, however many files come with it.
  EXPECT_EQ(merged["added"], 1);
  EXPECT_FALSE(merged.contains("originalsMissing"));
  EXPECT_EQ(testing::read_bytes(data_dir() / "materials" / "M1.v1.bin"), "original");
  EXPECT_EQ(testing::read_bytes(data_dir() / "materials" / "M1.txt"), "본문");

  // An archive without materials: the material leaves, its original goes beside the backup.
  log::ScopedCapture capture;
  // An empty list gives an archive with no records at all, so replacing with it removes the one
  // record there is.
  const auto replaced = ok("import_zip", import_args(archive_of({}), "replace"));
  EXPECT_EQ(replaced["deleted"], 1);
  EXPECT_FALSE(fs::exists(data_dir() / "materials" / "M1.v1.bin"));
  // The originals' folder takes its name from the backup: for X.zip it is X-originals, with the
  // same layout as the data folder below it.
  const fs::path stem = fs::path(replaced["backupPath"].get<std::string>()).stem();
  const fs::path kept = harness_.state().paths().backups_dir / (stem.string() + "-originals") /
                        "materials" / "M1.v1.bin";
  EXPECT_EQ(testing::read_bytes(kept), "original");
  EXPECT_TRUE(capture.contains("가져오기 전 원본을 옮겨 둠"));
  // One backup for the merge and one for the replace. `backup_now` ran in the other folder, and
  // the -originals folder is not counted as a backup.
  EXPECT_EQ(storage::list_backups(harness_.state().paths().backups_dir).size(), 2U);

  // A backup carries no originals: the material comes back without one.
  const auto restored =
      ok("import_zip", import_args(backup["path"].get<std::string>(), "merge"));
  // The field appears only when there is something to count, and then it comes last.
  EXPECT_EQ(keys_of(restored).back(), "originalsMissing");
  EXPECT_EQ(restored["originalsMissing"], 1);
}

TEST_F(ImportCommandsTest, HostileArchivesAreRefusedInBothModesWithNothingChanged) {
  ok("student_save", student("이바다", 5));
  // The counts stay at 0 whatever entries a case adds.
  const std::string manifest =
      "{\"appVersion\":\"0.8.8\",\"schemaVersion\":2,\"teacher\":\"김선생\",\"exportedAt\":"
      "\"x\",\"counts\":{\"classes\":0,\"students\":0,\"notes\":0,\"drafts\":0}}";
  const testing::RawZipEntry top("export-manifest.json", manifest, true);
  // A real stored record, so that in the cases using it only the damage done to the entry can be
  // the reason for the refusal.
  const std::string record = file_text("students", ok("student_list").at(0)["id"].get<std::string>());
  struct Case {
    const char* name;
    std::vector<testing::RawZipEntry> entries;
    std::string start;  // the sentence's start
  };
  // In the first case the manifest has the right name but lies in a folder, and that does not
  // count as having one. In the last, a usable version file comes before the bad record, so a
  // reader that put files in place as it went would leave the version file behind.
  const std::vector<Case> cases = {
      {"manifest in a folder", {{"data/export-manifest.json", manifest}},
       "미르담에서 내보낸 파일이 아닙니다(export-manifest.json 없음)."},
      {"flipped byte", {top, testing::RawZipEntry("data/students/S9.json", record).with_flipped_byte()},
       "가져올 파일을 읽을 수 없습니다(data/students/S9.json): "},
      {"encrypted", {top, testing::RawZipEntry("data/students/S9.json", record).flagged_encrypted()},
       "가져올 파일을 읽을 수 없습니다: "},
      {"invalid record", {top, {"data/students/J.json", "{"}},
       "가져올 파일 안의 기록을 읽을 수 없습니다: data/students/J.json"},
      {"a good version file, then a bad record",
       {top, {"data/materials/M1.v1.bin", "bytes"}, {"data/notes/J.json", "{"}},
       "가져올 파일 안의 기록을 읽을 수 없습니다: data/notes/J.json"},
  };
  const fs::path backups = harness_.state().paths().backups_dir;
  const auto data_before = testing::snapshot_tree(data_dir());
  const auto backups_before = testing::snapshot_tree(backups);
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = outside_.path() / ("hostile-" + std::to_string(++n) + ".zip");
    testing::write_raw_zip(path, c.entries);
    // Replace is tried as well because it deletes records: a refusal that came too late would lose
    // the stored student.
    for (const char* mode : {"merge", "replace"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + mode);
      const std::string sentence = refused("import_zip", import_args(path.string(), mode));
      EXPECT_TRUE(sentence.starts_with(c.start)) << sentence;
      EXPECT_EQ(testing::snapshot_tree(data_dir()), data_before);
      EXPECT_EQ(testing::snapshot_tree(backups), backups_before);
      // The uploads folder is checked too, so that anything unpacked there and left behind by a
      // refused import is noticed.
      EXPECT_TRUE(testing::snapshot_tree(harness_.root() / "uploads").empty());
    }
  }
}

// There is no id in the input, so saving it makes a new note; a test that wants to edit a note
// adds the id itself.
nlohmann::json note_input(const std::string& student_id, const std::string& activity) {
  return {{"input",
           {{"studentId", student_id}, {"date", "2026-03-02"}, {"domain", "행동"},
            {"activity", activity}, {"evidence", "장면을 봄"}, {"tags", nlohmann::json::array()}}}};
}

// One note on two PCs: the older copy of an archive leaves the newer stored one alone, and the
// newer copy another PC exported replaces the stored one.
TEST_F(ImportCommandsTest, NewerCopiesWinOnEitherSide) {
  const std::string student_id = ok("student_save", student("김하늘", 1))["id"];
  const std::string note_id = ok("note_save", note_input(student_id, "처음 기록"))["id"];
  const std::string first = (outside_.path() / "first.zip").string();
  ok("export_zip", {{"input", {{"path", first}}}});
  // Moves the clock on so that the edit below is later than the exported copy. Without the gap
  // there would be no clearly newer side for the merge to choose.
  clock_.advance(std::chrono::hours(1));
  nlohmann::json edit = note_input(student_id, "이 PC에서 고침");
  // With the id set, the save changes the existing note, so both folders go on holding versions of
  // the same one.
  edit["input"]["id"] = note_id;
  ok("note_save", edit);

  const auto older = ok("import_zip", import_args(first, "merge"));
  EXPECT_EQ(older["updated"], 0);
  EXPECT_EQ(older["added"], 0);
  EXPECT_EQ(harness_.store().read()->notes.at(note_id).activity, "이 PC에서 고침");

  // Another PC takes the first export and changes the note later (its clock runs on).
  testing::CommandHarness other;
  // The import keeps the ids, which is why `student_id` and `note_id` can be used in the other
  // folder as well.
  ASSERT_TRUE(other.invoke("main", "import_zip", import_args(first, "merge")).ok());
  nlohmann::json theirs = note_input(student_id, "다른 PC에서 고침");
  theirs["input"]["id"] = note_id;
  ASSERT_TRUE(other.invoke("main", "note_save", theirs).ok());
  const std::string second = (outside_.path() / "second.zip").string();
  ASSERT_TRUE(other.invoke("main", "export_zip", {{"input", {{"path", second}}}}).ok());

  const auto newer = ok("import_zip", import_args(second, "merge"));
  // Only the note counts as updated; the student in the archive is the same as the stored one.
  EXPECT_EQ(newer["updated"], 1);
  EXPECT_EQ(newer["added"], 0);
  EXPECT_EQ(harness_.store().read()->notes.at(note_id).activity, "다른 PC에서 고침");
  // Checks the result through a reloaded store too, so that it does not rest on what the running
  // one holds in memory.
  auto reloaded = reload();
  EXPECT_EQ(reloaded->read()->notes.at(note_id).activity, "다른 PC에서 고침");
}

// The import reader's hostile forms, through the command: names that would leave the data folder
// and links are never written anywhere, a newer format, an entry larger than it says or than a
// record may be, and a name given twice keep the data as it was.
TEST_F(ImportCommandsTest, TheReadersHostileTableThroughTheCommand) {
  ok("student_save", student("이바다", 5));
  const std::string manifest =
      "{\"appVersion\":\"0.8.8\",\"schemaVersion\":2,\"teacher\":\"김선생\",\"exportedAt\":"
      "\"x\",\"counts\":{\"classes\":0,\"students\":0,\"notes\":0,\"drafts\":0}}";
  const testing::RawZipEntry top("export-manifest.json", manifest, true);
  std::string newer_format = manifest;
  // The first ":2," in the manifest is the one after schemaVersion, so this raises the format from
  // 2 to 3 and leaves the rest alone.
  newer_format.replace(newer_format.find(":2,"), 3, ":3,");
  // One byte over 16 MiB (16,777,217 bytes). Spaces alone are no valid record, yet the expected
  // sentence is about size, so the size has to be checked before the content is parsed.
  std::string big(16 * 1024 * 1024 + 1, ' ');
  struct Case {
    const char* name;
    std::vector<testing::RawZipEntry> entries;
    std::string sentence;  // empty: imported, nothing outside the data folder
  };
  // From data/notes, three steps up end above the folder that holds data, and the backslash form
  // climbs two steps to that folder itself. In the mode, 0120000 is the Unix mark for a symbolic
  // link, whose target is the entry's content. `declaring(100)` states 100 bytes for the oversized
  // content, so the limit must apply to the bytes really read.
  const std::vector<Case> cases = {
      {"names that leave the folder",
       {top,
        {"data/notes/../../../escaped.json", "{}"},
        {"/tmp/escaped-absolute.json", "{}"},
        {"data\\notes\\..\\..\\escaped.json", "{}"},
        testing::RawZipEntry("data/materials/L.v1.bin", "/etc/passwd").with_mode(0120777)},
       ""},
      {"newer format", {testing::RawZipEntry("export-manifest.json", newer_format, true)},
       "더 새로운 버전의 미르담에서 내보낸 파일입니다. 프로그램을 최신 버전으로 바꾼 뒤 가져와 "
       "주세요."},
      {"a record larger than a record may be", {top, {"data/notes/big.json", big, true}},
       "가져올 파일 안의 항목이 너무 큽니다: data/notes/big.json"},
      {"an entry that lies about its size",
       {top, testing::RawZipEntry("data/notes/lie.json", big, true).declaring(100)},
       "가져올 파일 안의 항목이 너무 큽니다: data/notes/lie.json"},
  };
  const fs::path backups = harness_.state().paths().backups_dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = outside_.path() / ("table-" + std::to_string(++n) + ".zip");
    testing::write_raw_zip(path, c.entries);
    // Taken anew for each case, unlike in the test above, because the first case is a successful
    // import and may change what is there.
    const auto data_before = testing::snapshot_tree(data_dir());
    const auto outside_before = testing::snapshot_tree(outside_.path());
    if (c.sentence.empty()) {
      // The import succeeds: entries with such names are passed over and do not make the whole
      // archive a refusal.
      ok("import_zip", import_args(path.string(), "merge"));
      EXPECT_FALSE(fs::exists(harness_.root().parent_path() / "escaped.json"));
      EXPECT_FALSE(fs::exists("/tmp/escaped-absolute.json"));
      EXPECT_FALSE(fs::exists(data_dir().parent_path() / "escaped.json"));
      EXPECT_EQ(testing::snapshot_tree(outside_.path()), outside_before);
      // Looks through everything under the harness's root for links. `rfind` with position 0
      // matches only at the start, so this asks whether the kind begins with "link:".
      for (const auto& [name, kind] : testing::snapshot_tree(harness_.root())) {
        EXPECT_NE(kind.rfind("link:", 0), 0u) << name;
      }
      continue;
    }
    const auto backups_before = testing::snapshot_tree(backups);
    EXPECT_EQ(refused("import_zip", import_args(path.string(), "merge")), c.sentence);
    EXPECT_EQ(testing::snapshot_tree(data_dir()), data_before);
    EXPECT_EQ(testing::snapshot_tree(backups), backups_before);
  }

  // A note given twice under two names: the later copy is the one read, once.
  const std::string record = file_text("students", ok("student_list").at(0)["id"].get<std::string>());
  const fs::path twice = outside_.path() / "twice.zip";
  // Both entries carry the id of the student already stored. The record is matched by that id and
  // not by the entry's name, so nothing is added and neither a.json nor b.json appears.
  testing::write_raw_zip(twice, {top, {"data/students/a.json", record}, {"data/students/b.json", record}});
  const auto answer = ok("import_zip", import_args(twice.string(), "merge"));
  EXPECT_EQ(answer["added"], 0);
  EXPECT_EQ(files_in("students").size(), 1u);
}

// In trial mode with no real data folder to be found, nothing is read at all.
TEST(ImportTrialTest, AnUnknownRealDataFolderIsRefusedBeforeAnythingIsRead) {
  testing::TempDir local;
  // With all three variables unset there is nothing to work out the real data folder from. The
  // guards are declared before the harness, so they are in force while it is built and until it is
  // gone.
  const testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  const testing::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  const testing::ScopedEnv no_home("HOME", std::nullopt);
  testing::HarnessOptions options;
  // The lambda holds `local` by reference, so the folder must be declared before the harness that
  // uses it.
  options.paths = [&](const fs::path& folder) {
    return storage::build_data_paths(local.path() / "Mireudam-Trial" / "app", folder, false, true);
  };
  testing::CommandHarness harness(std::move(options));
  const fs::path archive = local.path() / "x.zip";
  // This is no zip. Had the file been opened, the reply would be that it is not an export, so
  // getting the trial sentence shows that the check came first.
  testing::write_bytes(archive, "not read");
  const auto backups_before = testing::snapshot_tree(harness.state().paths().backups_dir);
  const auto reply = harness.invoke(
      "main", "import_zip", {{"input", {{"path", archive.string()}, {"mode", "merge"}}}});
  EXPECT_EQ(testing::reply_sentence(reply),
            "실제 자료 폴더를 알 수 없어 체험 모드에서는 파일을 쓰거나 가져올 수 없어요.");
  EXPECT_EQ(testing::snapshot_tree(harness.state().paths().backups_dir), backups_before);
}

TEST_F(ImportCommandsTest, ACommandWaitsForTheImportOnlyOnceItHoldsTheLock) {
  const std::string student_id = ok("student_save", student("이바다", 5))["id"];
  const nlohmann::json note = {{"input",
                                {{"studentId", student_id}, {"date", "2026-03-02"},
                                 {"domain", "행동"}, {"activity", "청소"},
                                 {"evidence", "먼저 나섬"}, {"tags", nlohmann::json::array()}}}};
  const std::string archive = archive_of({"김하늘"});
  // Two pairs for two stops: at each one the hook reports its arrival through the first promise
  // and waits on the second until the test lets it go on.
  std::promise<void> read_done, read_go, locked, lock_go;
  auto read_go_future = read_go.get_future().share();
  auto lock_go_future = lock_go.get_future().share();
  // The hooks are set for the whole domain and not for one harness, and they refer to locals of
  // this test, so they must be cleared before it ends. A promise can be set only once, so these
  // hooks serve a single import.
  domain::set_import_test_hooks({[&] { read_done.set_value(); read_go_future.wait(); },
                                 [&] { locked.set_value(); lock_go_future.wait(); }});
  log::ScopedCapture capture;
  auto import = harness_.start("main", "import_zip", import_args(archive, "merge"));

  // While the archive is read, a note is saved at once and lands in the pre-import backup.
  read_done.get_future().wait();
  // The import goes on only after this call returns. If it held the lock while reading, the save
  // would wait for it and the test would hang here.
  const std::string before_id = ok("note_save", note)["id"];
  read_go.set_value();

  // Once the lock is held, a note waits for the whole import.
  locked.get_future().wait();
  auto during = harness_.start("main", "note_save", note);
  // Still not done after 200 ms, so the save is waiting for the lock that the import holds at its
  // second stop.
  EXPECT_EQ(during.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  lock_go.set_value();
  const auto answer = testing::reply_value(import.get());
  const auto saved = during.get();
  domain::set_import_test_hooks({});
  // Comes after the hooks are cleared: a failing ASSERT leaves the test at once, and hooks still
  // set would then refer to locals that are gone.
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(capture.contains("가져오기 완료"));
  const std::string during_id = testing::reply_value(saved)["id"];
  const auto names = testing::zip_entry_names(answer["backupPath"].get<std::string>());
  // The entry's name is built from the note's id, so it tells exactly which of the two notes the
  // backup holds.
  const auto in_backup = [&](const std::string& id) {
    return std::find(names.begin(), names.end(), "data/notes/" + id + ".json") != names.end();
  };
  EXPECT_TRUE(in_backup(before_id));
  EXPECT_FALSE(in_backup(during_id));
}

TEST_F(ImportCommandsTest, ASecondImportReadsItsArchiveThenWaitsForTheFirst) {
  const std::string first_archive = archive_of({"김하늘"});
  const std::string second_archive = archive_of({"이바다"});
  // Both imports run through the same hooks on their own threads, hence the atomic counters. The
  // numbers make each promise be set only once: the second read reports itself, and only the first
  // holder of the lock is stopped.
  std::atomic<int> reads{0}, locks{0};
  std::promise<void> first_locked, second_read, lock_go;
  auto lock_go_future = lock_go.get_future().share();
  domain::set_import_test_hooks({[&] {
                                   if (++reads == 2) second_read.set_value();
                                 },
                                 [&] {
                                   if (++locks == 1) {
                                     first_locked.set_value();
                                     lock_go_future.wait();
                                   }
                                 }});
  auto first = harness_.start("main", "import_zip", import_args(first_archive, "merge"));
  // The second import starts only when the first surely has the lock; otherwise either could come
  // first.
  first_locked.get_future().wait();
  auto second = harness_.start("main", "import_zip", import_args(second_archive, "merge"));
  // The second reads its archive while the first holds the lock, then waits for it.
  EXPECT_EQ(second_read.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  lock_go.set_value();
  const auto first_answer = testing::reply_value(first.get());
  const auto second_answer = testing::reply_value(second.get());
  domain::set_import_test_hooks({});
  const auto students_in = [](const nlohmann::ordered_json& answer) {
    const auto names = testing::zip_entry_names(answer["backupPath"].get<std::string>());
    return std::count_if(names.begin(), names.end(), [](const std::string& name) {
      return name.starts_with("data/students/") && name.ends_with(".json");
    });
  };
  // The second's backup is the state after the first import.
  EXPECT_EQ(students_in(first_answer), 0);
  EXPECT_EQ(students_in(second_answer), 1);
}

TEST(ImportTrialTest, APathInTheRealDataFolderIsRefusedBeforeItIsRead) {
  testing::TempDir local;
  // Points the search for the real data folder at the temporary one, which makes `local`/Mireudam
  // the real folder for this test; no folder of the machine's user is touched.
  testing::ScopedEnv local_env("LOCALAPPDATA", local.path().string());
  fs::create_directories(local.path() / "Mireudam" / "backups");
  testing::HarnessOptions options;
  options.paths = [&](const fs::path& folder) {
    return storage::build_data_paths(local.path() / "Mireudam-Trial" / "app", folder, false, true);
  };
  testing::CommandHarness harness(std::move(options));
  // The archive lies in the real folder's backups, a place below the real folder and not directly
  // in it, so the refusal has to cover subfolders too.
  const fs::path into_real = local.path() / "Mireudam" / "backups" / "x.zip";
  testing::write_bytes(into_real, "not read");
  const auto backups_before = testing::snapshot_tree(harness.state().paths().backups_dir);
  const auto reply = harness.invoke(
      "main", "import_zip", {{"input", {{"path", into_real.string()}, {"mode", "merge"}}}});
  // A different sentence from the one for an unknown real folder: here the folder is known, and
  // the path is refused for lying inside it.
  EXPECT_EQ(testing::reply_sentence(reply),
            "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.");
  EXPECT_EQ(testing::snapshot_tree(harness.state().paths().backups_dir), backups_before);
}

}  // namespace
}  // namespace mireudam::commands::test
