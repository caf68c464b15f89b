/*
 * Builds the AI runtime from a fixture's fake services and checks what it reads, makes, caches and
 * stores. The fixture's services() supplies makers that note each context they are given, build()
 * hands them to build_ai_runtime, and a test then looks at the notes or at the call counts of the
 * fakes. Gathered statuses are completed and cached on their way to the caller. Usage found in
 * them is kept in the usage store and in ai-usage.json, and fills later statuses that lack it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/clipboard_bridge.h"
#include "providers/http/http_provider.h"
#include "providers/internal/provider_status_merge.h"
#include "providers/program_services.h"
#include "support/store_fixture.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

// A provider whose status answers as the test says: after a delay, with usage, or by throwing.
class FakeProvider final : public Provider {
 public:
  using Answer = std::function<ProviderStatus(ProviderStatus)>;
  FakeProvider(ProviderId id, std::string name, Answer answer)
      : id_(id), name_(std::move(name)), answer_(std::move(answer)) {}

  ProviderId id() const override { return id_; }
  ProviderMode mode() const override { return ProviderMode::kSync; }
  // The counter goes up first, so a call whose answer throws is counted too. checked_at carries
  // the refresh flag as text, which lets a test tell from a cached status which kind of request
  // produced it.
  ProviderStatus status(bool refresh) const override {
    ++asked;
    ProviderStatus status;
    status.id = id_;
    status.name = name_;
    status.checked_at = refresh ? "fresh" : "plain";
    return answer_ ? answer_(std::move(status)) : status;
  }
  const SyncRun* as_sync() const override { return nullptr; }
  const Roundtrip* as_roundtrip() const override { return nullptr; }

  // Mutable because status() is const, atomic so that calls from several threads are counted
  // right.
  mutable std::atomic<int> asked{0};

 private:
  ProviderId id_;
  std::string name_;
  Answer answer_;
};

class AiRuntimeTest : public storage::test::StoreFixture {
 protected:
  AiRuntimeTest() {
    paths_.ai_work_dir = paths_.root / "ai-work";
    std::filesystem::create_directories(paths_.ai_work_dir);
    // create_directories leaves the mode to the umask, so it is replaced with owner-only here:
    // clearing a work folder that other accounts can open is refused, and its run folders would
    // stay.
    std::filesystem::permissions(paths_.ai_work_dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    records_ = std::shared_ptr<const storage::RecordStoreRead>(load());
  }

  // Services whose makers hand out fakes; `answers` by provider, none: a plain status.
  AiRuntimeServices services() {
    // These are pointers to fixture members, and the makers capture the fixture as well, so a
    // runtime built from them must not outlive the test.
    AiRuntimeServices s;
    s.secrets = &secrets_;
    s.clipboard = &clipboard_;
    s.clock = &clock_;
    s.files = &files_;
    s.sleeper = &sleeper_;
    auto make = [this](const std::string& name, const ProviderContext& context) {
      // Held for the whole call, so that entries with the same index in contexts_ and overrides_
      // come from the same maker call.
      std::lock_guard lock(mu_);
      ++made_;
      contexts_.push_back(context.key_source);
      overrides_.push_back(context.override_active);
      // For a provider without an answer, operator[] inserts an empty function, and the fake then
      // returns its plain status. The function is copied into the fake, so answers_ must be filled
      // before build().
      auto p = std::make_unique<FakeProvider>(context.id, name, answers_[context.id]);
      // The caller owns the fake; this pointer is good only as long as the provider lives. Another
      // build with these makers replaces it.
      fakes_[context.id] = p.get();
      return p;
    };
    s.factory.clipboard = [make](const ClipboardManifest& m, const ProviderContext& c)
        -> std::unique_ptr<Provider> { return make(m.name, c); };
    s.factory.cli = [make](const CliManifest& m, const ProviderContext& c)
        -> std::unique_ptr<Provider> { return make(m.name, c); };
    s.factory.http = [make](const HttpManifest& m, const ProviderContext& c)
        -> std::unique_ptr<Provider> { return make(m.name, c); };
    // Leaves a mark in image_note, by which a test sees that gathering ran this step on a status.
    s.complete_status = [](const AiRuntime&, ProviderStatus status) {
      status.image_note = "completed";
      return status;
    };
    return s;
  }

  std::shared_ptr<AiRuntime> build() {
    // services() is called anew for each build. A failure is recorded with its message and gives
    // null, so callers assert on the result before they use it.
    auto built = build_ai_runtime(paths_, records_, services());
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return built ? *built : nullptr;
  }

  std::filesystem::path override_file() const {
    return paths_.data_dir / "overrides" / "providers.json";
  }

  std::shared_ptr<const storage::RecordStoreRead> records_;
  platform::MemorySecretStore secrets_;
  platform::MemoryClipboard clipboard_;
  std::map<ProviderId, FakeProvider::Answer> answers_;
  std::mutex mu_;
  int made_ = 0;                             // guarded by mu_
  std::vector<KeySource> contexts_;          // guarded by mu_
  std::vector<bool> overrides_;              // guarded by mu_
  std::map<ProviderId, FakeProvider*> fakes_;  // guarded by mu_
};

// Returns a copy, since tests change or cut the text. The embedded text must be present, as the
// optional is not checked.
std::string builtin_text() { return std::string(*embedded_providers_json()); }

// Each row loads the manifest and checks three things together: the name read, the source reported
// and the warning logged. A rejected file means the built-in settings; in no row does it make the
// load itself fail.
TEST_F(AiRuntimeTest, ManifestChoiceTable) {
  const std::string good = builtin_text();
  std::string renamed = good;
  // size() counts bytes, so the Korean name is replaced whole. If the built-in name changes,
  // find() gives npos and replace() throws std::out_of_range.
  renamed.replace(renamed.find("Gemini API (무료 키)"), std::string("Gemini API (무료 키)").size(),
                  "Gemini (학교 키)");
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no override file
    bool used;
    std::string log;  // the warning expected, empty: no log line
  };
  // In the syntax error row the x stands on the third line after four spaces, which is the
  // reported row 3, column 5. The two rows after it give only the start of the warning, since
  // contains() looks for a fragment. Bytes that are not UTF-8 lead to the built-in settings
  // without a warning that names the file.
  const std::vector<Case> cases = {
      {"no override", std::nullopt, false, ""},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + renamed, true,
       "사용자 수정 설정 사용: data/overrides/providers.json"},
      {"syntax error", "{\n\"schemaVersion\": 1,\n    x\n}", false,
       "data/overrides/providers.json을 읽지 못해 내장 설정을 씁니다: JSON 문법 오류(3행 5열)"},
      {"wrong type", R"({"schemaVersion": "1"})", false, "JSON 형식 오류(1행"},
      {"cut short", good.substr(0, 200), false, "JSON 중간에 끝남 오류("},
      {"not UTF-8", "\xFF" + renamed, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows use one path, so a file from the row before must go first; the row without a file
    // needs the path empty.
    std::filesystem::remove(override_file());
    if (c.file) write_file("overrides/providers.json", *c.file);
    // A new capture for each row, so that a warning from an earlier row cannot satisfy this one.
    log::ScopedCapture capture;
    auto loaded = load_providers_manifest(paths_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->manifest.providers.gemini_api.name,
              c.used ? "Gemini (학교 키)" : "Gemini API (무료 키)");
    EXPECT_EQ(loaded->source, c.used ? std::optional(override_file()) : std::nullopt);
    if (c.log.empty()) {
      // Only lines that name the file count; other log lines do not fail the row.
      EXPECT_FALSE(capture.contains("providers.json")) << ::testing::PrintToString(capture.lines());
    } else {
      EXPECT_TRUE(capture.contains(c.log)) << ::testing::PrintToString(capture.lines());
    }
  }

  // The runtime keeps what it was built with: the override deleted afterwards changes nothing.
  write_file("overrides/providers.json", renamed);
  auto runtime = build();
  ASSERT_TRUE(runtime);
  std::filesystem::remove(override_file());
  EXPECT_EQ(runtime->manifest_source(), override_file());
  EXPECT_EQ(runtime->manifest().providers.gemini_api.name, "Gemini (학교 키)");
  // One entry for each of the five maker calls. Loading the manifest in the table above called no
  // maker, so the entries come from this one build.
  EXPECT_EQ(overrides_, std::vector<bool>(5, true));
}

// A failed build must leave the slot empty, so that the next use starts over instead of repeating
// a stored error. The manifest source answers three times: nothing, then valid JSON without
// providers, then the good text. The final count of 3 shows one read for each attempt.
TEST_F(AiRuntimeTest, DamagedBuiltinManifestLeavesNoRuntimeAndIsTriedAgain) {
  int calls = 0;
  AiRuntimeServices s = services();
  const std::string good = builtin_text();
  s.builtin_manifest = [&calls, good]() -> std::optional<std::string_view> {
    // The lambda returns a view, so the text must outlive the call: this one is static, and the
    // good text lives in the closure as a copy.
    static const std::string damaged = "{\"schemaVersion\": 1}";
    ++calls;
    if (calls == 1) return std::nullopt;
    if (calls == 2) return std::string_view(damaged);
    return std::string_view(good);
  };
  AiRuntimeSlot slot(std::move(s));
  auto missing = ensure_ai_runtime(slot, paths_, records_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            (AiError{AiErrorCode::kUnknown, "내장 AI 제공자 설정(providers.json)이 손상되었습니다.",
                     "providers.json is not embedded", false, std::nullopt}));
  EXPECT_EQ(slot.get(), nullptr);
  auto refused = ensure_ai_runtime(slot, paths_, records_);
  ASSERT_FALSE(refused);
  // The text {"schemaVersion": 1} has 20 characters; the missing field is reported at the closing
  // brace, the 20th.
  EXPECT_EQ(refused.error().detail, "missing field `providers` at line 1 column 20");
  EXPECT_EQ(slot.get(), nullptr);
  auto built = ensure_ai_runtime(slot, paths_, records_);
  ASSERT_TRUE(built);
  EXPECT_EQ(slot.get(), *built);
  EXPECT_EQ(calls, 3);

  // A lone C3 byte begins a two-byte UTF-8 character that never ends, so this text is refused as
  // well.
  EXPECT_FALSE(builtin_providers_manifest([] { return std::optional<std::string_view>("\xC3"); }));
  EXPECT_TRUE(builtin_providers_manifest());
}

// The latch releases ten threads together on an empty slot. One shared pointer means that the
// threads which did not build were given the builder's runtime. The folder run-old shows that run
// folders from before are cleared on the way, while other names stay.
TEST_F(AiRuntimeTest, ConcurrentFirstUsesBuildOnce) {
  std::filesystem::create_directories(paths_.ai_work_dir / "run-old");
  std::filesystem::create_directories(paths_.ai_work_dir / "keep");
  AiRuntimeSlot slot(services());
  std::vector<std::shared_ptr<AiRuntime>> got(10);
  std::latch start(10);
  {
    // Each thread writes its own element of got, so no lock is needed. The jthreads join at the
    // end of this block, before got and made_ are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 10; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto runtime = ensure_ai_runtime(slot, paths_, records_);
        if (runtime) got[static_cast<std::size_t>(i)] = *runtime;
        if (i == 0 && runtime) std::filesystem::create_directories(paths_.ai_work_dir / "run-x");
      });
    }
  }
  ASSERT_NE(got[0], nullptr);
  for (const auto& runtime : got) EXPECT_EQ(runtime, got[0]);
  EXPECT_EQ(made_, 5);  // one build: five providers made once
  EXPECT_FALSE(std::filesystem::exists(paths_.ai_work_dir / "run-old"));
  EXPECT_TRUE(std::filesystem::exists(paths_.ai_work_dir / "keep"));
  // A run folder made once the runtime stood survives every later use.
  std::filesystem::create_directories(paths_.ai_work_dir / "run-x");
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(ensure_ai_runtime(slot, paths_, records_));
  EXPECT_TRUE(std::filesystem::exists(paths_.ai_work_dir / "run-x"));
  EXPECT_EQ(made_, 5);
}

// A kind without a maker does not fail the build. All five places stay in the registry in their
// order, and the clipboard's is held by a provider that reports the manifest's name, its mode and
// a problem.
TEST_F(AiRuntimeTest, RegistryOrderKeysAndStandIns) {
  ASSERT_TRUE(secrets_.write("openai-compat", "sk-test", "label"));
  AiRuntimeServices s = services();
  s.factory.clipboard = nullptr;  // a kind without a maker
  auto built = build_ai_runtime(paths_, records_, std::move(s));
  ASSERT_TRUE(built);
  const AiRuntime& runtime = **built;
  std::vector<ProviderId> ids;
  for (const auto& p : runtime.providers()) ids.push_back(p->id());
  EXPECT_EQ(ids, (std::vector<ProviderId>{ProviderId::kClipboard, ProviderId::kClaudeCli,
                                          ProviderId::kCodexCli, ProviderId::kOpenaiCompat,
                                          ProviderId::kGeminiApi}));
  EXPECT_NE(runtime.provider_as<FakeProvider>(ProviderId::kGeminiApi), nullptr);
  // provider_as gives null when the provider is of another type than the one asked for; the
  // clipboard's did not come from the fake maker.
  EXPECT_EQ(runtime.provider_as<FakeProvider>(ProviderId::kClipboard), nullptr);
  ProviderStatus stand_in = runtime.provider(ProviderId::kClipboard)->status(false);
  EXPECT_EQ(stand_in.name, "복사·붙이기 (모든 AI 서비스)");
  EXPECT_EQ(stand_in.mode, ProviderMode::kRoundtrip);
  ASSERT_TRUE(stand_in.problem);
  // The key sources read each provider's own entry of the credential store.
  ASSERT_EQ(contexts_.size(), 4u);
  // No clipboard maker ran, so the calls were claude-cli, codex-cli, openai-compat and gemini-api:
  // index 2 is openai-compat and index 3 is gemini-api, which has no stored key.
  EXPECT_EQ(contexts_[2](), "sk-test");  // openai-compat
  EXPECT_EQ(contexts_[3](), std::nullopt);
  EXPECT_EQ(overrides_, std::vector<bool>(4, false));
}

TEST_F(AiRuntimeTest, TheProgramsFactoryMakesTheHttpProvidersAndTheBridge) {
  AiRuntimeServices s = services();
  // Replaces the fixture's makers, so fakes_ and contexts_ stay empty and the test goes by the
  // types of the providers.
  s.factory = program_provider_factory();
  auto built = build_ai_runtime(paths_, records_, std::move(s));
  ASSERT_TRUE(built);
  const AiRuntime& runtime = **built;
  for (const ProviderId id : {ProviderId::kOpenaiCompat, ProviderId::kGeminiApi}) {
    const auto http = runtime.provider_as<HttpProvider>(id);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->id(), id);
  }
  EXPECT_NE(runtime.provider_as<ClipboardBridge>(ProviderId::kClipboard), nullptr);
  // Without a stored key the status asks for one and sends nothing.
  const ProviderStatus status = runtime.provider(ProviderId::kGeminiApi)->status(false);
  ASSERT_TRUE(status.problem);
  EXPECT_EQ(status.problem->error.code, AiErrorCode::kNoApiKey);
}

// The counts tell who was asked: 1 each after the first gathering, still 1 when all is cached, 2
// after a refresh. Forgetting one entry then brings Gemini to 3 and leaves the others at 2.
TEST_F(AiRuntimeTest, GatheringUsesTheCacheKeepsOrderAndSkipsAFailedTask) {
  answers_[ProviderId::kClipboard] = [](ProviderStatus status) {
    // The clipboard comes first in the registry. A list ordered by who finishes first would put it
    // last, so the delay makes a wrong order visible.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // answers last
    return status;
  };
  auto runtime = build();
  ASSERT_TRUE(runtime);
  auto ids_of = [](const std::vector<ProviderStatus>& statuses) {
    std::vector<ProviderId> ids;
    for (const auto& s : statuses) ids.push_back(s.id);
    return ids;
  };
  const std::vector<ProviderId> all = {ProviderId::kClipboard, ProviderId::kClaudeCli,
                                       ProviderId::kCodexCli, ProviderId::kOpenaiCompat,
                                       ProviderId::kGeminiApi};
  auto first = collect_provider_statuses(*runtime, false);
  EXPECT_EQ(ids_of(first), all);
  for (const auto& s : first) EXPECT_EQ(s.image_note, "completed");
  for (auto& [id, fake] : fakes_) EXPECT_EQ(fake->asked, 1) << static_cast<int>(id);

  // Refresh off with everything cached asks nobody.
  auto cached = collect_provider_statuses(*runtime, false);
  EXPECT_EQ(ids_of(cached), all);
  for (auto& [id, fake] : fakes_) EXPECT_EQ(fake->asked, 1);
  for (const auto& s : cached) EXPECT_EQ(s.checked_at, "plain");

  // Refresh on asks all five and replaces the cache.
  auto fresh = collect_provider_statuses(*runtime, true);
  EXPECT_EQ(ids_of(fresh), all);
  for (auto& [id, fake] : fakes_) EXPECT_EQ(fake->asked, 2);
  EXPECT_EQ(runtime->cached_status(ProviderId::kCodexCli)->checked_at, "fresh");

  // One forgotten entry: only that provider is asked again.
  runtime->forget_provider_status(ProviderId::kGeminiApi);
  collect_provider_statuses(*runtime, false);
  EXPECT_EQ(fakes_[ProviderId::kGeminiApi]->asked, 3);
  EXPECT_EQ(fakes_[ProviderId::kCodexCli]->asked, 2);
}

// An exception from one provider costs only its own entry: four statuses come back, the failure is
// logged and nothing is cached for it. Usage found in a status is read back from the file on disk,
// which shows that gathering saved it.
TEST_F(AiRuntimeTest, AThrowingStatusIsLeftOutAndUsageIsSaved) {
  answers_[ProviderId::kCodexCli] = [](ProviderStatus) -> ProviderStatus {
    throw std::runtime_error("probe crashed");
  };
  answers_[ProviderId::kClaudeCli] = [](ProviderStatus status) {
    status.plan = "max";
    status.usage = ProviderUsage{{UsageWindow{300, 42, std::nullopt}}, std::nullopt,
                                 "2026-03-01T00:00:00.000Z"};
    return status;
  };
  auto runtime = build();
  ASSERT_TRUE(runtime);
  log::ScopedCapture capture;
  auto statuses = collect_provider_statuses(*runtime, true);
  ASSERT_EQ(statuses.size(), 4u);
  for (const auto& s : statuses) EXPECT_NE(s.id, ProviderId::kCodexCli);
  EXPECT_TRUE(capture.contains("제공자 상태 확인 작업이 실패했습니다: probe crashed"));
  EXPECT_FALSE(runtime->cached_status(ProviderId::kCodexCli));

  const KnownUsageMap stored = read_known_usage(paths_.data_dir / "ai-usage.json");
  ASSERT_EQ(stored.count(ProviderId::kClaudeCli), 1u);
  EXPECT_EQ(stored.at(ProviderId::kClaudeCli).plan, "max");
  EXPECT_EQ(stored.at(ProviderId::kClaudeCli).usage.windows.at(0).used_percent, 42u);

  // A later reading recorded without a plan keeps the plan known.
  record_provider_usage(*runtime, ProviderId::kClaudeCli,
                        ProviderUsage{{}, std::nullopt, "2026-03-02T00:00:00.000Z"});
  const KnownUsageMap after = read_known_usage(paths_.data_dir / "ai-usage.json");
  EXPECT_EQ(after.at(ProviderId::kClaudeCli).plan, "max");
  // The later reading has no windows and a newer time; the new time proves that the usage was
  // replaced while the plan stayed.
  EXPECT_EQ(after.at(ProviderId::kClaudeCli).usage.checked_at, "2026-03-02T00:00:00.000Z");
}

TEST_F(AiRuntimeTest, LoadsUsageStoreAndPendingRequestsAtBuild) {
  // The stored entry has a time but no windows, and it must load all the same.
  write_file("ai-usage.json",
             R"({"codex-cli":{"plan":"plus","usage":{"checkedAt":"2026-01-01T00:00:00.000Z"}}})");
  std::filesystem::create_directories(paths_.ai_pending_dir);
  std::ofstream(paths_.ai_pending_dir / "left-over.json.tmp") << "{";
  auto runtime = build();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->usage_store().snapshot().at(ProviderId::kCodexCli).plan, "plus");
  // The pending store's start-up scan ran: left-over temporary files are gone.
  EXPECT_FALSE(std::filesystem::exists(paths_.ai_pending_dir / "left-over.json.tmp"));
}

// Makes usage with a single window. In the merge table the percentage shows whose usage won: 50 is
// the stored one, 7 the status's own.
ProviderUsage usage_at(std::string checked_at, std::uint32_t percent) {
  return ProviderUsage{{UsageWindow{300, percent, std::nullopt}}, std::nullopt, std::move(checked_at)};
}

// Stored usage is applied only to a status that is installed and signed in, and has_key must not
// be false. The later time wins, and a tie goes to the stored usage. A stored plan fills an empty
// plan even when the status keeps its own usage, as in the row that ends with 7 and FREE. The free
// flag is set only when the stored plan was taken.
TEST_F(AiRuntimeTest, KnownUsageMergeTable) {
  auto runtime = build();
  ASSERT_TRUE(runtime);
  // The rows expect times to be ordered as plain text: "2026-03-01" is a proper prefix of this one
  // and therefore earlier, so that row ends with the stored 50 and not with 7.
  const std::string stored_at = "2026-03-01T00:00:00.000Z";
  // Three kinds of stored plan: the exact word, a longer word that starts with it, and none.
  runtime->usage_store().save(ProviderId::kClaudeCli, "FREE", usage_at(stored_at, 50));
  runtime->usage_store().save(ProviderId::kCodexCli, "FREEDOM", usage_at(stored_at, 50));
  runtime->usage_store().save(ProviderId::kGeminiApi, std::nullopt, usage_at(stored_at, 50));

  struct Case {
    const char* name;
    ProviderId id;
    // Unset is not the same as false: an unset has_key lets the merge go on and false stops it,
    // while logged_in stops it in both cases.
    std::optional<bool> installed, logged_in, has_key;
    std::optional<std::string> own_checked_at;  // the status's own usage (7 %), if any
    std::optional<std::string> own_plan;
    std::uint32_t percent;  // 0: no usage at all
    std::optional<std::string> plan;
    std::optional<bool> free;
  } const kCases[] = {
      {"no usage takes the stored one", ProviderId::kClaudeCli, true, true, {}, {}, {}, 50, "FREE", true},
      {"an equal time takes the stored one", ProviderId::kClaudeCli, true, true, true, stored_at, {}, 50, "FREE", true},
      {"a later own usage is kept", ProviderId::kClaudeCli, true, true, {}, "2026-03-02T00:00:00.000Z", {}, 7, "FREE", true},
      {"a proper prefix is earlier", ProviderId::kClaudeCli, true, true, {}, "2026-03-01", {}, 50, "FREE", true},
      {"a longer name is not free", ProviderId::kCodexCli, true, true, {}, {}, {}, 50, "FREEDOM", false},
      {"no stored plan leaves free out", ProviderId::kGeminiApi, true, true, true, {}, {}, 50, {}, {}},
      {"an own plan stays", ProviderId::kClaudeCli, true, true, {}, {}, "pro", 50, "pro", {}},
      {"not installed", ProviderId::kClaudeCli, false, true, {}, "2026-01-01T00:00:00.000Z", {}, 7, {}, {}},
      {"not signed in", ProviderId::kClaudeCli, true, false, {}, {}, {}, 0, {}, {}},
      {"unset sign-in", ProviderId::kClaudeCli, true, {}, {}, {}, {}, 0, {}, {}},
      {"no key", ProviderId::kGeminiApi, true, true, false, {}, "paid", 0, "paid", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProviderStatus status;
    status.id = c.id;
    status.installed = c.installed;
    status.logged_in = c.logged_in;
    status.has_key = c.has_key;
    if (c.own_checked_at) status.usage = usage_at(*c.own_checked_at, 7);
    status.plan = c.own_plan;
    // Values that no row expects afterwards, so a field the merge fails to replace is noticed.
    status.reads_images = false;
    status.image_note = "old note";
    const ProviderStatus merged = apply_known_usage(*runtime, status);
    if (c.percent == 0) {
      EXPECT_EQ(merged.usage, std::nullopt);
    } else {
      ASSERT_TRUE(merged.usage);
      EXPECT_EQ(merged.usage->windows.at(0).used_percent, c.percent);
    }
    EXPECT_EQ(merged.plan, c.plan);
    EXPECT_EQ(merged.free, c.free);
    // Picture support replaces what the status had, on every status: the tools read pictures,
    // the HTTP services are undetermined until their model is known.
    if (c.id == ProviderId::kGeminiApi) {
      EXPECT_EQ(merged.reads_images, std::nullopt);
    } else {
      EXPECT_EQ(merged.reads_images, true);
    }
    EXPECT_EQ(merged.image_note, std::nullopt);
  }
}

}  // namespace
}  // namespace mireudam::ai
