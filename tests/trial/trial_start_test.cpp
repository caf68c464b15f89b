// The trial start on real temporary folders: what a preparation seeds, wipes, keeps and refuses,
// and the fictional school year it leaves in the store.
#include "trial/trial_start.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "domain/draft_workers.h"
#include "domain/finalize_gate.h"
#include "lint/neis_length.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/fault_injecting_file_system.h"
#include "trial/carry.h"
#include "trial/seed.h"
#include "trial/seed_people.h"
#include "trial/seed_records.h"
#include "trial/seed_sentences.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;

// Every entry below `root`: its bytes ("/" for a folder, "->target" for a link).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  // Looks at the link itself, so a dangling link at the root still counts as present; only a
  // missing root gives an empty map.
  if (!fs::exists(fs::symlink_status(root))) return entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    // Links are tested first because is_directory follows them and would record a link to a folder
    // as "/". The iterator does not descend into linked folders, so a link back to a parent cannot
    // loop.
    if (it->is_symlink()) {
      entries[name] = "->" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[name] = "/";
    } else {
      entries[name] = testing::read_bytes(it->path());
    }
  }
  return entries;
}

// Every record of a collection, in id order.
template <class Record>
std::vector<Record> all_of(const storage::Collection<Record>& collection) {
  std::vector<Record> records;
  for (const auto& [id, record] : collection) records.push_back(record);
  return records;
}

// Lays out a real root, a trial base with its "app" root, and a program folder side by side in one
// temporary directory. prepare runs the start under test, and load then opens the store afresh
// from disk, so the checks see what was really written, not state left in memory. The constructor
// creates the empty data folders first, which means that a first prepare meets existing but empty
// folders. Nothing creates the real root itself.
class TrialStartTest : public ::testing::Test {
 protected:
  TrialStartTest() {
    fs::create_directories(program());
    EXPECT_TRUE(storage::create_data_folders(paths()));  // as path resolution leaves them
  }

  fs::path local() const { return dir_.path() / "local"; }
  fs::path real_root() const { return local() / "Mireudam"; }
  fs::path base() const { return local() / "Mireudam-Trial"; }
  fs::path root() const { return base() / "app"; }
  fs::path program() const { return dir_.path() / "program"; }
  storage::DataPaths paths() const {
    return storage::build_data_paths(root(), program(), false, true);
  }

  // The services parameter lets a test put a failing file system under the seeding; the default
  // runs on the ordinary one.
  Result<void> prepare(bool reset = false, const storage::StoreServices& services = {}) {
    return prepare_trial_folder(paths(), real_root(), reset, services);
  }
  // Opens a new store on each call and returns null after a failed load, which is already reported
  // here; a caller that goes on to use the store should assert on it first.
  std::unique_ptr<storage::RecordStore> load() {
    auto store = storage::load_record_store(paths());
    EXPECT_TRUE(store) << (store ? "" : store.error());
    return store ? std::move(*store) : nullptr;
  }
  std::set<std::string> student_ids() {
    std::set<std::string> ids;
    // all_of returns copies, so the loop does not depend on the store that load() made for this
    // one expression.
    for (const auto& student : all_of(load()->read()->students)) ids.insert(student.meta.id);
    return ids;
  }

  testing::TempDir dir_;
  // Must be declared after dir_, because its initialiser calls local(), which reads dir_, and
  // members are initialised in order of declaration. It points LOCALAPPDATA into the temporary
  // directory for the whole test.
  testing::ScopedEnv local_env_{"LOCALAPPDATA", local().string()};
};

