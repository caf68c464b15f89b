// The mode-switch commands and the guarded export through the real dispatcher, in real and in
// trial mode, with a stand-in program as the restart target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "domain/settings_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "trial/restart.h"
#include "trial/stand_in_report.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;

// Every entry below `root` with its bytes ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // A map sorts by relative path, so two snapshots can be compared with == whatever order the
  // folder walk takes.
  std::map<std::string, std::string> entries;
  // A missing folder gives an empty map, the same as a folder with nothing in it.
  if (!fs::exists(root)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    // The slash keeps a folder apart from an empty file, whose value is an empty string.
    entries[name] = entry.is_directory() ? "/" : testing::read_bytes(entry.path());
  }
  return entries;
}

class TrialCommandsTest : public ::testing::Test {
 protected:
  fs::path local() const { return folders_.path() / "local"; }
  fs::path real_root() const { return local() / "Mireudam"; }
  fs::path base() const { return local() / "Mireudam-Trial"; }
  fs::path report() const { return folders_.path() / "report.txt"; }

  // A harness in real mode (its own folder is the program folder and the data root) or on the
  // trial root under local().
  std::unique_ptr<testing::CommandHarness> harness(bool trial) {
    testing::HarnessOptions options;
    if (trial) {
      // Puts the data root where the trial keeps it, under base(), and the program folder inside
      // the harness's own folder. In real mode the options keep their defaults.
      options.paths = [this](const fs::path& folder) {
        fs::create_directories(folder / "program");
        return storage::build_data_paths(base() / "app", folder / "program", false, true);
      };
    }
    auto made = std::make_unique<testing::CommandHarness>(std::move(options));
    ProcessControl& process = made->state().process();
    process.set_executable_source([]() -> Result<fs::path, platform::OsError> {
      return fs::path(MIREUDAM_FAKE_RESTART_TARGET);
    });
    process.set_exit_request([this](int code) { exits_.push_back(code); });
    return made;
  }

  std::string started_arguments() {
    const std::string text = wait_for_report(report());
    std::string arguments;
    std::size_t at = 0;
    // Joins the report's argument lines with a space after each: lines with arg --after and arg 42
    // give "--after 42 ". That is why the expected texts end in a space. An empty report gives an
    // empty string.
    while ((at = text.find("arg ", at)) != std::string::npos) {
      const std::size_t end = text.find('\n', at);
      arguments += text.substr(at + 4, end - at - 4) + " ";
      at = end;
    }
    return arguments;
  }

  // Must be declared before the two environment guards, whose values are built from its path.
  testing::TempDir folders_;
  testing::ScopedEnv local_env_{"LOCALAPPDATA", local().string()};
  testing::ScopedEnv out_{"MRD_FAKE_TARGET_OUT", report().string()};
  std::vector<int> exits_;
};

TEST_F(TrialCommandsTest, ASwitchFromTheWrongModeIsRefusedAndWritesNothing) {
  fs::create_directories(real_root() / "data");
  testing::write_bytes(real_root() / "data" / "settings.json", "{}");
  fs::create_directories(base());
  testing::write_bytes(base() / "carry.json", "earlier");
  const auto real_before = snapshot(real_root());
  {
    auto real = harness(false);
    EXPECT_EQ(testing::reply_sentence(real->invoke("main", "trial_reset")),
              "체험 모드에서만 처음으로 되돌릴 수 있어요.");
    EXPECT_EQ(testing::reply_sentence(real->invoke("main", "trial_leave")),
              "체험 모드가 아니에요.");
  }
  const auto base_before = snapshot(base());
  {
    auto trial = harness(true);
    // Taken after the harness is built, since setting up the trial store itself writes below
    // base().
    const auto trial_before = snapshot(base());
    EXPECT_EQ(testing::reply_sentence(trial->invoke("main", "trial_open")), "이미 체험 모드예요.");
    EXPECT_EQ(snapshot(base()), trial_before);
  }
  EXPECT_EQ(snapshot(real_root()), real_before);
  EXPECT_EQ(testing::read_bytes(base() / "carry.json"), "earlier");
  EXPECT_FALSE(fs::exists(report()));
  EXPECT_TRUE(exits_.empty());
}

