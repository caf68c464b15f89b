// The carry file: its bytes, its silent reading and the merge into the trial's settings.
#include "trial/carry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/log_capture.h"
#include "domain/settings_workers.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;
using storage::ProviderId;

// The settings on the giving side. Two values are set so that the tests can see them not arrive:
// the scrub term, which is left out of the carry, and guided = false, which the trial turns to
// true.
storage::Settings source_settings() {
  storage::Settings settings;
  settings.schema_version = storage::kSettingsSchemaVersion;
  settings.device_id = "dev-1";
  settings.profile = {"김담임", "미르고등학교", 2026, 1};
  settings.ai.scope = storage::AiScope::kPolishOnly;
  settings.ai.default_provider = ProviderId::kOpenaiCompat;
  settings.ai.clipboard_site = "claude";
  settings.ai.timeout_sec = 300;
  settings.ai.extra_scrub_terms = {"가나"};
  settings.ai.models = {{ProviderId::kOpenaiCompat, "gpt-x"}};
  settings.ai.openai_compat_base_url = "https://example.test/v1";
  storage::WorkbenchSettings workbench;
  workbench.model = storage::ModelEffort::kDeep;
  workbench.lowfx = true;
  workbench.guided = false;
  workbench.close_to_tray = false;
  workbench.memo_shortcut = "Ctrl+Shift+K";
  workbench.tray_hinted = true;
  workbench.picks = {{ProviderId::kClaudeCli, {"opus", "high", true}},
                     {ProviderId::kCodexCli, {"codex", std::nullopt, false}}};
  workbench.zoom = 125;
  workbench.auto_update = false;
  settings.workbench = workbench;
  settings.updated_at = "2026-03-01T00:00:00.000Z";
  return settings;
}

