// The connection commands through the real dispatcher: the in-app setup (ai_setup_start,
// ai_setup_send, ai_setup_cancel) over a scripted flow and the program's setup host, its closing
// events and log lines; the connect plan and the connect windows and pages (a recording opener,
// an injected terminal); the API key in the in-memory keyring; the Windows note.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "aisetup/internal/setup_host.h"
#include "aisetup/setup_task.h"
#include "base/log_capture.h"
#include "commands/ai_provider_world.h"
#include "platform/child_process.h"

namespace mireudam::commands::test {
namespace {

using ordered_json = nlohmann::ordered_json;
using ai::setup::SetupFailure;
using ai::setup::SetupInput;
using ai::setup::SetupOutcome;

template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the time, so one that came true during the last sleep still
  // counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The setup flow of the two tools, scripted: it keeps the inputs it receives and ends with the
// outcome a test hands it, or as cancelled when it is stopped.
class ScriptedFlow {
 public:
  // The returned function keeps a pointer to this object, so the object must outlive every setup
  // started with it.
  ai::CliSetupFlow flow() {
    return [this](const ai::setup::SetupConfig& config, ProviderId provider, std::stop_token stop,
                  ai::setup::SetupInputStream& inputs) { return run(config, provider, stop, inputs); };
  }
  // Ends the provider's running flow with `outcome`; none: it throws.
  void finish(ProviderId provider, std::optional<SetupOutcome> outcome) {
    std::lock_guard lock(mu_);
    // The ending is kept even if no flow is running yet; the provider's next run then takes it at
    // once.
    endings_[provider] = std::move(outcome);
    cv_.notify_all();
  }
  // Starts are counted over the whole test, not per run. To wait for a second start of the same
  // provider, pass 2; with 1 the call returns at once on the strength of the first.
  bool wait_started(ProviderId provider, std::size_t times = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 15s, [&] { return started_[provider] >= times; });
  }
  // The inputs of earlier runs count as well, because the record is not emptied between runs.
  bool wait_inputs(ProviderId provider, std::size_t count) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 15s, [&] { return received_[provider].size() >= count; });
  }
  // Returns a copy made under the lock, so the test can look at it while the flow goes on
  // receiving.
  std::vector<SetupInput> inputs(ProviderId provider) {
    std::lock_guard lock(mu_);
    return received_[provider];
  }
  // The configuration of whichever provider started last.
  ai::setup::SetupConfig last_config() {
    std::lock_guard lock(mu_);
    return config_;
  }

 private:
  // One loop under mu_: take in the waiting inputs, look for an ending, look for a stop, then
  // sleep until something changes. The ending is looked at before the stop, so an outcome set by
  // finish() wins even if a cancel arrives as well. wait_released() depends on this order.
  SetupOutcome run(const ai::setup::SetupConfig& config, ProviderId provider, std::stop_token stop,
                   ai::setup::SetupInputStream& inputs) {
    // Taking mu_ before notifying closes the gap between the flow's last look at the inputs and
    // its wait. Without the lock a notification could fall into that gap and be lost.
    inputs.set_notifier([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    // Has to be created before mu_ is locked below: if the stop was already requested, the
    // callback runs inside this constructor and locks mu_ itself. On the way out the lock is
    // released first, so the callback's destructor can wait for a running callback without a
    // deadlock.
    const std::stop_callback wake(stop, [this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    config_ = config;
    // Counted after the configuration is stored and under the same lock, so a test that saw the
    // start also sees the configuration.
    ++started_[provider];
    cv_.notify_all();
    while (true) {
      while (auto input = inputs.try_pop()) received_[provider].push_back(*input);
      // Wakes wait_inputs() after the inputs have been recorded.
      cv_.notify_all();
      if (auto ending = endings_.find(provider); ending != endings_.end()) {
        std::optional<SetupOutcome> outcome = std::move(ending->second);
        // An ending serves one run. If it stayed, the provider's next start would end immediately.
        endings_.erase(ending);
        if (!outcome) throw std::runtime_error("flow broke");
        return *outcome;
      }
      if (stop.stop_requested()) return SetupOutcome::cancelled();
      // No predicate is needed, as the loop checks everything again after any wake-up, including a
      // spurious one.
      cv_.wait(lock);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // No entry means keep running; an entry holding nullopt means throw.
  std::map<ProviderId, std::optional<SetupOutcome>> endings_;  // guarded by mu_
  std::map<ProviderId, std::size_t> started_;                  // guarded by mu_
  std::map<ProviderId, std::vector<SetupInput>> received_;     // guarded by mu_
  ai::setup::SetupConfig config_;                              // guarded by mu_
};

// The connection stand-ins, set before the harness is built: the scripted flow, a terminal that
// starts a holder program instead of a window, a fixed environment with the fake Claude Code on
// PATH and no HOME (so an install has no npm prefix and is a guide page), and the build reading.
struct ConnectWorld : ProviderWorld {
  ConnectWorld() {
    install("claude", "sleep 1\n");
    // Stays alive until the test kills it, so the window counts as open for as long as the test
    // wants.
    install("holder", "sleep 60000\n");
    connect_.cli_flow = flow_.flow();
    // Handed over as a pointer: the environment is a member here and lives as long as the harness
    // that uses it.
    connect_.environment = &tool_environment_;
    connect_.console_start_grace = 200ms;
    connect_.console_launcher = [this](const ai::TerminalRequest& request)
        -> Result<platform::Child, std::string> {
      std::lock_guard lock(mu_);
      terminals_.push_back(request);
      platform::ChildLaunch launch;
      launch.program = bin() / "holder";
      launch.work_dir = tools_.path();
      launch.output_pipes = false;
      launch.kind = platform::ChildKind::kPlain;
      auto child = platform::start_child(std::move(launch));
      if (!child) return fail(child.error().os.describe());
      // The pid is noted before the child is moved to the caller; the test needs it later to close
      // the window.
      holders_.push_back(child->pid());
      return std::move(*child);
    };
    // Read anew at each call, so a test can change build_ between two commands. Until it does,
    // there is no build.
    connect_.windows_build = [this]() -> std::optional<platform::WindowsBuild> {
      std::lock_guard lock(mu_);
      return build_;
    };
  }

  ScriptedFlow flow_;
  // PATH holds the test's own folder alone, so tools installed on the machine cannot slip into the
  // result.
  ai::FixedEnvironment tool_environment_{ai::ChildEnv{{"PATH", bin().string()}}};
  std::mutex mu_;
  std::vector<ai::TerminalRequest> terminals_;      // guarded by mu_
  std::vector<int> holders_;                        // guarded by mu_
  std::optional<platform::WindowsBuild> build_;     // guarded by mu_
  std::optional<std::string> opener_failure_;       // guarded by mu_
  std::vector<std::string> opened_;                 // guarded by mu_
};

class AiConnectTest : protected ConnectWorld, public AiCommandTest {
 protected:
  AiConnectTest()
      : AiCommandTest(
            false,
            [this](ai::AiRuntimeServices& services) {
              // Called before the opener is set, so the recording opener below is the one that
              // remains.
              configure(services);
              services.url_opener = [this](std::string_view url) -> Result<void> {
                std::lock_guard lock(mu_);
                opened_.emplace_back(url);
                // The address is recorded before the failure is returned, so a failed opening
                // leaves a trace too.
                if (opener_failure_) return fail(*opener_failure_);
                return {};
              };
            },
            &connect_) {
    for (const ProviderId id : {ProviderId::kClipboard, ProviderId::kClaudeCli, ProviderId::kCodexCli,
                                ProviderId::kOpenaiCompat, ProviderId::kGeminiApi}) {
      // Indexing creates the entry. With the entries made up front, later lookups do not insert
      // into the map while setup threads may be using it.
      asked_[id];
      refreshed_[id];
    }
    // The state's private temporary folder, where the connect windows leave their exit codes.
    fs::create_directories(harness_->root() / "temp");
    // Replace drops any group and other bits that the umask left on the new folder.
    fs::permissions(harness_->root() / "temp", fs::perms::owner_all, fs::perm_options::replace);
  }

  ~AiConnectTest() override {
    // Nothing may outlive the test: stop every setup still registered.
    for (const char* provider : {"claude-cli", "codex-cli", "openai-compat"}) {
      // A provider with no running setup answers false, which is no concern here.
      harness_->invoke("main", "ai_setup_cancel", {{"provider", provider}});
    }
  }

  // The "ai:setup" payloads so far.
  std::vector<json> setup_events() {
    std::vector<json> out;
    for (const auto& event : harness_->events().events()) {
      if (event.event == "ai:setup") out.push_back(json::parse(event.payload));
    }
    return out;
  }
  // Progress events are passed over. The list grows until the events are cleared, so a provider's
  // second ending in one test is at index 1.
  std::vector<json> closing_events(const std::string& provider) {
    std::vector<json> out;
    for (const json& event : setup_events()) {
      const std::string stage = event.at("stage");
      if (event.at("provider") == provider &&
          (stage == "done" || stage == "failed" || stage == "cancelled")) {
        out.push_back(event);
      }
    }
    return out;
  }
  // Waits until the provider's setup is no longer registered.
  bool wait_released(const std::string& provider) {
    // The probe is a real cancel: true means a setup was still registered, and that setup has now
    // been told to stop. Call this only after the outcome is settled. A scripted ending survives
    // the probe because the flow looks at it before the stop.
    return wait_until([&] {
      const auto reply = harness_->invoke("main", "ai_setup_cancel", {{"provider", provider}});
      return reply.ok() && testing::reply_value(reply) == false;
    });
  }
  std::shared_ptr<ai::AiRuntime> runtime() { return harness_->state().ai_runtime_slot().get(); }
};

TEST_F(AiConnectTest, SetupStartRefusesProvidersWithoutSetupAndASecondStart) {
  for (const char* provider : {"clipboard", "gemini-api"}) {
    SCOPED_TRACE(provider);
    const auto error = refused("ai_setup_start", {{"provider", provider}});
    EXPECT_EQ(error.at("code"), "UNKNOWN");
    EXPECT_EQ(error.at("message"), "이 AI는 「연결」 버튼이 없어요.");
    // Cancelling is not refused for these providers; it reports that nothing was running.
    EXPECT_EQ(ok("ai_setup_cancel", {{"provider", provider}}), false);
  }
  EXPECT_TRUE(refused("ai_setup_start", {{"provider", "chatgpt"}}).is_string());

  log::ScopedCapture capture;
  EXPECT_EQ(ok("ai_setup_start", {{"provider", "claude-cli"}}), nullptr);
  // The flow has no ending yet, so the setup surely stays registered while the second start is
  // tried.
  ASSERT_TRUE(flow_.wait_started(ProviderId::kClaudeCli));
  EXPECT_TRUE(capture.contains("AI 연결 시작 provider=\"claude-cli\""));
  const auto second = refused("ai_setup_start", {{"provider", "claude-cli"}});
  EXPECT_EQ(second.at("code"), "PROCESS_FAILED");
  EXPECT_EQ(second.at("message"), "이미 연결하는 중이에요. 화면의 안내를 따라 주세요.");
  // The entry is per provider, so another provider can be set up at the same time.
  EXPECT_EQ(ok("ai_setup_start", {{"provider", "codex-cli"}}), nullptr);
  ASSERT_TRUE(flow_.wait_started(ProviderId::kCodexCli));
  // The flow gets the program's intervals and the real host.
  const auto config = flow_.last_config();
  EXPECT_EQ(config.status_interval, 2s);
  EXPECT_EQ(config.login_limit, 600s);
  EXPECT_EQ(config.script_limit, 600s);
  EXPECT_NE(config.host, nullptr);
}

TEST_F(AiConnectTest, EachOutcomeSendsOneClosingEventLogsAndForgetsTheStatus) {
  struct Case {
    const char* name;
    std::optional<SetupOutcome> outcome;  // none: cancelled through ai_setup_cancel
    // With nullptr the payload is not compared, just the number of closing events. The failure
    // payloads are checked after the loop.
    const char* event;
    const char* logged;  // the fields after provider in "AI 연결 끝"
  } const kCases[] = {
      {"connected", SetupOutcome::done("pro"),
       R"({"provider":"claude-cli","stage":"done","message":"연결됐어요.","plan":"pro"})",
       R"(stage="done" failure="")"},
      {"cancelled", std::nullopt,
       R"({"provider":"claude-cli","stage":"cancelled","message":"연결을 그만뒀어요."})",
       R"(stage="cancelled" failure="")"},
      {"network blocked", SetupOutcome::failed(SetupFailure::kNetworkBlocked, "proxy said no"), nullptr,
       R"(stage="failed" failure="networkBlocked")"},
      {"timed out", SetupOutcome::failed(SetupFailure::kTimeout), nullptr,
       R"(stage="failed" failure="timeout")"},
  };
  std::size_t round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fills the cache, so that the empty cache at the end of the round means the setup made the
    // program forget the status.
    ok("ai_provider_status", {{"refresh", false}});
    ASSERT_TRUE(runtime()->cached_status(ProviderId::kClaudeCli));
    harness_->events().clear();
    log::ScopedCapture capture;
    ASSERT_EQ(ok("ai_setup_start", {{"provider", "claude-cli"}}), nullptr);  // a new start is accepted
    // Starts add up across the rounds, so the four rounds wait for 1, 2, 3 and 4.
    ASSERT_TRUE(flow_.wait_started(ProviderId::kClaudeCli, ++round));
    if (c.outcome) {
      flow_.finish(ProviderId::kClaudeCli, c.outcome);
    } else {
      EXPECT_EQ(ok("ai_setup_cancel", {{"provider", "claude-cli"}}), true);
    }
    // Events, log and cache are read right after the release. The program therefore has to send,
    // log and forget before it gives the entry back.
    ASSERT_TRUE(wait_released("claude-cli"));
    const auto closing = closing_events("claude-cli");
    ASSERT_EQ(closing.size(), 1u);
    if (c.event != nullptr) {
      EXPECT_EQ(closing[0], nlohmann::json::parse(c.event));
    }
    EXPECT_TRUE(capture.contains(std::string("AI 연결 끝 provider=\"claude-cli\" ") + c.logged));
    EXPECT_FALSE(runtime()->cached_status(ProviderId::kClaudeCli));
  }
  // The two failures: the domains only for a blocked network.
  ok("ai_setup_start", {{"provider", "codex-cli"}});
  ASSERT_TRUE(flow_.wait_started(ProviderId::kCodexCli));
  flow_.finish(ProviderId::kCodexCli, SetupOutcome::failed(SetupFailure::kNetworkBlocked, "proxy said no"));
  ASSERT_TRUE(wait_released("codex-cli"));
  const json blocked = closing_events("codex-cli").at(0);
  EXPECT_EQ(blocked.at("failure"), "networkBlocked");
  EXPECT_EQ(blocked.at("detail"), "proxy said no");
  EXPECT_EQ(blocked.at("domains").size(), 7u);
  ok("ai_setup_start", {{"provider", "codex-cli"}});
  ASSERT_TRUE(flow_.wait_started(ProviderId::kCodexCli, 2));
  flow_.finish(ProviderId::kCodexCli, SetupOutcome::failed(SetupFailure::kTimeout));
  ASSERT_TRUE(wait_released("codex-cli"));
  // Index 1, because the blocked ending of the same provider is still in the list at index 0.
  const json timed_out = closing_events("codex-cli").at(1);
  EXPECT_EQ(timed_out.at("failure"), "timeout");
  EXPECT_FALSE(timed_out.contains("domains"));
  EXPECT_FALSE(timed_out.contains("detail"));
}

TEST_F(AiConnectTest, AFlowThatThrowsStillReleasesItsEntry) {
  ok("ai_setup_start", {{"provider", "codex-cli"}});
  ASSERT_TRUE(flow_.wait_started(ProviderId::kCodexCli));
  flow_.finish(ProviderId::kCodexCli, std::nullopt);
  ASSERT_TRUE(wait_released("codex-cli"));
  // A new start is accepted, so the exception neither kept the entry nor ended the program.
  EXPECT_EQ(ok("ai_setup_start", {{"provider", "codex-cli"}}), nullptr);
}

// A HeldSetup gives its entry back on release() and is dropped later. That late drop must not free
// whatever setup the provider has by then, or two setups could run side by side.
TEST_F(AiConnectTest, AnOlderReleaseLeavesANewerSetupInPlace) {
  ai::setup::SetupRegistry registry;
  auto older = registry.start(ProviderId::kCodexCli);
  ASSERT_TRUE(older);
  auto held = std::make_unique<ai::HeldSetup>(registry, *older);
  held->release();  // the older task ended
  auto newer = registry.start(ProviderId::kCodexCli);
  ASSERT_TRUE(newer);
  held.reset();  // and is dropped later: the newer entry stays
  // Refused because the newer entry is still registered; the cancel below finds it too.
  EXPECT_FALSE(registry.start(ProviderId::kCodexCli));
  EXPECT_TRUE(registry.cancel(ProviderId::kCodexCli));
}

TEST_F(AiConnectTest, TheOpenRouterSignInSendsItsOwnEventsOnly) {
  log::ScopedCapture capture;
  EXPECT_EQ(ok("ai_setup_start", {{"provider", "openai-compat"}}), nullptr);
  // The opener may be called from another thread, so its record is polled under the lock.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mu_);
    return !opened_.empty();
  }));
  {
    // Held for this block only, since the opener needs mu_ as well and the commands below must not
    // wait on it.
    std::lock_guard lock(mu_);
    EXPECT_TRUE(opened_.at(0).starts_with("https://openrouter.ai/auth?")) << opened_.at(0);
  }
  EXPECT_EQ(ok("ai_setup_cancel", {{"provider", "openai-compat"}}), true);
  ASSERT_TRUE(wait_released("openai-compat"));
  const auto closing = closing_events("openai-compat");
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_EQ(closing[0].at("stage"), "cancelled");
  // This sign-in does not write the closing log line of the two command-line tools.
  EXPECT_FALSE(capture.contains("AI 연결 끝"));
}

TEST_F(AiConnectTest, SendHandsTheCodeOnVerbatimAndCancelAnswersWhetherOneRan) {
  // An empty message is refused before the program looks for a setup: none is running here, yet
  // the complaint is about the content.
  const auto none = refused("ai_setup_send", {{"provider", "claude-cli"}});
  EXPECT_EQ(none.at("message"), "보낼 내용이 없어요.");
  EXPECT_EQ(none.at("code"), "UNKNOWN");
  const auto ended = refused("ai_setup_send", {{"provider", "claude-cli"}, {"code", "1"}});
  EXPECT_EQ(ended.at("code"), "PROCESS_FAILED");
  EXPECT_EQ(ended.at("message"), "연결이 이미 끝났어요. 「연결」을 다시 눌러 주세요.");
  EXPECT_EQ(ok("ai_setup_cancel", {{"provider", "claude-cli"}}), false);

  ok("ai_setup_start", {{"provider", "claude-cli"}});
  ASSERT_TRUE(flow_.wait_started(ProviderId::kClaudeCli));
  EXPECT_EQ(ok("ai_setup_send", {{"provider", "claude-cli"}, {"code", "  12 34 "}}), nullptr);
  EXPECT_EQ(ok("ai_setup_send", {{"provider", "claude-cli"}, {"deviceAuth", true}}), nullptr);
  // A code and the device flag in one call arrive as one input, so the three sends make three
  // inputs.
  EXPECT_EQ(ok("ai_setup_send", {{"provider", "claude-cli"}, {"code", "x"}, {"deviceAuth", true}}),
            nullptr);
  // A false flag counts as nothing to send, and this call must not show up among the inputs below.
  EXPECT_EQ(refused("ai_setup_send", {{"provider", "claude-cli"}, {"deviceAuth", false}})
                .at("message"),
            "보낼 내용이 없어요.");
  // The send returns without waiting for the flow, so the test waits until the inputs have been
  // taken in.
  ASSERT_TRUE(flow_.wait_inputs(ProviderId::kClaudeCli, 3));
  const auto inputs = flow_.inputs(ProviderId::kClaudeCli);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].text, "  12 34 ");
  // The device request arrives as an input without text, which sets it apart from an empty code.
  EXPECT_EQ(inputs[1].text, std::nullopt);
  EXPECT_EQ(inputs[2].text, "x");

  EXPECT_EQ(ok("ai_setup_cancel", {{"provider", "claude-cli"}}), true);
  ASSERT_TRUE(wait_released("claude-cli"));
  EXPECT_EQ(closing_events("claude-cli").at(0).at("stage"), "cancelled");
  EXPECT_EQ(refused("ai_setup_send", {{"provider", "claude-cli"}, {"code", "1"}}).at("code"),
            "PROCESS_FAILED");
}

