// The conversion of a format-1 data folder: the section keys of each note, the rewritten bytes,
// the backup before it, failures, and a start killed at every file-system operation.
#include "storage/format_upgrade.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/log_capture.h"
#include "platform/sleeper.h"
#include "storage/backup_files.h"
#include "storage/data_meta.h"
#include "storage/format_upgrade_fixture.h"
#include "storage/record_store_load.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/fault_injecting_file_system.h"
#include "support/folder_snapshot.h"
#include "support/zip_contents.h"
#include "util/random_source.h"

// POSIX leaves this declaration to the program; posix_spawn below hands it on, so the helper runs
// with the test's own environment.
extern char** environ;

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;
using Operation = platform::FaultInjectingFileSystem::Operation;

void write_folder(const fs::path& data,
                  const std::vector<std::pair<std::string, std::string>>& files) {
  // The folders come first so that a fixture without, say, students still has the full set of data
  // folders.
  for (std::string_view name : kDataFolderNames) fs::create_directories(data / name);
  for (const auto& [relative, bytes] : files) write_bytes(data / relative, bytes);
}

// Every note file of the folder by name.
std::map<std::string, std::string> notes_of(const fs::path& data) {
  std::map<std::string, std::string> notes;
  // The second value of a snapshot entry carries a file's content, which is why tests can search
  // it for a key as well as compare it.
  for (const auto& [relative, kind] : testing::snapshot_tree(data / "notes")) {
    notes[relative] = kind;
  }
  return notes;
}

class FormatUpgradeTest : public ::testing::Test {
 protected:
  fs::path data() const { return paths_.data_dir; }
  Result<DataMeta> prepare() {
    // Each call builds the services anew around the same writer, clock and random source, so a
    // fault set on files_ or a moved clock affects the next prepare().
    return prepare_data_folder(paths_, DataFolderServices{writer_, clock_, random_, {}});
  }

  testing::TempDir dir_;
  // Members are built in the order they are declared: dir_ must stand before paths_, and files_
  // and sleeper_ before writer_, which takes both of them.
  DataPaths paths_ = build_data_paths(dir_.path(), dir_.path(), false, false);
  platform::FaultInjectingFileSystem files_;
  platform::RecordingSleeper sleeper_;
  base::AtomicWriter writer_{files_, sleeper_};
  util::FakeClock clock_;
  util::FakeRandom random_;
};