TEST_F(TrialCommandsTest, OpeningCarriesTheRealSettingsAndRestartsInTrialMode) {
  auto real = harness(false);
  const storage::Settings settings = real->store().settings_snapshot();
  // Points the real data folder into the trial root, so that the two overlap. The refusal must
  // come before anything is created, hence the check that base() does not exist.
  testing::write_bytes(real->root() / "data_dir.txt", (base() / "app" / "data").string() + "\n");
  EXPECT_EQ(testing::reply_sentence(real->invoke("main", "trial_open")),
            "체험 폴더가 실제 자료 폴더와 겹쳐서 체험 모드를 열 수 없어요.");
  EXPECT_FALSE(fs::exists(base()));
  EXPECT_TRUE(exits_.empty());

  fs::remove(real->root() / "data_dir.txt");
  auto opened = real->invoke("main", "trial_open");
  ASSERT_TRUE(opened.ok()) << opened.json();
  EXPECT_EQ(opened.json(), "null");
  // The new process is given the id of this one after --after.
  EXPECT_EQ(started_arguments(), "--trial --after " + std::to_string(::getpid()) + " ");
  EXPECT_EQ(exits_, std::vector<int>{0});
  const auto carried = nlohmann::json::parse(testing::read_bytes(base() / "carry.json"));
  // The expected part goes through the same settings writer, so the comparison does not depend on
  // how the fields are spelled in JSON.
  nlohmann::json expected_ai = nlohmann::json::parse(storage::write_settings(settings))["ai"];
  EXPECT_EQ(carried["ai"], expected_ai);
}

TEST_F(TrialCommandsTest, ResettingCarriesTheTrialsOwnSettingsAndLeavingCarriesNothing) {
  auto trial = harness(true);
  storage::Settings changed = trial->store().settings_snapshot();
  storage::WorkbenchSettings workbench;
  // A recognisable model name shows that the carried file comes from the trial's own store.
  workbench.picks = {{storage::ProviderId::kCodexCli, {"trial-pick", std::nullopt, false}}};
  changed.workbench = workbench;
  ASSERT_TRUE(domain::save_settings(trial->store(), changed));

  auto reset = trial->invoke("main", "trial_reset");
  ASSERT_TRUE(reset.ok()) << reset.json();
  EXPECT_EQ(started_arguments(), "--trial-reset --after " + std::to_string(::getpid()) + " ");
  const auto carried = nlohmann::json::parse(testing::read_bytes(base() / "carry.json"));
  EXPECT_EQ(carried["workbench"]["picks"]["codex-cli"]["model"], "trial-pick");

  // Without this, wait_for_report would find the reset's report and return it at once, before the
  // second start has written its own.
  fs::remove(report());
  const std::string carry_before = testing::read_bytes(base() / "carry.json");
  const auto real_before = snapshot(real_root());
  auto left = trial->invoke("main", "trial_leave");
  ASSERT_TRUE(left.ok()) << left.json();
  EXPECT_EQ(left.json(), "null");
  EXPECT_EQ(started_arguments(), "--after " + std::to_string(::getpid()) + " ");
  // The list grows over the whole test: one exit request with code 0 for the reset and one for
  // leaving.
  EXPECT_EQ(exits_, (std::vector<int>{0, 0}));
  EXPECT_EQ(testing::read_bytes(base() / "carry.json"), carry_before);
  EXPECT_EQ(snapshot(real_root()), real_before);
}

TEST_F(TrialCommandsTest, ExportInTrialModeStaysOutOfTheRealRoot) {
  fs::create_directories(real_root() / "backups");
  fs::create_directory_symlink(real_root(), folders_.path() / "into-real");
  auto trial = harness(true);
  const std::string t = folders_.path().string();
  // Three other spellings of a path into the real root: different letter case, a detour through a
  // folder that does not exist yet, and a symbolic link. Comparing the paths as plain text would
  // miss all three.
  for (const std::string& destination :
       {t + "/LOCAL/mireudam/backups/x.zip", t + "/out/../local/Mireudam/x.zip",
        t + "/into-real/x.zip"}) {
    SCOPED_TRACE(destination);
    auto refused = trial->invoke("main", "export_zip", {{"input", {{"path", destination}}}});
    EXPECT_EQ(testing::reply_sentence(refused),
              "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.");
  }
  // The folder made at the start is still the sole entry, so no refused export left a file behind.
  EXPECT_EQ(snapshot(real_root()), (std::map<std::string, std::string>{{"backups", "/"}}));

  fs::create_directories(t + "/out");
  auto written = trial->invoke("main", "export_zip", {{"input", {{"path", t + "/out/x.zip"}}}});
  ASSERT_TRUE(written.ok()) << written.json();
  EXPECT_TRUE(fs::exists(t + "/out/x.zip"));
  // The trial's own data root is closed to exports too, but for another reason and with another
  // sentence.
  auto inside = trial->invoke("main", "export_zip",
                              {{"input", {{"path", (base() / "app" / "x.zip").string()}}}});
  EXPECT_EQ(testing::reply_sentence(inside),
            "내보낼 파일은 프로그램 자료 폴더 밖에 저장해 주세요.");

  // With all three variables unset the real root cannot be worked out. The export is then refused
  // even to the folder that was accepted a moment ago.
  testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  testing::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  auto unknown = trial->invoke("main", "export_zip", {{"input", {{"path", t + "/out/y.zip"}}}});
  EXPECT_EQ(testing::reply_sentence(unknown),
            "실제 자료 폴더를 알 수 없어 체험 모드에서는 파일을 쓰거나 가져올 수 없어요.");
  EXPECT_FALSE(fs::exists(t + "/out/y.zip"));
}

}  // namespace
}  // namespace mireudam::trial