TEST_F(TrialStartTest, AFreshRootHoldsTheWholeSchoolYear) {
  ASSERT_TRUE(prepare());
  // Two markers with different meanings: trial.txt in the base says that the folder belongs to the
  // trial, and seeded.txt in the root says that a seeding ran to its end.
  EXPECT_EQ(testing::read_bytes(base() / "trial.txt"), kTrialMarkerText);
  EXPECT_EQ(testing::read_bytes(root() / "seeded.txt"), kSeedMarkerText);
  auto store = load();
  ASSERT_TRUE(store);
  const storage::Settings settings = store->settings_snapshot();
  EXPECT_EQ(settings.profile, (storage::ProfileSettings{"체험 선생님", "가상고등학교", 2026, 2}));
  EXPECT_EQ(settings.workbench, seeded_workbench());
  EXPECT_TRUE(settings.workbench->guided);

  const auto students = all_of(store->read()->students);
  ASSERT_EQ(students.size(), 31u);
  std::map<std::string, storage::Student> by_key;
  for (const auto& student : students) by_key[student.key] = student;
  for (std::size_t n = 1; n <= 20; ++n) {
    // A key is school year, grade, class and number, so 2026-2-2-7 is number 7 of the homeroom and
    // takes its name from index 6.
    const std::string key = "2026-2-2-" + std::to_string(n);
    ASSERT_TRUE(by_key.count(key)) << key;
    EXPECT_EQ(by_key[key].name, kHomeroomNames[n - 1]);
  }
  EXPECT_EQ(by_key["2026-2-5-8"].name, "김나윤");
  EXPECT_NE(by_key["2026-2-5-8"].meta.id, by_key["2026-2-2-2"].meta.id);

  const auto classes = all_of(store->read()->classes);
  ASSERT_EQ(classes.size(), 3u);
  std::map<std::string, storage::Class> by_name;
  for (const auto& record : classes) by_name[record.name] = record;
  // A missing class name would insert an empty record here and fail the checks below. The
  // references stay valid through later insertions because map nodes do not move.
  const storage::Class& homeroom = by_name["2학년 2반"];
  const storage::Class& subject = by_name["미적분Ⅰ"];
  const storage::Class& club = by_name["수학탐구부"];
  EXPECT_EQ(homeroom.ban, 2u);
  EXPECT_FALSE(subject.ban);
  EXPECT_FALSE(club.ban);
  EXPECT_EQ(subject.subject, "미적분Ⅰ");
  EXPECT_EQ(club.grade, 2u);
  // Turns member ids back into student keys in the order of member_ids, so the expected lists also
  // fix the order of members. An id without a student adds no key and shows up as a shorter list.
  auto keys_of = [&](const storage::Class& record) {
    std::vector<std::string> keys;
    for (const std::string& id : record.member_ids) {
      for (const auto& [key, student] : by_key) {
        if (student.meta.id == id) keys.push_back(key);
      }
    }
    return keys;
  };
  EXPECT_EQ(keys_of(subject),
            (std::vector<std::string>{"2026-2-2-1", "2026-2-2-2", "2026-2-2-3", "2026-2-2-5",
                                      "2026-2-2-7", "2026-2-2-9", "2026-2-2-11", "2026-2-2-13",
                                      "2026-2-1-3", "2026-2-1-7", "2026-2-3-5", "2026-2-3-12",
                                      "2026-2-5-8", "2026-2-5-15", "2026-2-6-4"}));
  EXPECT_EQ(keys_of(club),
            (std::vector<std::string>{"2026-2-2-1", "2026-2-2-9", "2026-2-2-20", "2026-2-3-5",
                                      "2026-1-3-9", "2026-1-4-2", "2026-3-1-6", "2026-3-4-11"}));
  // Only seven homeroom students get a level: 1 and 4, then 2, 3 and 6, then 7 and 8. The maps are
  // compared whole, so a level on any other student, such as number 5, fails the test.
  std::map<std::string, storage::ClassLevel> expected_levels;
  for (const auto& [numbers, level] :
       {std::pair{std::vector<int>{1, 4}, storage::ClassLevel::kOutstanding},
        std::pair{std::vector<int>{2, 3, 6}, storage::ClassLevel::kStrength},
        std::pair{std::vector<int>{7, 8}, storage::ClassLevel::kGrowth}}) {
    for (int n : numbers) expected_levels[by_key["2026-2-2-" + std::to_string(n)].meta.id] = level;
  }
  EXPECT_EQ(homeroom.levels, expected_levels);
  EXPECT_TRUE(subject.levels.empty());

  // Notes: 74 homeroom, 22 subject (the only ones with a class), 8 club.
  const auto notes = all_of(store->read()->notes);
  ASSERT_EQ(notes.size(), 104u);
  std::map<std::string, std::vector<storage::Note>> notes_of;
  for (const auto& note : notes) notes_of[note.student_id].push_back(note);
  std::size_t subject_notes = 0;
  std::size_t club_notes = 0;
  for (const auto& note : notes) {
    if (note.class_id) {
      ++subject_notes;
      EXPECT_EQ(*note.class_id, subject.meta.id);
      // The section key embeds the class id, which is new with each seeding, so it has to be built
      // from the loaded class.
      EXPECT_EQ(note.fields.section_keys, std::vector<std::string>{"subject:" + subject.meta.id});
    }
    if (note.domain == "동아리") ++club_notes;
  }
  EXPECT_EQ(subject_notes, 22u);
  EXPECT_EQ(club_notes, 8u);
  const auto& h1 = notes_of[by_key["2026-2-2-1"].meta.id];
  auto has_evidence = [](const std::vector<storage::Note>& list, std::string_view text) {
    return std::any_of(list.begin(), list.end(), [&](const auto& n) { return n.evidence == text; });
  };
  EXPECT_TRUE(has_evidence(
      h1,
      "진로 탐색 주간에 '데이터 분석가'의 하루를 조사하고 필요한 역량을 세 가지로 정리해 발표함."));
  EXPECT_TRUE(has_evidence(h1, "1인 1역 '반장' 역할을 맡아 한 학기 동안 빠짐없이 수행함."));
  // The thin end of the seed: these three students have a single note each and number 20 has two.
  for (int n : {17, 18, 19})
    EXPECT_EQ(notes_of[by_key["2026-2-2-" + std::to_string(n)].meta.id].size(), 1u);
  EXPECT_EQ(notes_of[by_key["2026-2-2-20"].meta.id].size(), 2u);
}

