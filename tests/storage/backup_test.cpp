/*
 * Exercises backups from file name to extra copy: which names count, how they sort, when a startup
 * backup is made, how many are kept and how a copy reaches a second folder. File names follow the
 * fixture's clock in a fixed time zone, so tests can expect exact names and move time forward by
 * hand. Pruning and listing rest on the name alone, which is why the name rules are tested first.
 * The later fixtures build on each other: BackupTest adds the clock and zone, ExtraFolderTest a
 * second folder.
 */
#include "storage/backup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "storage/backup_files.h"
#include "storage/failing_streams.h"
#include "support/fault_injecting_file_system.h"
#include "support/store_fixture.h"
#include "support/zip_contents.h"
#include "util/timestamp.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// Local time for the test's duration: nine hours ahead of UTC, no summer time.
class ScopedTimeZone {
 public:
  // The old value is copied into a string at once, because the pointer from getenv may not survive
  // the setenv below. tzset then makes the C library take up the new zone.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts the old value back, or removes the variable if there was none, and calls tzset again so
  // that later tests do not run in this zone.
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would restore the environment a second time, possibly after another guard had changed
  // it.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty means TZ was not set at all, which differs from being set to an empty string.
  std::optional<std::string> old_;
};

// Creates the parent folders and then the file, replacing earlier content. Without bytes it leaves
// an empty file, which is enough where only the name matters.
void touch(const fs::path& path, std::string_view bytes = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fourteen valid names of January 2025, oldest first.
std::vector<std::string> january_names() {
  // Days are padded to two digits, giving 20250101 to 20250114. Fourteen is exactly the number of
  // backups kept, so a single further one forces a removal.
  std::vector<std::string> names;
  for (int day = 1; day <= 14; ++day)
    names.push_back(fmt::format("data-202501{:02}-0000.zip", day));
  return names;
}

TEST(BackupNameTest, AcceptsExactlyTheBackupForms) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The digit groups have fixed widths, and letter case counts. The optional sequence starts at 2
  // and takes no leading zero: the first backup of a minute has no suffix, so "-1" and "-02" are
  // refused.
  const Case kCases[] = {
      {"data-20250301-0930.zip", true},
      {"data-99999999-9999.zip", true},  // digits, not a date check
      {"data-20250301-0930-2.zip", true},
      {"data-20250301-0930-17.zip", true},
      {"data-20250301-0930-1.zip", false},
      {"data-20250301-0930-02.zip", false},
      {"data-20250301-0930-.zip", false},
      {"data-20250301-0930-x.zip", false},
      {"data-20250301-0930.zip.tmp", false},
      {"DATA-20250301-0930.zip", false},
      {"data-20250301-0930.ZIP", false},
      {"data-2025031-0930.zip", false},
      {"data-20250301-093.zip", false},
      {"data-20250301_0930.zip", false},
      {"data-2025030a-0930.zip", false},
      {"data-20250301-0930.zi", false},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_backup_file_name(c.name), c.valid) << c.name;
}

// Within one minute the sequence is compared as a number, so 10 is newer than 2 and the name
// without a suffix is the oldest. Plain descending text order would get this wrong: it puts "-2"
// before "-10" and the bare name before both.
TEST(BackupNameTest, ListsNewestFirstWithTheSameMinuteBySequence) {
  testing::TempDir folder;
  for (const char* name :
       {"data-20250301-0900.zip", "data-20250301-0900-10.zip", "data-20250228-2359.zip",
        "data-20250301-0900-2.zip", "data-20250302-0000.zip", "notes.txt"}) {
    touch(folder.path() / name);
  }
  fs::create_directories(folder.path() / "data-20240101-0000.zip");  // kind is not looked at
  const std::vector<std::string> expected{"data-20250302-0000.zip",   "data-20250301-0900-10.zip",
                                          "data-20250301-0900-2.zip", "data-20250301-0900.zip",
                                          "data-20250228-2359.zip",   "data-20240101-0000.zip"};
  EXPECT_EQ(list_backup_names(folder.path()), expected);
  // A missing folder counts as having no backups and is not an error.
  EXPECT_TRUE(list_backup_names(folder.path() / "missing").empty());
  EXPECT_TRUE(list_backups(folder.path() / "missing").empty());
}

