// A damaged settings.json that the start could not move aside: it is kept until a settings save
// can move it into the quarantine, and no save writes over it before that.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/log_capture.h"
#include "domain/settings_workers.h"
#include "support/env_guard.h"
#include "support/store_fixture.h"

namespace mireudam::domain {
namespace {

namespace fs = std::filesystem;
using storage::test::StoreFixture;

class SettingsRecoveryTest : public StoreFixture {};

TEST_F(SettingsRecoveryTest, TheFirstSaveMovesTheDamagedFileAsideFirst) {
  write_file("settings.json", "{\"profile\": ");
  write_file("_quarantine", "a file in the way");
  log::ScopedCapture capture;
  auto store = load();
  EXPECT_TRUE(capture.contains("settings.json 격리 실패: "));
  EXPECT_EQ(read_file("settings.json"), "{\"profile\": ");

  storage::Settings next = store->settings_snapshot();
  next.profile.teacher_name = "김선생";
  auto refused = save_settings(*store, next);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("저장하지 못했습니다(" + (data_dir() / "settings.json").string() +
                                      "): ",
                                  0),
            0u)
      << refused.error();
  EXPECT_EQ(read_file("settings.json"), "{\"profile\": ");

  fs::remove(data_dir() / "_quarantine");
  auto saved = save_settings(*store, next);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file("_quarantine/settings/settings.json"), "{\"profile\": ");
  EXPECT_EQ(read_file("settings.json"), storage::settings_file_text(*saved));
  EXPECT_EQ(saved->profile.teacher_name, "김선생");
}

}  // namespace
}  // namespace mireudam::domain