TEST_F(TrialStartTest, TheDraftsFollowTheirTable) {
  ASSERT_TRUE(prepare());
  auto store = load();
  ASSERT_TRUE(store);
  std::map<std::string, storage::Student> by_key;
  for (const auto& student : all_of(store->read()->students)) by_key[student.key] = student;
  std::map<std::string, std::string> class_ids;
  for (const auto& record : all_of(store->read()->classes)) class_ids[record.name] = record.meta.id;
  const auto drafts = all_of(store->read()->drafts);
  ASSERT_EQ(drafts.size(), 40u);
  const std::vector<SeedDraft> table = seed_draft_table();
  ASSERT_EQ(table.size(), 40u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SeedDraft& row = table[i];
    SCOPED_TRACE("draft " + std::to_string(i + 1));
    // For a homeroom row, number is the student's number in the class; otherwise it is a 1-based
    // position in kOtherStudents, so 8 reads index 7 and takes grade, class and number from there.
    const std::string key = row.homeroom ? "2026-2-2-" + std::to_string(row.number) : [&] {
      const OtherStudent& other = kOtherStudents[row.number - 1];
      return fmt::format("2026-{}-{}-{}", other.grade, other.ban, other.no);
    }();
    const std::string& student_id = by_key[key].meta.id;
    // The lookup uses student and section only; the class is checked separately at the end of the
    // loop, so a wrong class is reported as such and not as a missing draft.
    auto found = std::find_if(drafts.begin(), drafts.end(), [&](const storage::Draft& d) {
      return d.student_id == student_id && d.section_key == row.section_key;
    });
    ASSERT_NE(found, drafts.end());
    ASSERT_EQ(found->versions.size(), row.versions.size());
    for (std::size_t v = 0; v < row.versions.size(); ++v) {
      EXPECT_EQ(found->versions[v].text, row.versions[v].text);
      EXPECT_EQ(found->versions[v].source, row.versions[v].source);
    }
    // The current text must be that of the last version in the row, which makes the order of
    // versions in the table significant.
    EXPECT_EQ(found->current, row.versions.back().text);
    EXPECT_EQ(found->status, row.status);
    // Sections other than these two expect no class. Subject rows belong to 미적분Ⅰ. A club row
    // belongs to 수학탐구부 for homeroom numbers 1 and 9 and for other student 8, and to the homeroom
    // class for everyone else.
    std::optional<std::string> expected_class;
    if (row.section_key == "subject_detail") expected_class = class_ids["미적분Ⅰ"];
    if (row.section_key == "club") {
      const bool member = (row.homeroom && (row.number == 1 || row.number == 9)) ||
                          (!row.homeroom && row.number == 8);
      expected_class = member ? class_ids["수학탐구부"] : class_ids["2학년 2반"];
    }
    EXPECT_EQ(found->class_id, expected_class);
  }
  // Texts the table gives by name.
  EXPECT_EQ(table[0].versions.size(), 3u);
  EXPECT_EQ(table[0].versions[0].source, storage::DraftVersionSource::kAi);
  EXPECT_EQ(table[36].versions[0].text, "친구의 이야기를 끝까지 듣고");
  // Some rows share their text on purpose: indices 3 and 32 are equal, 14 and 34 are equal, and
  // the text at 38 is contained in the one at 14. Editing one of them alone breaks the pair.
  EXPECT_EQ(table[3].versions[0].text, table[32].versions[0].text);
  EXPECT_EQ(table[14].versions[0].text, table[34].versions[0].text);
  EXPECT_NE(table[14].versions[0].text.find(table[38].versions[0].text), std::string::npos);
  // The refusal further down depends on this text passing the byte limit, so shortening it in the
  // table would break that part as well.
  const lint::NeisLength long_one = lint::neis_length(table[28].versions[0].text);
  EXPECT_GT(long_one.bytes, 900u);
  EXPECT_GT(long_one.chars, 300u);
  EXPECT_EQ(table[28].status, storage::DraftStatus::kWriting);

  // Finalising the long one is refused on the byte limit and changes nothing.
  const storage::DraftKey long_key{by_key["2026-2-2-7"].meta.id, "behavior", std::nullopt};
  const auto before = domain::get_draft_by_key(*store, long_key);
  // Makes sure the draft was found, so the last comparison is between two real drafts and not
  // between two failed lookups.
  ASSERT_TRUE(before);
  auto finalised = domain::draft_finalize_worker(*store, long_key);
  ASSERT_FALSE(finalised);
  EXPECT_NE(finalised.error().find("바이트를 넘습니다"), std::string::npos) << finalised.error();
  EXPECT_EQ(domain::get_draft_by_key(*store, long_key), before);
}