class BackupTest : public test::StoreFixture {
 protected:
  // The services hold a pointer to the fixture's clock, so advancing clock_ also moves the time
  // that write_backup sees.
  BackupTest() { services_.clock = &clock_; }

  ExportManifest manifest(std::string teacher = "김하늘") const {
    return ExportManifest{"0.8.8", 2, std::move(teacher), "2025-03-01T00:00:00.000Z", {}};
  }

  // In a POSIX zone string the number is what must be added to local time to reach UTC, so the
  // minus sign means ahead of UTC.
  ScopedTimeZone zone_{"KST-9"};
  BackupServices services_;
};

TEST_F(BackupTest, NamesTheFileInLocalTimeAndDatesTheEntryInUtc) {
  write_file("notes/n1.json", "{}");
  // The real clock is read here on purpose: created_at is compared with it, while the file name
  // follows the fixture's clock. The second added below allows for a timestamp that has lost its
  // fraction.
  const auto before = std::chrono::system_clock::now();
  auto entry = write_backup(paths_, manifest(), services_);
  ASSERT_TRUE(entry) << entry.error();
  // 2025-03-01T00:00Z is 09:00 in the test's zone.
  EXPECT_EQ(entry->file_name, "data-20250301-0900.zip");
  EXPECT_EQ(fs::path(entry->path), paths_.backups_dir / "data-20250301-0900.zip");
  EXPECT_EQ(entry->size_bytes, fs::file_size(entry->path));
  auto created = util::parse_rfc3339(entry->created_at);
  ASSERT_TRUE(created) << entry->created_at;
  EXPECT_TRUE(entry->created_at.ends_with("Z"));
  EXPECT_GE(*created + std::chrono::seconds(1), before);
  EXPECT_EQ(testing::zip_entry_names(entry->path),
            (std::vector<std::string>{"export-manifest.json", "data/notes/n1.json"}));
}

// Three backups with the clock standing still get no suffix, then "-2", then "-3". Each carries
// another teacher in its manifest, which is the archive's first entry, so finding that name again
// proves that no file was overwritten.
TEST_F(BackupTest, BackupsOfOneMinuteNeverReplaceEachOther) {
  std::vector<std::string> names;
  for (const char* teacher : {"before import", "second", "third"}) {
    auto entry = write_backup(paths_, manifest(teacher), services_);
    ASSERT_TRUE(entry) << entry.error();
    names.push_back(entry->file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"data-20250301-0900.zip", "data-20250301-0900-2.zip",
                                             "data-20250301-0900-3.zip"}));
  const char* teachers[] = {"before import", "second", "third"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto entries = testing::read_zip(paths_.backups_dir / names[i]);
    ASSERT_TRUE(entries) << names[i];
    EXPECT_NE((*entries)[0].content.find(teachers[i]), std::string::npos) << names[i];
  }
}

