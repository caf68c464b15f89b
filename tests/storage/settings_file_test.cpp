/*
 * Runs the settings loader against a real temporary folder and checks both what it returns and
 * what it leaves on disk. A missing file is created, a matching one is left alone, one from
 * another device or format is rewritten, and an unreadable one is moved to quarantine before
 * defaults replace it. The fixture shares one fake clock and one fault-injecting file system, so
 * time and write errors are under the test's control. The last test calls the quarantine move
 * directly, without the loader.
 */
#include "storage/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "util/timestamp.h"

#include "base/atomic_writer.h"
#include "base/log_capture.h"
#include "platform/sleeper.h"
#include "storage/quarantine.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/fault_injecting_file_system.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;

// The writer holds on to the file system and the sleeper, so both are declared before it. The fake
// clock moves only when a test sets or advances it, which makes the stamped times predictable.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(paths_.data_dir); }
  fs::path file() const { return paths_.data_dir / "settings.json"; }
  // Every load uses the device id "dev-7", so a file carrying another id counts as coming from a
  // different device.
  Result<storage::LoadedSettings> load() {
    return storage::load_settings_file(paths_, "dev-7", writer_, clock_);
  }
  // A readable settings text of this folder, laid out unlike the writer's own form.
  static std::string foreign_layout(nlohmann::json value) { return value.dump(4); }
  // Goes through the writer's own text, so the value has exactly the fields a saved file has.
  // Tests then damage or remove single fields of it.
  nlohmann::json valid_value() const {
    auto settings = storage::default_settings("dev-7", clock_);
    settings.profile.teacher_name = "김선생";
    return nlohmann::json::parse(storage::settings_file_text(settings));
  }

  testing::TempDir dir_;
  storage::DataPaths paths_ = storage::build_data_paths(dir_.path(), dir_.path(), false, false);
  platform::FaultInjectingFileSystem files_;
  platform::RecordingSleeper sleeper_;
  base::AtomicWriter writer_{files_, sleeper_};
  util::FakeClock clock_;
};

TEST_F(SettingsFileTest, MissingFileGetsFreshSettingsOfTheLocalSchoolYear) {
  struct Case {
    const char* now;
    std::uint32_t school_year;
  };
  // The school year turns in March, so February 2026 still belongs to 2025. Noon UTC on these
  // dates falls in the same month in every time zone, so the result does not depend on where the
  // test runs.
  for (const Case& c : {Case{"2026-02-10T12:00:00Z", 2025}, Case{"2026-03-01T12:00:00Z", 2026}}) {
    SCOPED_TRACE(c.now);
    // Without this the second round would read the file written by the first and keep its school
    // year. Removing a file that is not there is no error.
    fs::remove(file());
    clock_.set(std::chrono::system_clock::time_point(*util::parse_rfc3339(c.now)));
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->settings.profile.school_year, c.school_year);
    EXPECT_EQ(loaded->settings.device_id, "dev-7");
    EXPECT_EQ(testing::read_bytes(file()), storage::settings_file_text(loaded->settings));
  }
}

TEST_F(SettingsFileTest, AMatchingFileIsNeverRewritten) {
  nlohmann::json value = valid_value();
  // An absent "sections" is filled in memory with an empty showHidden, but is no reason to save
  // the file again.
  value.erase("sections");
  // The indentation differs from the writer's, so a rewrite would show in the bytes. The second
  // text also starts with a byte-order mark, which must survive on disk.
  for (const std::string& text : {foreign_layout(value), "\xEF\xBB\xBF" + foreign_layout(value)}) {
    testing::write_bytes(file(), text);
    const auto written_at = fs::last_write_time(file());
    clock_.advance(std::chrono::hours(1));
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->settings.profile.teacher_name, "김선생");
    EXPECT_TRUE(loaded->settings.sections.show_hidden.empty());
    EXPECT_EQ(testing::read_bytes(file()), text);
    EXPECT_EQ(fs::last_write_time(file()), written_at);
  }
}

TEST_F(SettingsFileTest, AnotherDeviceOrFormatIsRestamped) {
  struct Case {
    const char* key;
    nlohmann::json value;
  };
  // An older and a newer schema version are treated alike: both are read and come out as version
  // 2.
  const Case cases[] = {{"deviceId", "other-device"}, {"schemaVersion", 1}, {"schemaVersion", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    nlohmann::json value = valid_value();
    value[c.key] = c.value;
    // A key the settings do not know shows that the rewrite is built from the settings read, as
    // the key is gone afterwards.
    value["unknownKey"] = true;
    testing::write_bytes(file(), foreign_layout(value));
    // Moves the clock past the time stored by valid_value(), so the updated_at check fails if the
    // old stamp is kept.
    clock_.advance(std::chrono::hours(1));
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->settings.device_id, "dev-7");
    EXPECT_EQ(loaded->settings.schema_version, 2u);
    EXPECT_EQ(loaded->settings.updated_at, util::now_timestamp(clock_));
    EXPECT_EQ(loaded->settings.profile.teacher_name, "김선생");
    const std::string rewritten = testing::read_bytes(file());
    EXPECT_EQ(rewritten, storage::settings_file_text(loaded->settings));
    EXPECT_EQ(rewritten.find("unknownKey"), std::string::npos);
  }
}