// Runs a whole start over the fixture. Seven notes are converted: N1 to N6 and N9. N7 and N8
// already have a sectionKeys key, even if null or empty, dup.json has a key twice, x.json.tmp has
// another ending, and y.json is a folder.
TEST_F(FormatUpgradeTest, ConvertsEveryNoteByItsDomainAndClass) {
  write_folder(data(), test::format_1_files());
  fs::create_directories(data() / "notes" / "y.json");  // counted by name, never converted
  // Taken before prepare(), because the check on untouched entries compares against it.
  const auto before = notes_of(data());
  log::ScopedCapture capture;
  auto meta = prepare();
  ASSERT_TRUE(meta) << meta.error();

  EXPECT_EQ(read_bytes(data() / "meta.json"),
            data_meta_text({2, "01J0000000000000000000DEV1", "2024-03-01T00:00:00.000Z"}));
  EXPECT_TRUE(capture.contains("INFO mireudam::storage::migrate: 자료 형식 1 → 2 변환 완료 notes=7"));
  // The class decides for 교과 notes: N1 points to the homeroom H1 and gets behavior, N2 to the
  // subject class C1 and gets subject:C1. N3 has no class, but S1 is a member of H1, so it gets
  // behavior; S9 of N4 is in no class and gets an empty list. N9 is converted although it is
  // marked deleted.
  for (const auto& [name, keys] : test::format_1_expected_keys()) {
    SCOPED_TRACE(name);
    const auto note = nlohmann::json::parse(read_bytes(data() / "notes" / name));
    EXPECT_EQ(note["sectionKeys"].dump(), keys);
  }
  // Pins the exact bytes: keys in alphabetical order, two spaces of indent, no newline at the end,
  // and the nested interview object kept.
  EXPECT_EQ(read_bytes(data() / "notes" / "N2.json"),
            "{\n  \"classId\": \"C1\",\n  \"domain\": \"교과\",\n  \"id\": \"N2\",\n"
            "  \"interview\": {\n    \"questionId\": \"q\",\n    \"sessionId\": \"s\"\n  },\n"
            "  \"sectionKeys\": [\n    \"subject:C1\"\n  ],\n  \"tags\": [\n    \"a\"\n  ]\n}");
  EXPECT_EQ(read_bytes(data() / "notes" / "N4.json"),
            "{\n  \"domain\": \"교과\",\n  \"id\": \"N4\",\n  \"sectionKeys\": [],\n"
            "  \"studentId\": \"S9\"\n}");
  const auto after = notes_of(data());
  for (const char* untouched : {"N7.json", "N8.json", "x.json.tmp", "dup.json", "y.json"}) {
    SCOPED_TRACE(untouched);
    EXPECT_EQ(after.at(untouched), before.at(untouched));
  }

  const auto backups = list_backups(paths_.backups_dir);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(capture.contains("자료 형식 변환 전 백업 file=\"" + backups[0].file_name + "\""));
  const auto entries = testing::read_zip(backups[0].path);
  ASSERT_TRUE(entries);
  // The manifest has to be the first entry of the backup.
  const auto manifest = nlohmann::json::parse(entries->front().content);
  // The backup describes the folder as it was, so it says 1 although meta.json says 2 by now.
  EXPECT_EQ(manifest["schemaVersion"], 1);
  EXPECT_EQ(manifest["teacher"], "");
  // Counts go by file name, not by content: broken.json makes three classes, and N1 to N9,
  // dup.json and the folder y.json make eleven notes, while x.json.tmp is left out.
  EXPECT_EQ(manifest["counts"].dump(),
            "{\"classes\":3,\"drafts\":0,\"notes\":11,\"students\":1}");
  // The note in the backup is the one before the conversion.
  for (const auto& entry : *entries) {
    if (entry.name == "data/notes/N5.json") {
      EXPECT_EQ(entry.content, "{\"id\":\"N5\",\"domain\":\"행동\"}");
    }
  }
}

TEST_F(FormatUpgradeTest, WithoutNotesOrBackupsFolderItStillConverts) {
  // Relies on meta.json being the first pair of the fixture list.
  write_folder(data(), {{"meta.json", test::format_1_files()[0].second}});
  fs::remove_all(data() / "notes");
  {
    // Calls the conversion itself instead of prepare(), which gives the test the number of
    // converted notes. A missing notes folder counts as zero notes, not as an error, and the
    // backup is still made.
    auto count = upgrade_format_1_to_2(paths_, UpgradeServices{writer_, clock_});
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 0u);
    EXPECT_EQ(list_backups(paths_.backups_dir).size(), 1u);
  }
  fs::remove_all(paths_.backups_dir);
  // A plain file at the folder's path makes creating the folder impossible. The conversion must
  // warn and go on, since a backup that can't be made does not stop it.
  write_bytes(paths_.backups_dir, "a file in the way");
  write_bytes(data() / "notes" / "N1.json", "{\"id\":\"N1\",\"domain\":\"행동\"}");
  log::ScopedCapture capture;
  auto count = upgrade_format_1_to_2(paths_, UpgradeServices{writer_, clock_});
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1u);
  EXPECT_TRUE(capture.contains("WARN mireudam::storage::migrate: 변환 전 백업 폴더를 만들지 못함: "));
}