TEST_F(TrialStartTest, ASeededRootIsKeptAndOnlyTakesTheCarry) {
  ASSERT_TRUE(prepare());
  const auto seeded = snapshot(base());
  ASSERT_TRUE(prepare());
  // Without a carry file a second start must change no byte at all; even the record ids stay, as
  // the files hold the same contents.
  EXPECT_EQ(snapshot(base()), seeded);

  storage::Settings real;
  real.ai.timeout_sec = 200;
  real.ai.extra_scrub_terms = {"실제동"};
  storage::WorkbenchSettings workbench;
  // The real root's guided value differs from the trial's on purpose: the carry brings the
  // shortcut over but must leave guided at true.
  workbench.guided = false;
  workbench.memo_shortcut = "Ctrl+Alt+K";
  real.workbench = workbench;
  ASSERT_TRUE(write_carry_file(base(), real));
  const auto with_carry = snapshot(base());
  ASSERT_TRUE(prepare());
  auto after = snapshot(base());
  for (const auto& [name, bytes] : with_carry) {
    // The settings file is the one place where the carry may show. Logs are left out of the
    // comparison, and the other files, carry.json included, must keep their bytes.
    if (name == "app/data/settings.json") {
      EXPECT_NE(after[name], bytes);
    } else if (!name.starts_with("app/logs")) {
      EXPECT_EQ(after[name], bytes) << name;
    }
  }
  {
    // The inner block closes this store before the next prepare works on the same folder.
    auto store = load();
    const storage::Settings settings = store->settings_snapshot();
    EXPECT_EQ(settings.ai.timeout_sec, 200u);
    EXPECT_TRUE(settings.workbench->guided);
    EXPECT_EQ(settings.workbench->memo_shortcut, "Ctrl+Alt+K");
    EXPECT_EQ(settings.profile.teacher_name, "체험 선생님");
  }
  // The carry file is still there, so this start applies it again; equal bytes show that repeating
  // it changes nothing.
  ASSERT_TRUE(prepare());
  EXPECT_EQ(snapshot(base())["app/data/settings.json"], after["app/data/settings.json"]);
}

TEST_F(TrialStartTest, AResetSeedsAgainAndKeepsWhatLivesBesideTheData) {
  ASSERT_TRUE(prepare());
  const std::set<std::string> first = student_ids();
  testing::write_bytes(root() / "logs" / "mireudam.log", "log line\n");
  testing::write_bytes(root() / "app.lock", "");
  // An unreadable carry must neither stop the reset nor be removed by it.
  testing::write_bytes(base() / "carry.json", "not json");
  fs::create_directories(base() / "내보낸 파일");
  testing::write_bytes(base() / "내보낸 파일" / "old.zip", "old");
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  testing::write_bytes(outside / "sentinel.txt", "keep");
  // The folder has to go first to free its name for the link. The reset must then remove the link
  // without following it, which the sentinel file outside proves.
  fs::remove_all(root() / "backups");
  fs::create_directory_symlink(outside, root() / "backups");

  ASSERT_TRUE(prepare(true));
  const std::set<std::string> second = student_ids();
  EXPECT_EQ(second.size(), 31u);
  // Not one id may survive, so the students were created anew and not kept from the first seeding.
  for (const std::string& id : second) EXPECT_FALSE(first.count(id));
  EXPECT_EQ(testing::read_bytes(root() / "logs" / "mireudam.log"), "log line\n");
  EXPECT_TRUE(fs::exists(root() / "app.lock"));
  EXPECT_EQ(testing::read_bytes(base() / "carry.json"), "not json");
  EXPECT_EQ(testing::read_bytes(base() / "trial.txt"), kTrialMarkerText);
  EXPECT_FALSE(fs::exists(base() / "내보낸 파일" / "old.zip"));
  EXPECT_FALSE(fs::is_symlink(root() / "backups"));
  EXPECT_EQ(testing::read_bytes(outside / "sentinel.txt"), "keep");
}