TEST_F(SettingsFileTest, UnreadableFilesAreQuarantinedWithTheirDescription) {
  nlohmann::json no_updated_at = valid_value();
  no_updated_at.erase("updatedAt");
  nlohmann::json no_semester = valid_value();
  no_semester["profile"].erase("semester");
  struct Case {
    std::string text;
    std::string description;
  };
  // The first two texts are valid JSON that lacks a required field, and only the start of their
  // description is compared. The last one breaks at the x: third line, after four spaces, hence
  // row 3, column 5. Empty text ends at row 1, column 0.
  const Case cases[] = {
      {no_updated_at.dump(2), "JSON 형식 오류("},
      {no_semester.dump(2), "JSON 형식 오류("},
      {"", "JSON 중간에 끝남 오류(1행 0열)"},
      {"{\n  \"a\": 1,\n    x", "JSON 문법 오류(3행 5열)"},
  };
  int moved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    testing::write_bytes(file(), c.text);
    log::ScopedCapture capture;
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->damaged_file_in_place);
    EXPECT_TRUE(capture.contains(
        " WARN mireudam::storage::repo: settings.json을 읽을 수 없어 기본값으로 바꿉니다: " +
        c.description));
    EXPECT_EQ(testing::read_bytes(file()), storage::settings_file_text(loaded->settings));
    // Files already in quarantine keep their names, so the four rounds give settings.json,
    // settings.json.1, settings.json.2 and settings.json.3.
    const fs::path kept = paths_.data_dir / "_quarantine" / "settings" /
                          (moved == 0 ? "settings.json" : "settings.json." + std::to_string(moved));
    // The damaged bytes are kept exactly as they were, so the user's text can still be recovered.
    EXPECT_EQ(testing::read_bytes(kept), c.text);
    ++moved;
  }
}

TEST_F(SettingsFileTest, ADamagedFileThatCannotBeMovedIsKeptAndNotOverwritten) {
  testing::write_bytes(file(), "not json");
  // A plain file where the quarantine folder belongs makes the move fail. The loader then still
  // returns usable defaults, but flags the damaged file and must not write over the only copy.
  testing::write_bytes(paths_.data_dir / "_quarantine", "a file in the way");
  log::ScopedCapture capture;
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->damaged_file_in_place);
  EXPECT_EQ(loaded->settings.device_id, "dev-7");
  EXPECT_TRUE(capture.contains(" WARN mireudam::storage::repo: settings.json 격리 실패: "));
  EXPECT_EQ(testing::read_bytes(file()), "not json");
}

TEST_F(SettingsFileTest, ReadAndWriteFailuresGiveTheirSentences) {
  // A folder under the file's name exists but cannot be read as a file, which gives EISDIR (21)
  // and not the missing-file path.
  fs::create_directories(file());
  EXPECT_EQ(load().error(), "settings.json을(를) 읽을 수 없습니다: Is a directory (os error 21)");
  // With the name free again, load() takes the missing-file path and has to write. The failure
  // repeats on every create, so trying again cannot succeed either.
  fs::remove(file());

  files_.inject_failure(platform::FaultInjectingFileSystem::Operation::kCreate, ENOSPC,
                        platform::FaultInjectingFileSystem::kEveryTime);
  EXPECT_EQ(load().error(),
            "저장하지 못했습니다(" + file().string() + "): No space left on device (os error 28)");
  // A failed save leaves nothing behind under the final name.
  EXPECT_FALSE(fs::exists(file()));
}

TEST(QuarantineTest, PicksTheFirstFreeName) {
  testing::TempDir dir;
  const fs::path quarantine = dir.path() / "_quarantine";
  // The same source name is moved three times, giving a.json, a.json.1 and a.json.2. Each target
  // holds the number of its own round, so an overwritten earlier file would be noticed.
  for (int i = 0; i < 3; ++i) {
    testing::write_bytes(dir.path() / "a.json", std::to_string(i));
    auto moved = storage::quarantine_file(dir.path() / "a.json", quarantine, "notes");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, quarantine / "notes" / (i == 0 ? "a.json" : "a.json." + std::to_string(i)));
    EXPECT_EQ(testing::read_bytes(*moved), std::to_string(i));
  }
  // A missing source is reported as an error that carries the system code.
  auto missing = storage::quarantine_file(dir.path() / "gone.json", quarantine, "notes");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace mireudam::storage
