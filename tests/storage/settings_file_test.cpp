#include "storage/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/env_guard.h"
#include "base/log_capture.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/sleeper.h"
#include "base/atomic_writer.h"
#include "storage/quarantine.h"
#include "support/command_harness.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(paths_.data_dir); }
  fs::path file() const { return paths_.data_dir / "settings.json"; }
  Result<storage::Settings> load() { return storage::load_settings_file(paths_, "dev-7", writer_, clock_); }

  testing::TempDir dir_;
  storage::DataPaths paths_ = storage::build_data_paths(dir_.path(), dir_.path(), false, false);
  platform::FaultInjectingFileSystem files_;
  platform::RecordingSleeper sleeper_;
  base::AtomicWriter writer_{files_, sleeper_};
  util::FakeClock clock_;
};

TEST_F(SettingsFileTest, MissingFileGetsTheDefaultRecord) {
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->device_id, "dev-7");
  EXPECT_EQ(loaded->updated_at, "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(testing::read_bytes(file()), storage::settings_file_text(*loaded));
  auto again = load();  // now read from the file
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *loaded);
}

TEST_F(SettingsFileTest, DamagedFileIsQuarantinedAndReplaced) {
  for (const char* damaged : {"{\"schemaVersion\": 2,", "[1, 2]"}) {
    testing::write_bytes(file(), damaged);
    log::ScopedCapture capture;
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(capture.contains(
        " WARN mireudam::storage::repo: settings.json을 읽을 수 없어 기본값으로 바꿉니다: "));
    EXPECT_EQ(testing::read_bytes(file()), storage::settings_file_text(*loaded));
  }
  const fs::path kept = paths_.data_dir / "_quarantine" / "settings";
  EXPECT_EQ(testing::read_bytes(kept / "settings.json"), "{\"schemaVersion\": 2,");
  EXPECT_EQ(testing::read_bytes(kept / "settings.json.1"), "[1, 2]");
}

TEST_F(SettingsFileTest, DamagedFileThatCannotBeMovedIsLeftAlone) {
  testing::write_bytes(file(), "not json");
  testing::write_bytes(paths_.data_dir / "_quarantine", "a file in the way");
  auto loaded = load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().rfind("settings.json을(를) 읽을 수 없습니다: ", 0), 0u)
      << loaded.error();
  EXPECT_EQ(testing::read_bytes(file()), "not json");
}

TEST_F(SettingsFileTest, ReadAndWriteFailuresGiveTheirSentences) {
  fs::create_directories(file());
  EXPECT_EQ(load().error(), "settings.json을(를) 읽을 수 없습니다: Is a directory (os error 21)");
  fs::remove(file());

  files_.inject_failure(platform::FaultInjectingFileSystem::Operation::kCreate, ENOSPC,
                        platform::FaultInjectingFileSystem::kEveryTime);
  EXPECT_EQ(load().error(),
            "저장하지 못했습니다(" + file().string() + "): No space left on device (os error 28)");
  EXPECT_FALSE(fs::exists(file()));
}

TEST(QuarantineTest, PicksTheFirstFreeName) {
  testing::TempDir dir;
  const fs::path quarantine = dir.path() / "_quarantine";
  for (int i = 0; i < 3; ++i) {
    testing::write_bytes(dir.path() / "a.json", std::to_string(i));
    auto moved = storage::quarantine_file(dir.path() / "a.json", quarantine, "notes");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, quarantine / "notes" / (i == 0 ? "a.json" : "a.json." + std::to_string(i)));
    EXPECT_EQ(testing::read_bytes(*moved), std::to_string(i));
  }
  auto missing = storage::quarantine_file(dir.path() / "gone.json", quarantine, "notes");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace mireudam::storage