TEST_F(TrialStartTest, AForeignOrOverlappingFolderIsLeftAsItIs) {
  const std::string foreign = "체험 폴더 표시가 없고 파일이 들어 있어 지우지 않았습니다.";
  // A file in the trial root with no trial.txt in the base: the folder cannot be told from
  // somebody's own data, so the start must refuse it.
  testing::write_bytes(root() / "backups" / "mine.zip", "teacher's");
  auto before = snapshot(base());
  auto refused = prepare();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), foreign);
  EXPECT_EQ(snapshot(base()), before);

  // The file goes first, so the link alone is the reason for the next refusal. A link counts as
  // content just as a file does, and asking for a reset does not override the check.
  fs::remove(root() / "backups" / "mine.zip");
  fs::create_directory_symlink(dir_.path(), root() / "data" / "link");
  before = snapshot(base());
  refused = prepare(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), foreign);
  EXPECT_EQ(snapshot(base()), before);

  // Only empty folders remain now, which a start accepts, so the overlap is the sole reason left
  // for the refusal below.
  fs::remove(root() / "data" / "link");
  before = snapshot(base());
  // The real root is placed inside the trial base, where a reset of the trial could reach it.
  auto overlap = prepare_trial_folder(paths(), base() / "inner", false);
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error(), "체험 폴더가 실제 자료 폴더와 겹쳐서 체험 모드를 열 수 없어요.");
  EXPECT_EQ(snapshot(base()), before);
  // The marker must not be left behind by a refusal, because it would make the folder pass for a
  // trial folder at the next start.
  EXPECT_FALSE(fs::exists(base() / "trial.txt"));
}

TEST_F(TrialStartTest, AFailedSeedLeavesNoMarkerAndTheNextStartSeedsAgain) {
  platform::FaultInjectingFileSystem files;
  // Makes renames fail with "no space left" at a point where trial.txt is already in place and the
  // seeding has not finished.
  files.inject_failure(platform::FaultInjectingFileSystem::Operation::kRename, ENOSPC, 1, 49);
  platform::RecordingSleeper sleeper;
  storage::StoreServices services;
  services.files = &files;
  services.sleeper = &sleeper;
  auto failed = prepare(false, services);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(fs::exists(root() / "seeded.txt"));
  // trial.txt without seeded.txt is the state of a broken-off seeding: the folder is known to be
  // the trial's, so the next start may clear it and seed again.
  EXPECT_TRUE(fs::exists(base() / "trial.txt"));
  ASSERT_TRUE(prepare());
  // Exactly 31 students, so nothing from the broken-off run was left to collide with or add to the
  // second one.
  EXPECT_EQ(student_ids().size(), 31u);
  EXPECT_EQ(all_of(load()->read()->drafts).size(), 40u);
}

TEST_F(TrialStartTest, ALiveStudentStopsTheSeedAfterTheSettings) {
  ASSERT_TRUE(prepare());
  // seed_trial_data is called directly below, without the clearing that prepare_trial_folder does,
  // so it meets the students of the first seeding.
  fs::remove(root() / "seeded.txt");
  auto store = load();
  ASSERT_TRUE(store);
  Carry carry;
  carry.ai = store->settings_snapshot().ai;
  // A value that differs from the stored one, so that applying the carry would be visible.
  carry.ai->timeout_sec = 5;
  log::ScopedCapture capture;
  auto seeded = seed_trial_data(*store, carry, base());
  ASSERT_FALSE(seeded);
  // The clash comes at homeroom number 1, whose key is already taken by a live student.
  EXPECT_EQ(seeded.error(), "같은 학년도·학년·반·번호(2026-2-2-1)의 학생이 이미 있습니다.");
  EXPECT_EQ(store->settings_snapshot().profile.teacher_name, "체험 선생님");
  // The carry belongs after the seeding, so a seeding that fails must leave the stored timeout
  // alone and log nothing about a handover.
  EXPECT_NE(store->settings_snapshot().ai.timeout_sec, 5u);
  EXPECT_FALSE(capture.contains("넘겨받은"));
}

}  // namespace
}  // namespace mireudam::trial