TEST_F(BackupTest, KeepsTheNewestFourteenAndLeavesOtherNamesAlone) {
  const std::vector<std::string> old = january_names();
  for (const std::string& name : old) touch(paths_.backups_dir / name);
  // Near misses of the backup form: a temporary file, wrong letter case, misplaced digits and an
  // unrelated file. They must neither count towards the fourteen nor be deleted.
  const std::vector<std::string> strangers{"data-20250101-0000.zip.tmp", "DATA-20240101-0000.zip",
                                           "data-2024010-00000.zip", "notes.txt"};
  for (const std::string& name : strangers) touch(paths_.backups_dir / name);

  // A failed backup prunes nothing.
  test::FailingStreams streams;
  streams.failing_output = test::OutputStep::kCreate;
  // Only this copy gets the failing streams, so the later call with services_ works normally.
  BackupServices failing = services_;
  failing.archive.streams = &streams;
  auto refused = write_backup(paths_, manifest(), failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "압축 파일을 만들지 못했습니다: Permission denied (os error 13)");
  EXPECT_EQ(list_backup_names(paths_.backups_dir).size(), 14u);

  // This makes fifteen valid names, so the oldest, of 1 January, goes and the one of 2 January
  // becomes the oldest kept.
  auto entry = write_backup(paths_, manifest(), services_);
  ASSERT_TRUE(entry) << entry.error();
  const std::vector<std::string> names = list_backup_names(paths_.backups_dir);
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names.front(), "data-20250301-0900.zip");
  EXPECT_FALSE(fs::exists(paths_.backups_dir / old.front()));
  EXPECT_TRUE(fs::exists(paths_.backups_dir / old[1]));
  for (const std::string& name : strangers) EXPECT_TRUE(fs::exists(paths_.backups_dir / name));
  const std::vector<BackupEntry> listed = list_backups(paths_.backups_dir);
  ASSERT_EQ(listed.size(), 14u);
  // The entry read back from the folder must equal the one write_backup returned, so both have to
  // derive their fields in the same way.
  EXPECT_EQ(listed.front(), *entry);
}

TEST_F(BackupTest, StartupMakesOneBackupPerLocalDay) {
  auto store = load();
  ASSERT_TRUE(store);
  auto first = startup_backup(*store);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->file_name, "data-20250301-0900.zip");
  // The clock starts at 09:00 local time. After 14 hours it is 23:00, and one hour more begins 2
  // March locally while UTC is still at 15:00 on 1 March. A day counted in UTC would therefore
  // miss the second backup.
  clock_.advance(hours(14));  // 23:00 local: still the same day
  EXPECT_FALSE(startup_backup(*store));
  clock_.advance(hours(1));  // midnight local
  auto next = startup_backup(*store);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->file_name, "data-20250302-0000.zip");
  EXPECT_EQ(list_backup_names(paths_.backups_dir).size(), 2u);
}

TEST_F(BackupTest, StartupFailureOnlyWarns) {
  auto store = load();
  ASSERT_TRUE(store);
  // With a plain file at that path no archive can be created inside it. The caller gets only an
  // empty result, and the cause goes to the log, so the capture has to exist before the call.
  touch(paths_.backups_dir);  // a file where the folder belongs
  log::ScopedCapture capture;
  EXPECT_FALSE(startup_backup(*store));
  EXPECT_TRUE(capture.contains("시작 시 백업 실패: 압축 파일을 만들지 못했습니다: "));
}

class ExtraFolderTest : public BackupTest {
 protected:
  // Places a file straight into the backups folder without running a real backup, as the copy step
  // does not need a valid zip.
  fs::path backup_file(const std::string& name, std::string_view bytes) const {
    touch(paths_.backups_dir / name, bytes);
    return paths_.backups_dir / name;
  }
  // Only the path is set here. A test that wants the folder to exist creates it, because a missing
  // one is a case of its own.
  const fs::path extra_ = root_.path() / "usb";
};

TEST_F(ExtraFolderTest, CopiesThroughATemporaryFileAndPrunesToFourteen) {
  fs::create_directories(extra_);
  // The folder is already at its limit, so the copy makes fifteen and the oldest January file must
  // go. The limit thus applies to the extra folder separately.
  for (const std::string& name : january_names()) touch(extra_ / name);
  const fs::path backup = backup_file("data-20250301-0900.zip", "archive bytes");
  auto copy = copy_to_extra_backup_dir(backup, extra_);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, extra_ / "data-20250301-0900.zip");
  EXPECT_EQ(read_all(*copy), "archive bytes");
  EXPECT_FALSE(fs::exists(extra_ / "data-20250301-0900.zip.tmp"));
  EXPECT_EQ(list_backup_names(extra_).size(), 14u);
  EXPECT_FALSE(fs::exists(extra_ / january_names().front()));
}