TEST_F(AiConnectTest, TheHostAsksAfreshCachesAndShowsTheStoredPlan) {
  ok("ai_provider_status", {{"refresh", false}});
  auto shared = runtime();
  ASSERT_TRUE(shared);
  shared->usage_store().save(ProviderId::kCodexCli, "plus",
                             ai::ProviderUsage{{}, std::nullopt, "2026-03-01T00:00:00.000Z"});
  answers_[ProviderId::kCodexCli] = [](ai::ProviderStatus status) {
    status.account = "fresh";
    return status;
  };
  ai::ProgramSetupHost host(shared, harness_->events(), harness_->state().consoles(), {},
                            tool_environment_);
  // The first status command has already raised the counters, so the test compares differences.
  const int before = asked_[ProviderId::kCodexCli].load();
  const int refreshed = refreshed_[ProviderId::kCodexCli].load();
  const auto status = host.status(ProviderId::kCodexCli);
  // Exactly one more question, although a cached status was at hand.
  EXPECT_EQ(asked_[ProviderId::kCodexCli].load(), before + 1);
  EXPECT_EQ(refreshed_[ProviderId::kCodexCli].load(), refreshed + 1);
  EXPECT_TRUE(status.installed);
  EXPECT_TRUE(status.logged_in);
  EXPECT_EQ(status.plan, "plus");
  EXPECT_EQ(shared->cached_status(ProviderId::kCodexCli)->account, "fresh");
  // The cache keeps the status as checked, before the stored plan was folded in.
  EXPECT_EQ(shared->cached_status(ProviderId::kCodexCli)->plan, std::nullopt);

  EXPECT_EQ(host.locate(ProviderId::kClaudeCli)->program, bin() / "claude");
  // This provider has no program to find, so the answer is empty and not an error.
  EXPECT_EQ(host.locate(ProviderId::kGeminiApi), std::nullopt);

  // Put last, because sends fail from here on. The emit must return normally and leave a log line.
  harness_->events().fail_sends("window gone");
  log::ScopedCapture capture;
  ai::setup::SetupEvent event;
  event.provider = ProviderId::kCodexCli;
  host.emit(event);
  EXPECT_TRUE(capture.contains("ai:setup 이벤트를 보내지 못했습니다: window gone"));
}