TEST(CarryFileTest, IsWrittenInTheSettingsFormsAndReadsBack) {
  testing::TempDir dir;
  const fs::path base = dir.path() / "local" / "Mireudam-Trial";
  // Nothing here creates the two folders below the temporary one, so the write has to make them
  // itself.
  ASSERT_TRUE(write_carry_file(base, source_settings()));
  // Compared byte for byte with the stored fixture, so a change to member order, spacing or number
  // form needs a new fixture too.
  EXPECT_EQ(testing::read_bytes(base / "carry.json"),
            testing::read_bytes(fs::path(MIREUDAM_FIXTURES) / "trial" / "carry.json"));
  // Folder and file are open to their owner alone, 0700 and 0600.
  EXPECT_EQ(fs::status(base).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(base / "carry.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_carry_file(base), carry_of(source_settings()));
  // The source has a scrub term, yet none is read back: carry_of drops the list, which is also why
  // the equality above can hold.
  EXPECT_TRUE(read_carry_file(base).ai->extra_scrub_terms.empty());

  storage::Settings without = source_settings();
  without.workbench.reset();
  // Writes over the first file. A missing workbench must leave the member out altogether, and the
  // closing brace must be the last byte, with no line break after it.
  ASSERT_TRUE(write_carry_file(base, without));
  const std::string text = testing::read_bytes(base / "carry.json");
  EXPECT_EQ(text.find("workbench"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  const Carry read = read_carry_file(base);
  EXPECT_TRUE(read.ai);
  EXPECT_FALSE(read.workbench);
}

TEST(CarryFileTest, AnythingUnusableCarriesNothingAndSaysNothing) {
  testing::TempDir dir;
  // Despite its name this is the text of a whole carry file, with both members; the two objects
  // cut out of it below are used to build the odd cases.
  const std::string ai = carry_file_text(carry_of(source_settings()));
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(ai);
  const std::string ai_object = parsed["ai"].dump();
  const std::string workbench_object = parsed["workbench"].dump();
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    bool ai;
    bool workbench;
  };
  // A fault in the form spoils the whole file: a repeated ai is refused even though both copies
  // are equal, and so is anything but white space after the closing brace. A null ai only counts
  // as absent and an unknown member is passed over, so the workbench beside them is still read.
  const Case cases[] = {
      {"missing", std::nullopt, false, false},
      {"invalid", "{\"ai\": ", false, false},
      {"ai twice", "{\"ai\": " + ai_object + ", \"ai\": " + ai_object + "}", false, false},
      {"text after", ai + "x", false, false},
      {"ai a number", "{\"ai\": 5}", false, false},
      {"a second value", ai + " {}", false, false},
      {"null ai, a workbench, an unknown member",
       "{\"ai\": null, \"workbench\": " + workbench_object + ", \"other\": [1, {\"a\": 2}]}", false,
       true},
      {"white space after", ai + " \r\n\t ", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = dir.path() / c.name;
    // The folder exists in the missing case too, so that case tests an absent file and not an
    // absent folder.
    fs::create_directories(base);
    if (c.text) testing::write_bytes(base / "carry.json", *c.text);
    // Starts before the read, so a line logged while reading would be caught; the check at the end
    // of the loop wants none, even for broken files.
    log::ScopedCapture capture;
    const Carry carry = read_carry_file(base);
    EXPECT_EQ(carry.ai.has_value(), c.ai);
    EXPECT_EQ(carry.workbench.has_value(), c.workbench);
    if (c.workbench) {
      EXPECT_EQ(carry.workbench, source_settings().workbench);
    }
    EXPECT_TRUE(capture.lines().empty());
  }
}

class ApplyCarryTest : public ::testing::Test {
 protected:
  // The settings as the store holds them, while settings_file gives the bytes on disk. The tests
  // look at both, since a change could reach one and not the other.
  storage::Settings live() { return harness_.store().settings_snapshot(); }
  std::string settings_file() {
    return testing::read_bytes(harness_.state().paths().data_dir / "settings.json");
  }

  testing::CommandHarness harness_;
};

TEST_F(ApplyCarryTest, TheTrialKeepsItsScrubTermsAndIsGuided) {
  // The trial gets a scrub term of its own first, so that keeping it can be told from taking the
  // carried list, which is empty.
  storage::Settings own = live();
  own.ai.extra_scrub_terms = {"체험동"};
  ASSERT_TRUE(domain::save_settings(harness_.store(), own));
  const Carry carry = carry_of(source_settings());

  apply_carried_settings(harness_.store(), carry);
  const storage::Settings first = live();
  EXPECT_EQ(first.ai.extra_scrub_terms, std::vector<std::string>{"체험동"});
  EXPECT_EQ(first.ai.models, source_settings().ai.models);
  EXPECT_EQ(first.ai.timeout_sec, 300u);
  ASSERT_TRUE(first.workbench);
  EXPECT_TRUE(first.workbench->guided);
  // Apart from guided, the whole workbench must come over, so the source's block with that one
  // flag changed is the expected value.
  storage::WorkbenchSettings expected = *source_settings().workbench;
  expected.guided = true;
  EXPECT_EQ(*first.workbench, expected);
  // The carry has only the ai and workbench blocks, so the profile stays the trial's own.
  EXPECT_EQ(first.profile, own.profile);

  // Applying the same carry again must leave no trace: the file keeps its bytes and updated_at
  // does not move.
  const std::string bytes = settings_file();
  apply_carried_settings(harness_.store(), carry);
  EXPECT_EQ(settings_file(), bytes);
  EXPECT_EQ(live().updated_at, first.updated_at);
  EXPECT_EQ(live().ai.extra_scrub_terms, std::vector<std::string>{"체험동"});
}

TEST_F(ApplyCarryTest, ARefusedSaveIsAWarningAndChangesNothing) {
  const storage::Settings before = live();
  const std::string bytes = settings_file();
  Carry carry = carry_of(source_settings());
  // Five seconds is below the 10 to 600 that the settings check accepts, so the merged settings
  // are refused on saving.
  carry.ai->timeout_sec = 5;
  log::ScopedCapture capture;
  apply_carried_settings(harness_.store(), carry);
  EXPECT_TRUE(
      capture.contains("넘겨받은 AI 설정을 체험 모드에 넣지 못했습니다: AI 응답 대기 시간은 "
                       "10~600초 사이로 정해 주세요."));
  // The refusal covers the whole carry: the workbench, which has no fault, is not taken over
  // either, in the store or on disk.
  EXPECT_EQ(live(), before);
  EXPECT_EQ(settings_file(), bytes);
}

TEST(MergeCarryTest, AFreshSeedTakesTheCarriedScrubTermsAndAnAbsentBlockChangesNothing) {
  storage::Settings trial = source_settings();
  trial.ai.extra_scrub_terms = {"체험동"};
  // An ai block without a workbench. Its timeout of 60 differs from the trial's 300, which shows
  // below that the carried block was really used.
  Carry only_ai{carry_of(source_settings()).ai, std::nullopt};
  only_ai.ai->timeout_sec = 60;
  const storage::Settings seeded = merge_carry(trial, only_ai, ScrubTerms::kTakeCarried);
  // With kTakeCarried the trial's own term gives way to the carried list, which is empty because
  // carry_of leaves the terms out.
  EXPECT_TRUE(seeded.ai.extra_scrub_terms.empty());
  EXPECT_EQ(seeded.ai.timeout_sec, 60u);
  EXPECT_EQ(seeded.workbench, trial.workbench);
  // With neither block there is nothing to merge, and the result equals the trial's settings in
  // full, its scrub term included.
  EXPECT_EQ(merge_carry(trial, Carry{}, ScrubTerms::kKeepTrials), trial);
}

}  // namespace
}  // namespace mireudam::trial