TEST_F(ExtraFolderTest, FailuresNameTheirCause) {
  const fs::path backup = backup_file("data-20250301-0900.zip", "archive bytes");
  touch(root_.path() / "a-file");
  fs::create_directories(extra_);
  struct Case {
    const char* name;
    fs::path folder;
    fs::path backup;
    bool failing_rename;
    std::string sentence;
  };
  // The first two rows fail on the folder and name its path. Appending an empty part to a path
  // leaves a trailing separator and no file name, which is the third row. The last two fail during
  // the copy and give the system's error, 13 for the refused rename and 2 for a source that does
  // not exist.
  const Case kCases[] = {
      {"missing folder", root_.path() / "missing", backup, false,
       "추가 백업 폴더에 연결할 수 없습니다: " + (root_.path() / "missing").string()},
      {"a file, not a folder", root_.path() / "a-file", backup, false,
       "추가 백업 폴더에 연결할 수 없습니다: " + (root_.path() / "a-file").string()},
      {"no file name", extra_, paths_.backups_dir / "", false, "백업 파일 이름이 없습니다."},
      {"move fails", extra_, backup, true,
       "추가 백업 폴더에 복사하지 못했습니다: Permission denied (os error 13)"},
      {"backup gone", extra_, paths_.backups_dir / "data-20250101-0000.zip", false,
       "추가 백업 폴더에 복사하지 못했습니다: No such file or directory (os error 2)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::FaultInjectingFileSystem files;
    if (c.failing_rename) {
      files.inject_failure(platform::FaultInjectingFileSystem::Operation::kRename, EACCES);
    }
    auto copy = copy_to_extra_backup_dir(c.backup, c.folder, ArchiveServices{&files, nullptr});
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), c.sentence);
  }
  // A missing extra folder must not be created, since it may be a drive that is not plugged in.
  // The empty folder checked next shows that a failed move leaves no temporary file.
  EXPECT_FALSE(fs::exists(root_.path() / "missing"));
  EXPECT_TRUE(fs::is_empty(extra_));
}

TEST_F(ExtraFolderTest, MirrorFollowsTheSettingAndSkipsTrialMode) {
  // The result is dereferenced without a check, which relies on the file just written having a
  // valid backup name.
  const BackupEntry entry = *backup_entry_for(backup_file("data-20250301-0900.zip", "bytes"));
  {
    auto store = load();
    ASSERT_TRUE(store);
    // The object returned by write() is a temporary that ends with this statement, so it is gone
    // before mirror_backup uses the store.
    store->write()->settings.data.extra_backup_dir = (root_.path() / "missing").string();
    log::ScopedCapture capture;
    mirror_backup(*store, entry);
    EXPECT_TRUE(capture.contains("추가 백업 폴더에 연결할 수 없습니다: " +
                                 (root_.path() / "missing").string()));
    EXPECT_FALSE(fs::exists(root_.path() / "missing"));

    fs::create_directories(extra_);
    // The same store and entry are used again with only the setting changed, so the setting is
    // read at each call and not once at load.
    store->write()->settings.data.extra_backup_dir = extra_.string();
    mirror_backup(*store, entry);
    EXPECT_TRUE(capture.contains("추가 백업 폴더에 복사함"));
    EXPECT_EQ(read_all(extra_ / entry.file_name), "bytes");
  }
  // Removes the copy made above, so that an empty folder at the end can only mean that trial mode
  // copied nothing.
  fs::remove(extra_ / entry.file_name);
  // Set before loading, so that the new store is opened with trial mode on. The folder setting is
  // filled in again below, which leaves trial mode as the only reason for skipping the copy.
  paths_.trial = true;
  auto trial_store = load();
  ASSERT_TRUE(trial_store);
  trial_store->write()->settings.data.extra_backup_dir = extra_.string();
  mirror_backup(*trial_store, entry);
  EXPECT_TRUE(fs::is_empty(extra_));
}

}  // namespace
}  // namespace mireudam::storage