TEST_F(AiConnectTest, TheHostAnswersAProviderMissingFromTheRegistryAsNotThere) {
  // The Gemini stand-in answers as openai-compat, so the registry holds no Gemini provider.
  posing_as_[ProviderId::kGeminiApi] = ProviderId::kOpenaiCompat;
  ok("ai_provider_status", {{"refresh", false}});
  auto shared = runtime();
  ASSERT_TRUE(shared);
  ai::ProgramSetupHost host(shared, harness_->events(), harness_->state().consoles(), {},
                            tool_environment_);
  const int asked = asked_[ProviderId::kGeminiApi].load();
  const auto status = host.status(ProviderId::kGeminiApi);
  EXPECT_FALSE(status.installed);
  EXPECT_FALSE(status.logged_in);
  EXPECT_EQ(status.plan, std::nullopt);
  // The unchanged count shows that no provider was asked on behalf of the missing one, and no
  // cache entry was made for it.
  EXPECT_EQ(asked_[ProviderId::kGeminiApi].load(), asked);
  EXPECT_FALSE(shared->cached_status(ProviderId::kGeminiApi));
}

TEST_F(AiConnectTest, TheActionIsReadStrictlyBeforeAnyBody) {
  for (const json& action : {json("install"), json("login"), json{{"login", nullptr}}}) {
    SCOPED_TRACE(action.dump());
    const auto view = ok("ai_connect_plan", {{"provider", "claude-cli"}, {"action", action}});
    // The object form with a null value is accepted but answered as the plain string.
    EXPECT_EQ(view.at("action"), action.is_string() ? action : json("login"));
  }
  // Refused are a wrong capital, a value other than null, two actions at once, a number and null.
  // The error is a plain string that names the argument.
  for (const json& action : {json("Login"), json{{"login", 1}},
                             json{{"install", nullptr}, {"login", nullptr}}, json(1), json(nullptr)}) {
    SCOPED_TRACE(action.dump());
    const auto error = refused("ai_connect", {{"provider", "claude-cli"}, {"action", action}});
    ASSERT_TRUE(error.is_string());
    EXPECT_NE(error.get<std::string>().find("action"), std::string::npos) << error;
  }
  // Neither a page nor a window was opened, so the refusal came before any action was carried out.
  std::lock_guard lock(mu_);
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(terminals_.empty());
}

