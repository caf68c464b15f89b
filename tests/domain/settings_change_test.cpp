#include <gtest/gtest.h>

#include "domain/settings_workers.h"
#include "support/store_fixture.h"

namespace mireudam::domain {
namespace {

using storage::test::StoreFixture;

class SettingsChangeTest : public StoreFixture {};

TEST_F(SettingsChangeTest, AChangeKeepsWhatAnotherCallerSavedMeanwhile) {
  auto store = load();
  // Another caller saves between our start and our change.
  storage::Settings other = store->settings_snapshot();
  other.profile.teacher_name = "김선생";
  ASSERT_TRUE(save_settings(*store, other));

  auto changed = update_settings(*store, [](storage::Settings& settings) {
    settings.ai.openai_compat_base_url = "https://openrouter.ai/api/v1";
    return true;
  });
  ASSERT_TRUE(changed) << changed.error();
  ASSERT_TRUE(*changed);
  EXPECT_EQ((*changed)->profile.teacher_name, "김선생");
  EXPECT_EQ(store->settings_snapshot().ai.openai_compat_base_url, "https://openrouter.ai/api/v1");
  EXPECT_EQ(read_file("settings.json"), storage::settings_file_text(**changed));

  // Nothing to change: nothing written, not even a new time stamp.
  const std::string before = read_file("settings.json");
  clock_.advance(std::chrono::seconds(5));
  auto unchanged = update_settings(*store, [](storage::Settings&) { return false; });
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);
  EXPECT_EQ(read_file("settings.json"), before);

  // A change the checks refuse leaves the record as it was.
  auto refused = update_settings(*store, [](storage::Settings& settings) {
    settings.ai.timeout_sec = 5;
    return true;
  });
  EXPECT_FALSE(refused);
  EXPECT_EQ(read_file("settings.json"), before);
}

}  // namespace
}  // namespace mireudam::domain
