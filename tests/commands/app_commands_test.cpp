// app_info through the real dispatcher, in real mode and in trial mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/version.h"
#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam::commands {
namespace {

namespace fs = std::filesystem;

// Starts a fresh harness for each folder layout, asks it for app_info and compares the reply with
// the paths that layout should give. app_info_on() does the start and the call and checks the
// device id against meta.json, while keys_of() lists the reply's keys in written order, so the
// test fixes their order too. The reply's values are compared afterwards, when the harness is
// already gone.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A null paths function leaves the harness its default layout, and root hands that layout's folder
// back to the caller.
nlohmann::ordered_json app_info_on(const std::function<storage::DataPaths(const fs::path&)>& paths,
                                   fs::path* root = nullptr) {
  testing::HarnessOptions options;
  options.paths = paths;
  testing::CommandHarness harness(std::move(options));
  if (root != nullptr) *root = harness.state().paths().root;
  auto reply = harness.invoke("main", "app_info");
  EXPECT_TRUE(reply.ok()) << reply.json();
  nlohmann::ordered_json info = testing::reply_value(reply);
  // meta.json has to be read here, because the harness is destroyed when this function returns.
  const auto meta =
      nlohmann::json::parse(testing::read_bytes(harness.state().paths().data_dir / "meta.json"));
  EXPECT_EQ(info["deviceId"], meta["deviceId"]);
  return info;
}

TEST(AppInfoTest, NamesTheFoldersAndOnlyInTrialModeTheTrialsOwn) {
  fs::path root;
  const auto real = app_info_on(nullptr, &root);
  EXPECT_EQ(keys_of(real), (std::vector<std::string>{"version", "dataDir", "backupDir", "logDir",
                                                     "portable", "deviceId"}));
  EXPECT_EQ(real["version"], kVersion);
  EXPECT_EQ(real["dataDir"], (root / "data").string());
  EXPECT_EQ(real["backupDir"], (root / "backups").string());
  EXPECT_EQ(real["logDir"], (root / "logs").string());
  EXPECT_EQ(real["portable"], false);

  const auto portable = app_info_on([](const fs::path& folder) {
    return storage::build_data_paths(folder, folder, true, false);
  });
  EXPECT_EQ(portable["portable"], true);

  fs::path base;
  const auto trial = app_info_on([&](const fs::path& folder) {
    // base is captured by reference, so the folder chosen inside the harness is known when the
    // expected paths are built.
    base = folder / "Mireudam-Trial";
    return storage::build_data_paths(base / "app", folder, false, true);
  });
  EXPECT_EQ(keys_of(trial),
            (std::vector<std::string>{"version", "dataDir", "backupDir", "logDir", "portable",
                                      "deviceId", "trial", "trialExports", "trialSamples"}));
  EXPECT_EQ(trial["trial"], true);
  // Both folders lie beside the app folder, directly under base, and not inside the data root.
  EXPECT_EQ(trial["trialExports"], (base / "내보낸 파일").string());
  EXPECT_EQ(trial["trialSamples"], (base / "나이스 양식 견본").string());

  const auto elsewhere = app_info_on([](const fs::path& folder) {
    // Differs from the layout above only in the name of the parent folder. Trial mode stays on,
    // but the two folder keys are left out, so they depend on that name and not on the flag alone.
    return storage::build_data_paths(folder / "Trial" / "app", folder, false, true);
  });
  EXPECT_EQ(elsewhere["trial"], true);
  EXPECT_FALSE(elsewhere.contains("trialExports"));
  EXPECT_FALSE(elsewhere.contains("trialSamples"));
}

}  // namespace
}  // namespace mireudam::commands