TEST_F(AiConnectTest, PlansPagesAndWindows) {
  // The exact text shows that a page carries no commandLine, while the window view below has one.
  const auto page = ok("ai_connect_plan", {{"provider", "claude-cli"}, {"action", "install"}});
  EXPECT_EQ(page.dump(), R"({"provider":"claude-cli","action":"install","kind":"page",)"
                         R"("sourceUrl":"https://docs.anthropic.com/en/docs/claude-code/setup"})");
  const auto window = ok("ai_connect_plan", {{"provider", "claude-cli"}, {"action", "login"}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : window.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"provider", "action", "kind", "commandLine", "sourceUrl"}));
  EXPECT_EQ(window.at("kind"), "window");
  EXPECT_EQ(refused("ai_connect_plan", {{"provider", "gemini-api"}, {"action", "login"}}).at("message"),
            "이 AI는 설치·로그인 버튼이 없어요.");

  // Connecting answers with the same view as the plan, so the page can show in advance what will
  // happen.
  EXPECT_EQ(ok("ai_connect", {{"provider", "claude-cli"}, {"action", "install"}}), page);
  {
    std::lock_guard lock(mu_);
    EXPECT_EQ(opened_, (std::vector<std::string>{page.at("sourceUrl").get<std::string>()}));
    opener_failure_ = "no handler";
  }
  const auto unopened = refused("ai_connect", {{"provider", "codex-cli"}, {"action", "install"}});
  EXPECT_EQ(unopened.at("code"), "UNKNOWN");
  EXPECT_EQ(unopened.at("message"), "안내 페이지를 열지 못했어요: no handler");

  EXPECT_EQ(ok("ai_connect", {{"provider", "claude-cli"}, {"action", "login"}}), window);
  // The refusal is for the same provider and action. The single terminal counted below shows that
  // no second window was started first.
  const auto twice = refused("ai_connect", {{"provider", "claude-cli"}, {"action", "login"}});
  EXPECT_EQ(twice.at("message"), "이미 열린 창이 있어요. 그 창에서 마저 진행해 주세요.");
  int holder = 0;
  {
    std::lock_guard lock(mu_);
    ASSERT_EQ(terminals_.size(), 1u);
    EXPECT_EQ(terminals_[0].title, "미르담 · Claude Code 로그인");
    // Copied out so that the lock is free during the kill and the wait that follow.
    holder = holders_.at(0);
  }
  // The window closes: the pair is free again and the page hears of it.
  ::kill(holder, SIGKILL);
  ASSERT_TRUE(wait_until([&] {
    for (const auto& event : harness_->events().events()) {
      if (event.event == "ai:connect-done") return true;
    }
    return false;
  }));
  for (const auto& event : harness_->events().events()) {
    if (event.event == "ai:connect-done") {
      // The holder was killed and did not finish with success, so the login is reported as not ok.
      EXPECT_EQ(event.payload, R"({"provider":"claude-cli","action":"login","ok":false})");
    }
  }
}