TEST_F(FormatUpgradeTest, AWriteFailureStopsAndTheNextStartFinishes) {
  write_folder(data(), test::format_1_record_files());
  // The disk-full error stops the run partway: two of the four notes are converted by then, as the
  // count below shows.
  files_.inject_failure(Operation::kCreate, ENOSPC, 1, 2);
  auto meta = prepare();
  ASSERT_FALSE(meta);
  // The sentence is checked up to the N of the note's name and again after it, so the test does
  // not depend on which note was being written.
  EXPECT_EQ(meta.error().rfind("자료를 새 형식으로 바꾸지 못했습니다. 프로그램을 다시 켜 주세요. "
                               "(저장하지 못했습니다(N",
                               0),
            0u)
      << meta.error();
  EXPECT_NE(meta.error().find("): No space left on device (os error 28))"), std::string::npos);
  // The format number must stay 1 after a failure, because it is what makes the next start convert
  // again.
  EXPECT_NE(read_bytes(data() / "meta.json").find("\"schemaVersion\": 1"), std::string::npos);
  int converted = 0;
  for (const auto& [name, bytes] : notes_of(data())) {
    converted += bytes.find("sectionKeys") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(converted, 2);

  clock_.advance(std::chrono::minutes(1));
  ASSERT_TRUE(prepare());
  // The second start takes a backup of its own, so the one from the failed start is joined by
  // another.
  EXPECT_EQ(list_backups(paths_.backups_dir).size(), 2u);
  for (const auto& [name, bytes] : notes_of(data())) {
    EXPECT_NE(bytes.find("sectionKeys"), std::string::npos) << name;
  }
}

// Runs the helper program; gives its wait status and what it printed.
std::pair<int, std::string> run_helper(const fs::path& root, long kill_at, const char* when) {
  // Lies beside root, not in it, so the output never shows up in the folder under test. Runs share
  // this file, hence O_TRUNC below.
  const fs::path out = root.parent_path() / "helper.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv holds plain pointers into these strings, so they must live until posix_spawn returns.
  const std::string n = std::to_string(kill_at);
  std::string program = MIREUDAM_CRASH_HELPER;
  std::string root_text = root.string();
  std::string when_text = when;
  char* argv[] = {program.data(), root_text.data(), const_cast<char*>(n.c_str()),
                  when_text.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno. No child exists then, so there
  // is nothing to wait for.
  if (spawned != 0) return {-1, ""};
  int status = 0;
  // A signal can interrupt the wait; without the retry the status would be read before the child
  // had ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {status, read_bytes(out)};
}

TEST(FormatUpgradeCrashTest, AStartKilledAtAnyOperationIsFinishedByTheNext) {
  testing::TempDir dir;
  // The uninterrupted conversion, and how many file-system operations it makes.
  const fs::path reference = dir.path() / "reference";
  write_folder(reference / "data", test::format_1_record_files());
  // With 0 the helper is not killed: it exits normally and prints its number of operations, which
  // sets the range of the loop below.
  const auto [status, printed] = run_helper(reference, 0, "before");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  const long operations = std::stol(printed);
  // Guards the loop: with a count near zero the test would pass having tried almost nothing.
  ASSERT_GT(operations, 10);
  const auto expected_notes = notes_of(reference / "data");
  const std::string expected_meta = read_bytes(reference / "data" / "meta.json");

  for (const char* when : {"before", "after"}) {
    for (long n = 1; n <= operations; ++n) {
      SCOPED_TRACE(std::string(when) + " operation " + std::to_string(n));
      const fs::path root = dir.path() / "run";
      // Each round starts from a fresh format-1 folder, so nothing carries over from the kill
      // before.
      fs::remove_all(root);
      write_folder(root / "data", test::format_1_record_files());
      const auto [killed, ignored] = run_helper(root, n, when);
      // Proves that operation n was reached; a helper that made fewer operations would exit
      // normally and test nothing.
      ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);

      // Must be read before load_record_store, which finishes the conversion and rewrites
      // meta.json.
      const bool still_format_1 =
          read_bytes(root / "data" / "meta.json").find("\"schemaVersion\": 1") != std::string::npos;
      const auto backups_before = list_backups(root / "backups").size();
      log::ScopedCapture capture;
      auto store = load_record_store(build_data_paths(root, root, false, false));
      ASSERT_TRUE(store) << store.error();
      // Compares the whole notes folder, so a temporary file left by the killed start would fail
      // here too.
      EXPECT_EQ(notes_of(root / "data"), expected_notes);
      EXPECT_EQ(read_bytes(root / "data" / "meta.json"), expected_meta);
      EXPECT_FALSE(fs::exists(root / "data" / "_quarantine"));
      EXPECT_EQ((*store)->read()->notes.size(), 4u);
      if (still_format_1) {
        EXPECT_TRUE(capture.contains("자료 형식 변환 전 백업 file="));
        // A start that finds format 1 makes another backup: 1 before asks for at least 2. The
        // bound stops at 14, so 14 before still asks for 14.
        EXPECT_GE(list_backups(root / "backups").size(), std::min<std::size_t>(backups_before + 1, 14));
      }
    }
  }
}

}  // namespace
}  // namespace mireudam::storage
