/*
 * Pins which model a chat call uses and what happens when the account cannot use the teacher's
 * pick. resolve_chat_model turns the settings into a ModelChoice, and plan_model_fallback lists
 * the candidates to try after it. Attempts share one SharedFallbackPlan: cursor 0 stands for the
 * pick itself and cursor n for candidate n - 1, and fallback_after_failure moves it on. Once a
 * replacement has served, save_chosen_model stores it or forgets the pick, and returns the notice
 * for the teacher. The last tests check that this write agrees with the settings file and with a
 * settings save at the same moment.
 */
#include "chat/internal/model_choice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log_capture.h"
#include "domain/settings_workers.h"
#include "storage/settings_file.h"
#include "support/command_harness.h"
#include "support/store_fixture.h"

namespace mireudam::chat {
namespace {

using storage::ModelEffort;
using storage::ModelPick;
using storage::ProviderId;
using storage::Settings;

// The order matters: the first entry of a family is the one its short alias is taken to mean, so
// Opus 4.5 has to stand before Opus 4.1 for the fallback cases below.
const std::vector<ai::ModelInfo> kClaudeModels = {
    {"claude-opus-4-5", "Opus 4.5", false, true, {}},
    {"claude-opus-4-1", "Opus 4.1", false, true, {}},
    {"claude-sonnet-4-5", "Sonnet 4.5", false, true, {}},
    {"claude-haiku-4-5", "Haiku 4.5", false, true, {}},
};

Settings with_workbench(ModelEffort preference, std::map<ProviderId, ModelPick> picks = {}) {
  Settings settings;
  settings.workbench = storage::WorkbenchSettings{};
  settings.workbench->model = preference;
  settings.workbench->picks = std::move(picks);
  return settings;
}

// The order matches the four columns of models in the tier table, which is read with the same
// index.
constexpr ModelNeed kNeeds[] = {ModelNeed::kChat, ModelNeed::kDraft, ModelNeed::kAgent,
                                ModelNeed::kPicture};

TEST(ModelChoiceTest, TierDefaultsOfClaudeCode) {
  struct Case {
    const char* name;
    std::optional<ModelEffort> preference;  // none: no workbench block
    std::array<const char*, 4> models;
  };
  // Picture calls stay on sonnet even with the fast preference, where the other three needs drop
  // to haiku.
  const Case kCases[] = {
      {"no workbench block counts as auto", std::nullopt, {"haiku", "sonnet", "sonnet", "sonnet"}},
      {"auto", ModelEffort::kAuto, {"haiku", "sonnet", "sonnet", "sonnet"}},
      {"fast", ModelEffort::kFast, {"haiku", "haiku", "haiku", "sonnet"}},
      {"deep", ModelEffort::kDeep, {"sonnet", "opus", "opus", "opus"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Default settings have no workbench block at all, which is a different input from a block set
    // to auto but must give the same models.
    const Settings settings = c.preference ? with_workbench(*c.preference) : Settings{};
    for (std::size_t i = 0; i < 4; ++i) {
      // The last field tells whether the model is the teacher's own pick; a tier default has false
      // there and carries no effort.
      EXPECT_EQ(resolve_chat_model(settings, ProviderId::kClaudeCli, kNeeds[i]),
                (ModelChoice{c.models[i], std::nullopt, false}));
    }
  }
}

TEST(ModelChoiceTest, TheTeachersPick) {
  // The preference is deep so that an ignored pick shows itself: the result is then opus, which
  // differs from the picked names used here.
  const auto claude = [](std::string model, std::optional<std::string> effort, bool images) {
    return with_workbench(ModelEffort::kDeep,
                          {{ProviderId::kClaudeCli, ModelPick{std::move(model), std::move(effort),
                                                              images}}});
  };
  // The spaces around the name are trimmed. With no effort in the pick, a draft call still gets
  // "medium", while a chat call gets none.
  const Settings spaced = claude(" claude-sonnet-4-5 ", std::nullopt, false);
  EXPECT_EQ(resolve_chat_model(spaced, ProviderId::kClaudeCli, ModelNeed::kDraft),
            (ModelChoice{"claude-sonnet-4-5", "medium", true}));
  EXPECT_EQ(resolve_chat_model(spaced, ProviderId::kClaudeCli, ModelNeed::kChat),
            (ModelChoice{"claude-sonnet-4-5", std::nullopt, true}));
  // A pick without pictures never serves a picture call.
  EXPECT_EQ(resolve_chat_model(spaced, ProviderId::kClaudeCli, ModelNeed::kPicture),
            (ModelChoice{"opus", std::nullopt, false}));

  struct Effort {
    std::optional<std::string> effort;
    std::optional<std::string> for_draft;
    std::optional<std::string> for_chat;
  };
  // Effort names must match exactly: "Medium" and " high" give the same results as a missing
  // effort, which is "medium" for a draft and none for a chat. The values "xhigh" and "max" pass
  // through for both.
  const Effort kEfforts[] = {{"Medium", "medium", std::nullopt},
                             {" high", "medium", std::nullopt},
                             {"xhigh", "xhigh", "xhigh"},
                             {"max", "max", "max"}};
  for (const Effort& e : kEfforts) {
    SCOPED_TRACE(e.effort.value_or("none"));
    // The pick must allow pictures here, or the picture call below would use the tier default and
    // its effort would say nothing about the pick.
    const Settings settings = claude("claude-opus-4-1", e.effort, true);
    // The for_draft column is checked with an agent call and for_chat with a picture call, so the
    // table also shows that these needs share their effort rules.
    EXPECT_EQ(resolve_chat_model(settings, ProviderId::kClaudeCli, ModelNeed::kAgent).effort,
              e.for_draft);
    EXPECT_EQ(resolve_chat_model(settings, ProviderId::kClaudeCli, ModelNeed::kPicture).effort,
              e.for_chat);
  }

  // A name that starts with a dash, is longer than 80 characters, has a space inside, is not ASCII
  // or is blank counts as no pick. Its effort "high" is dropped with it, so the result is the
  // plain tier default.
  for (const std::string& bad : {std::string("-x"), std::string(81, 'a'), std::string("claude sonnet"),
                                std::string("클로드"), std::string(""), std::string("   ")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(resolve_chat_model(claude(bad, "high", true), ProviderId::kClaudeCli,
                                 ModelNeed::kDraft),
              (ModelChoice{"opus", std::nullopt, false}));
  }
  // Exactly 80 characters are still accepted, the other side of the 81 in the list above.
  EXPECT_TRUE(picked_model(claude(std::string(80, 'a'), std::nullopt, false), ProviderId::kClaudeCli));
}

TEST(ModelChoiceTest, OtherProvidersUseTheirModelEntry) {
  // The workbench pick for this provider is there to be ignored: the model comes from
  // settings.ai.models. A missing or blank entry gives an empty choice without a model, and a
  // filled one is trimmed but not marked as picked.
  Settings settings = with_workbench(
      ModelEffort::kAuto, {{ProviderId::kOpenaiCompat, ModelPick{"picked", "high", true}}});
  EXPECT_EQ(resolve_chat_model(settings, ProviderId::kOpenaiCompat, ModelNeed::kDraft),
            ModelChoice{});
  settings.ai.models[ProviderId::kOpenaiCompat] = " ";
  EXPECT_EQ(resolve_chat_model(settings, ProviderId::kOpenaiCompat, ModelNeed::kDraft),
            ModelChoice{});
  settings.ai.models[ProviderId::kOpenaiCompat] = " openai/gpt-4o ";
  EXPECT_EQ(resolve_chat_model(settings, ProviderId::kOpenaiCompat, ModelNeed::kChat),
            (ModelChoice{"openai/gpt-4o", std::nullopt, false}));
  EXPECT_EQ(resolve_chat_model(settings, ProviderId::kCodexCli, ModelNeed::kAgent), ModelChoice{});
}

TEST(ModelChoiceTest, FamiliesAndDisplayNames) {
  struct Family {
    const char* model;
    std::optional<std::string_view> family;
  };
  // The family must be a whole part between dashes in a name that starts with claude, so
  // "claude-opus4" and a bare "opus" have none. It may stand at any place, and opus wins over
  // sonnet even when it comes later.
  const Family kFamilies[] = {{"Claude-Opus-4-1 ", "opus"},
                              {"claude-3-5-haiku-20241022", "haiku"},
                              {"claude-sonnet-opus", "opus"},
                              {"claude-fable-1", "fable"},
                              {"claude-opus4", std::nullopt},
                              {"opus", std::nullopt},
                              {"gpt-5", std::nullopt}};
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.model);
    EXPECT_EQ(claude_family_of(f.model), f.family);
  }
  struct Display {
    const char* model;
    const char* name;
  };
  // Listed ids are compared without regard to case but with their spaces, while aliases are
  // trimmed but must be in lower case. So "fable " becomes "Fable", whereas "OPUS" and "
  // claude-opus-4-5" match nothing and come back merely trimmed.
  const Display kNames[] = {{"CLAUDE-OPUS-4-1", "Opus 4.1"}, {"sonnet", "Sonnet"},
                            {"fable ", "Fable"},            {"OPUS", "OPUS"},
                            {" claude-opus-4-5", "claude-opus-4-5"}};
  for (const Display& d : kNames) {
    SCOPED_TRACE(d.model);
    EXPECT_EQ(model_display_name(kClaudeModels, d.model), d.name);
  }
}

TEST(ModelChoiceTest, FallbackPlans) {
  using C = FallbackCandidate;
  struct Case {
    const char* name;
    ProviderId provider;
    std::optional<std::string> requested;
    std::optional<std::string> tier;
    std::vector<C> candidates;
  };
  // The flag is true on the automatic default, which ends each list. The family alias goes before
  // it unless it would repeat something: it is left out when the request is already the family's
  // first listed entry, and merged with the default when both are opus. A name of no family goes
  // straight to the default.
  const Case kCases[] = {
      {"an older opus, tier sonnet", ProviderId::kClaudeCli, "claude-opus-4-1", "sonnet",
       {{"opus", false}, {"sonnet", true}}},
      {"an older opus, tier opus", ProviderId::kClaudeCli, "claude-opus-4-1", "opus",
       {{"opus", true}}},
      {"the family's first entry itself", ProviderId::kClaudeCli, "CLAUDE-OPUS-4-5", "sonnet",
       {{"sonnet", true}}},
      {"a family without a listed entry", ProviderId::kClaudeCli, "claude-fable-2", "sonnet",
       {{"fable", false}, {"sonnet", true}}},
      {"a pick of no family", ProviderId::kClaudeCli, "my-model", "sonnet", {{"sonnet", true}}},
      {"codex", ProviderId::kCodexCli, "gpt-5-codex", std::nullopt, {{std::nullopt, true}}},
      {"openai-compat", ProviderId::kOpenaiCompat, "a/b", "a/b", {{"a/b", true}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ModelFallbackPlan plan = plan_model_fallback(c.provider, c.requested, kClaudeModels, c.tier);
    EXPECT_EQ(plan.candidates, c.candidates);
    EXPECT_EQ(plan.cursor, 0u);
    // The model list is kept in the plan for Claude alone, although each case passes it in.
    EXPECT_EQ(plan.models.size(), c.provider == ProviderId::kClaudeCli ? 4u : 0u);
  }
  // "claude-sonnet-4" is not the first sonnet entry, but its alias is the tier default itself.
  EXPECT_EQ(plan_model_fallback(ProviderId::kClaudeCli, "claude-sonnet-4", kClaudeModels, "sonnet")
                .candidates,
            (std::vector<C>{{"sonnet", true}}));
}

// The message counts, not just the code: the walk below shows that the same code with one extra
// space in the message does not start a fallback.
const ai::AiError kUnavailable =
    ai::plain_ai_error(ai::AiErrorCode::kProcessFailed, std::string(ai::kModelUnavailableMessage));

TEST(ModelChoiceTest, WalkingThePlan) {
  const ModelChoice choice{"claude-opus-4-1", "high", true};
  SharedFallbackPlan shared;
  shared.plan = plan_model_fallback(ProviderId::kClaudeCli, choice.model, kClaudeModels, "sonnet");

  // At cursor 0 the attempt is the teacher's choice, with its own effort.
  EXPECT_EQ(fallback_attempt(shared, choice), (ModelAttempt{"claude-opus-4-1", "high"}));
  // Other failures, and a model the teacher did not pick, never fall back.
  const ai::AiError spaced =
      ai::plain_ai_error(ai::AiErrorCode::kProcessFailed, std::string(ai::kModelUnavailableMessage) + " ");
  const ai::AiError network = ai::plain_ai_error(ai::AiErrorCode::kNetwork, "연결 안 됨");
  // The last argument is the model that the failed attempt used. These three failures must also
  // leave the cursor alone, which is checked after them.
  EXPECT_EQ(fallback_after_failure(shared, choice, spaced, choice.model), FallbackStep::kNotFallback);
  EXPECT_EQ(fallback_after_failure(shared, choice, network, choice.model), FallbackStep::kNotFallback);
  EXPECT_EQ(fallback_after_failure(shared, ModelChoice{"haiku", std::nullopt, false}, kUnavailable,
                                   "haiku"),
            FallbackStep::kNotFallback);
  EXPECT_EQ(shared.plan.cursor, 0u);

  // Eight attempts failing together with the picked model move the cursor once.
  std::vector<FallbackStep> steps(8);
  {
    // The inner block joins the threads when the vector is destroyed, so the steps are complete
    // before they are counted.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // The index is captured by value because the loop changes it while threads start; each
      // thread then writes its own element.
      threads.emplace_back([&, i] {
        steps[i] = fallback_after_failure(shared, choice, kUnavailable, choice.model);
      });
    }
  }
  // The first failure to be handled finds the cursor on the picked model and moves it to opus. The
  // other seven report a model that is no longer current, so they repeat with opus instead of
  // skipping past it.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), FallbackStep::kMovedOn), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), FallbackStep::kRepeat), 7);
  EXPECT_EQ(fallback_attempt(shared, choice), (ModelAttempt{"opus", "high"}));
  // A late failure of the picked model repeats opus without moving on.
  EXPECT_EQ(fallback_after_failure(shared, choice, kUnavailable, choice.model), FallbackStep::kRepeat);
  EXPECT_EQ(shared.plan.cursor, 1u);

  EXPECT_EQ(fallback_after_failure(shared, choice, kUnavailable, "opus"), FallbackStep::kMovedOn);
  // The family alias kept the effort "high", but the tier default runs without one, since the
  // effort belonged to the teacher's pick. With no candidate after sonnet, its failure exhausts
  // the plan.
  EXPECT_EQ(fallback_attempt(shared, choice), (ModelAttempt{"sonnet", std::nullopt}));
  EXPECT_EQ(fallback_after_failure(shared, choice, kUnavailable, "sonnet"), FallbackStep::kExhausted);

  // Codex retries without model and without effort.
  const ModelChoice codex{"gpt-5-codex", "high", true};
  SharedFallbackPlan codex_plan;
  // The single candidate has no model name, so the next attempt is entirely empty and leaves both
  // values unset.
  codex_plan.plan = plan_model_fallback(ProviderId::kCodexCli, codex.model, {}, std::nullopt);
  EXPECT_EQ(fallback_after_failure(codex_plan, codex, kUnavailable, codex.model),
            FallbackStep::kMovedOn);
  EXPECT_EQ(fallback_attempt(codex_plan, codex), ModelAttempt{});
}

TEST(ModelChoiceTest, TheModelToSave) {
  ModelFallbackPlan plan =
      plan_model_fallback(ProviderId::kClaudeCli, "claude-opus-4-1", kClaudeModels, "sonnet");
  EXPECT_EQ(fallback_model_to_save(plan, "claude-opus-4-5-20251101"), std::nullopt);  // no fallback yet
  // On the family alias, the model that really answered is matched to a listed id: a date or a
  // bracketed suffix is ignored, as is case. "claude-opus-4-50" must not match "claude-opus-4-5".
  // Without a match the alias itself is saved.
  plan.cursor = 1;
  EXPECT_EQ(fallback_model_to_save(plan, "claude-opus-4-5-20251101"), "claude-opus-4-5");
  EXPECT_EQ(fallback_model_to_save(plan, "Claude-Opus-4-5[1m]"), "claude-opus-4-5");
  EXPECT_EQ(fallback_model_to_save(plan, std::nullopt), "opus");
  EXPECT_EQ(fallback_model_to_save(plan, "gpt-4"), "opus");
  EXPECT_EQ(fallback_model_to_save(plan, "claude-opus-4-50"), "opus");
  // Now two listed ids are prefixes of the reported name, and the more specific one must still be
  // chosen.
  plan.models.push_back({"claude-opus-4", "Opus 4", false, true, {}});
  EXPECT_EQ(fallback_model_to_save(plan, "claude-opus-4-5-20251101"), "claude-opus-4-5");
  // Cursor 2 is the tier default. Nothing is to be saved there, which save_chosen_model turns into
  // forgetting the pick.
  plan.cursor = 2;
  EXPECT_EQ(fallback_model_to_save(plan, "claude-sonnet-4-5"), std::nullopt);
}

// Starts each test with a pick for Claude and one for Codex, stored alike on disk and in memory.
// Tests set the plan through plan_at, call save_chosen_model, then look at the notice, the
// snapshot and the raw bytes of the file.
class SaveChosenModelTest : public storage::test::StoreFixture {
 protected:
  void SetUp() override {
    store_ = load();
    storage::Settings settings = store_->settings_snapshot();
    settings.workbench = storage::WorkbenchSettings{};
    settings.workbench->picks[ProviderId::kClaudeCli] = {"claude-opus-4-1", "high", true};
    settings.workbench->picks[ProviderId::kCodexCli] = {"gpt-5-codex", std::nullopt, false};
    // The file and the settings in memory are changed under one write access, with the file first,
    // so a failed write ends the setup before memory differs from disk.
    auto locked = store_->write();
    ASSERT_TRUE(storage::write_settings_file(locked->context().writer,
                                             data_dir() / "settings.json", settings));
    locked->settings = settings;
  }

  std::string settings_bytes() const { return read_file("settings.json"); }

  // Builds a new plan in shared_ and puts the cursor where a walk would have left it. The returned
  // reference is to that one member, so the next call replaces its contents.
  SharedFallbackPlan& plan_at(ProviderId provider, std::string requested, std::size_t cursor) {
    shared_.plan = plan_model_fallback(provider, requested,
                                       provider == ProviderId::kClaudeCli ? kClaudeModels
                                                                          : std::vector<ai::ModelInfo>{},
                                       provider == ProviderId::kClaudeCli
                                           ? std::optional<std::string>("sonnet")
                                           : std::nullopt);
    shared_.plan.cursor = cursor;
    return shared_;
  }

  std::optional<ModelPick> pick(ProviderId provider) const {
    // The copy must stay alive while the iterator is used. The workbench has to exist, because it
    // is dereferenced without a check.
    const auto settings = store_->settings_snapshot();
    const auto found = settings.workbench->picks.find(provider);
    if (found == settings.workbench->picks.end()) return std::nullopt;
    return found->second;
  }

  std::unique_ptr<storage::RecordStore> store_;
  SharedFallbackPlan shared_;
};

TEST_F(SaveChosenModelTest, TheReplacementIsSavedAndNamed) {
  const std::string before = store_->settings_snapshot().updated_at;
  // The clock is moved by hand; without this step the new updated_at could equal the old one and
  // the comparison below would fail.
  clock_.advance(std::chrono::seconds(5));
  const deid::AiWarning notice = save_chosen_model(plan_at(ProviderId::kClaudeCli, "claude-opus-4-1", 1),
                                                   *store_, "claude-opus-4-5-20251101");
  EXPECT_EQ(notice, (deid::AiWarning{deid::AiWarningCode::kModelUnavailable,
                                     "이 계정에서는 Opus 4.1을 쓸 수 없어 Opus 4.5로 썼어요."}));
  EXPECT_EQ(pick(ProviderId::kClaudeCli), (ModelPick{"claude-opus-4-5", "high", true}));
  EXPECT_GT(store_->settings_snapshot().updated_at, before);
  // The closing quote belongs to the search: it shows that the id was stored without the date
  // suffix.
  EXPECT_NE(settings_bytes().find("claude-opus-4-5\""), std::string::npos);

  // Already equal: nothing written, the notice all the same.
  const std::string bytes = settings_bytes();
  EXPECT_EQ(save_chosen_model(plan_at(ProviderId::kClaudeCli, "claude-opus-4-1", 1), *store_,
                              "claude-opus-4-5")
                .message,
            "이 계정에서는 Opus 4.1을 쓸 수 없어 Opus 4.5로 썼어요.");
  EXPECT_EQ(settings_bytes(), bytes);

  // On the last candidate the pick is forgotten.
  EXPECT_EQ(save_chosen_model(plan_at(ProviderId::kClaudeCli, "claude-opus-4-1", 2), *store_,
                              "claude-sonnet-4-5")
                .message,
            "이 계정에서는 Opus 4.1을 쓸 수 없어 자동으로 바꿨어요.");
  EXPECT_FALSE(pick(ProviderId::kClaudeCli));
  // The name is trimmed both for the notice and for finding the pick. The particle follows the
  // sound of the name, 를 after codex but 을 after 4.1.
  EXPECT_EQ(save_chosen_model(plan_at(ProviderId::kCodexCli, " gpt-5-codex ", 1), *store_,
                              std::nullopt)
                .message,
            "이 계정에서는 gpt-5-codex를 쓸 수 없어 자동으로 바꿨어요.");
  EXPECT_FALSE(pick(ProviderId::kCodexCli));
  // Forgetting both picks empties the map but leaves the workbench block in place.
  EXPECT_TRUE(store_->settings_snapshot().workbench);
}

TEST_F(SaveChosenModelTest, WithoutAWorkbenchNothingIsWritten) {
  {
    // The workbench is removed in memory alone, so the file still holds one and an unwanted write
    // would change its bytes. The block gives up write access before save_chosen_model is called.
    auto locked = store_->write();
    locked->settings.workbench.reset();
  }
  const std::string bytes = settings_bytes();
  EXPECT_EQ(save_chosen_model(plan_at(ProviderId::kClaudeCli, "claude-opus-4-1", 2), *store_,
                              std::nullopt)
                .code,
            deid::AiWarningCode::kModelUnavailable);
  EXPECT_EQ(settings_bytes(), bytes);
}

TEST_F(SaveChosenModelTest, AFailedWriteIsLoggedAndLeavesTheSettings) {
  const storage::Settings before = store_->settings_snapshot();
  log::ScopedCapture capture;
  // The write fails as if the disk were full. The teacher still gets the normal notice, while the
  // settings in memory keep the old pick, as they must when the file could not be changed.
  files_.inject_failure(platform::FaultInjectingFileSystem::Operation::kWrite, ENOSPC);
  const deid::AiWarning notice = save_chosen_model(
      plan_at(ProviderId::kClaudeCli, "claude-opus-4-1", 1), *store_, "claude-opus-4-5");
  files_.clear();
  EXPECT_EQ(notice.message, "이 계정에서는 Opus 4.1을 쓸 수 없어 Opus 4.5로 썼어요.");
  EXPECT_EQ(store_->settings_snapshot(), before);
  EXPECT_TRUE(capture.contains("고른 모델을 바꾸지 못했습니다: 저장하지 못했습니다("));
}

// The teacher's settings save and a chat call's saved replacement at the same moment: the
// teacher's change is never overwritten by the replacement's copy of older settings.
TEST(SaveChosenModelRaceTest, ATeachersSaveAtTheSameMomentSurvives) {
  testing::CommandHarness harness;
  storage::RecordStore& store = harness.store();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    storage::Settings settings = store.settings_snapshot();
    settings.workbench = storage::WorkbenchSettings{};
    settings.workbench->picks[ProviderId::kClaudeCli] = {"claude-opus-4-1", "high", true};
    ASSERT_TRUE(domain::save_settings(store, settings));
    // The new settings are copied before either thread starts, so they still hold the old pick.
    // Which pick survives depends on the order of the two saves and is not checked.
    nlohmann::json next = nlohmann::json::parse(storage::write_settings(store.settings_snapshot()));
    // The name differs in each round, so a value left over from the round before cannot pass the
    // checks.
    const std::string teacher = "교사" + std::to_string(round);
    next["profile"]["teacherName"] = teacher;

    SharedFallbackPlan shared;
    shared.plan = plan_model_fallback(ProviderId::kClaudeCli, "claude-opus-4-1", kClaudeModels,
                                      "sonnet");
    shared.plan.cursor = 1;
    // Written by one thread and read after the block below has joined both.
    std::optional<dispatch::CommandReply> reply;
    {
      std::jthread teacher_save([&] { reply = harness.invoke("main", "settings_set", {{"next", next}}); });
      std::jthread chosen([&] { (void)save_chosen_model(shared, store, "claude-opus-4-5"); });
    }
    ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->json() : "");
    EXPECT_EQ(store.settings_snapshot().profile.teacher_name, teacher);
    // The file is read back as well, since the right name in memory would not show that the last
    // write to disk carried it too.
    std::ifstream in(harness.state().paths().data_dir / "settings.json", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto on_disk = storage::read_settings(bytes.str());
    ASSERT_TRUE(on_disk) << bytes.str();
    EXPECT_EQ(on_disk->profile.teacher_name, teacher);
  }
}

}  // namespace
}  // namespace mireudam::chat