TEST_F(AiConnectTest, TheKeyIsStoredTrimmedDeletedAndNeverShown) {
  log::ScopedCapture capture;
  ok("ai_provider_status", {{"refresh", false}});
  // Taken after the first status, so the next difference comes from storing the key.
  const auto before = asked_[ProviderId::kOpenaiCompat].load();
  EXPECT_EQ(ok("ai_set_secret", {{"providerId", "openai-compat"}, {"key", "  sk-x  "}}), nullptr);
  EXPECT_EQ(secrets_.read("openai-compat")->value_or(""), "sk-x");
  ok("ai_provider_status", {{"refresh", false}});
  // The stored key made this provider's cached status invalid, so it was asked again without a
  // refresh. The Gemini count stays at 1: other providers keep their cache.
  EXPECT_EQ(asked_[ProviderId::kOpenaiCompat].load(), before + 1);
  EXPECT_EQ(asked_[ProviderId::kGeminiApi].load(), 1);

  // A blank key, a missing key and a null key all delete the entry.
  for (const json& args : {json{{"providerId", "openai-compat"}, {"key", "   "}},
                           json{{"providerId", "openai-compat"}},
                           json{{"providerId", "gemini-api"}, {"key", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(ok("ai_set_secret", args), nullptr);
    // The fallback "none" tells a deleted entry from one holding an empty string.
    EXPECT_EQ(secrets_.read(args.at("providerId").get<std::string>())->value_or("none"), "none");
  }
  // The argument is providerId; a call with provider is refused before the keyring is touched.
  EXPECT_TRUE(refused("ai_set_secret", {{"provider", "openai-compat"}, {"key", "sk-x"}}).is_string());

  secrets_.set_failure("keyring locked");
  const auto error = refused("ai_set_secret", {{"providerId", "openai-compat"}, {"key", "sk-x"}});
  EXPECT_EQ(error.at("code"), "UNKNOWN");
  EXPECT_EQ(error.at("message"), "자격 증명 저장소 오류");
  EXPECT_EQ(error.at("detail"), "keyring locked");

  // The capture has been open since the first line, so this covers storing, deleting and the
  // keyring failure.
  EXPECT_FALSE(capture.contains("sk-x"));
  for (const auto& event : harness_->events().events()) {
    EXPECT_EQ(event.payload.find("sk-x"), std::string::npos);
  }
}

TEST_F(AiConnectTest, TheWindowsNoteFollowsTheBuild) {
  // Without a build the answer is an empty object, not nulls.
  EXPECT_EQ(ok("ai_windows_info", json::object()).dump(), "{}");
  struct Case {
    std::uint32_t build, revision;
    // The two rows sit on either side of the limit: revision 9277 still gets the note, 9278 no
    // longer does.
    bool note;
  } const kCases[] = {{26100, 9277, true}, {26100, 9278, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.revision);
    {
      // Released before the command runs, because the build reading locks mu_ itself and would
      // otherwise wait forever.
      std::lock_guard lock(mu_);
      build_ = platform::WindowsBuild{c.build, c.revision};
    }
    const auto info = ok("ai_windows_info", json::object());
    EXPECT_EQ(info.at("build"), c.build);
    EXPECT_EQ(info.at("ubr"), c.revision);
    EXPECT_EQ(info.contains("codexNote"), c.note);
    if (c.note) {
      EXPECT_NE(info.at("codexNote").get<std::string>().find("26100.9277"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace mireudam::commands::test
