/*
 * Covers the bookkeeping of running setups and the events that tell the window about them.
 * SetupRegistry hands out a ticket per started provider; inputs and cancellation find the ticket's
 * queue and stop signal through the registry, and the provider stays taken until that same ticket
 * is released. The other tests fix the exact JSON of setup events, the closing event made from an
 * outcome, and the Windows build note, as the receiver depends on these texts and keys.
 */
#include "aisetup/setup_registry.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "support/recording_event_sink.h"

namespace mireudam::ai::setup {
namespace {

using storage::ProviderId;

TEST(SetupRegistry, OneSetupPerProviderWithRisingGenerations) {
  SetupRegistry registry;
  auto claude = registry.start(ProviderId::kClaudeCli);
  ASSERT_TRUE(claude);
  EXPECT_EQ(claude->generation, 1u);
  const auto again = registry.start(ProviderId::kClaudeCli);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), plain_ai_error(AiErrorCode::kProcessFailed,
                                          "이미 연결하는 중이에요. 화면의 안내를 따라 주세요."));
  auto codex = registry.start(ProviderId::kCodexCli);
  ASSERT_TRUE(codex);
  // The counter is shared by the providers, and the refused second start did not use up a number:
  // Claude has 1, Codex gets 2.
  EXPECT_EQ(codex->generation, 2u);

  // A stale ticket leaves the newer entry of the same provider in place.
  registry.release(*claude);
  auto newer = registry.start(ProviderId::kClaudeCli);
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->generation, 3u);
  // This ticket has generation 1 while the entry now has 3. Release must compare the generation
  // and not just the provider, or a task that ends late would free a setup started after it.
  registry.release(*claude);
  EXPECT_FALSE(registry.start(ProviderId::kClaudeCli));
  EXPECT_TRUE(registry.send_input(ProviderId::kClaudeCli, SetupInput{"1234"}));
  // The input is found in the newer ticket's queue, so the old release did not close that queue
  // either.
  EXPECT_EQ(newer->inputs->try_pop()->text, "1234");
}

TEST(SetupRegistry, InputsAndCancellationReachOnlyARunningSetup) {
  SetupRegistry registry;
  const AiError ended = plain_ai_error(AiErrorCode::kProcessFailed,
                                       "연결이 이미 끝났어요. 「연결」을 다시 눌러 주세요.");
  // Never started and already released give the same error, so a caller cannot tell them apart.
  EXPECT_EQ(registry.send_input(ProviderId::kCodexCli, SetupInput{}).error(), ended);
  EXPECT_FALSE(registry.cancel(ProviderId::kCodexCli));

  auto ticket = registry.start(ProviderId::kCodexCli);
  ASSERT_TRUE(ticket);
  int wakes = 0;
  // The notifier runs inside send_input, before it returns, which is why the count can be checked
  // at once without waiting.
  ticket->inputs->set_notifier([&wakes] { ++wakes; });
  ASSERT_TRUE(registry.send_input(ProviderId::kCodexCli, SetupInput{}));
  EXPECT_EQ(wakes, 1);
  // An input without text is still queued as an entry; it is not the same as an empty queue.
  EXPECT_FALSE(ticket->inputs->try_pop()->text);
  EXPECT_TRUE(registry.cancel(ProviderId::kCodexCli));
  // Cancelling just asks for a stop through the ticket; the task has to see it and finish by
  // itself.
  EXPECT_TRUE(ticket->stop.stop_requested());
  // Cancelling leaves the entry until the task releases it.
  EXPECT_FALSE(registry.start(ProviderId::kCodexCli));
  registry.release(*ticket);
  EXPECT_EQ(registry.send_input(ProviderId::kCodexCli, SetupInput{"x"}).error(), ended);
  // Release also closes the queue, so a sender that still holds it is refused and its input is not
  // lost unseen.
  EXPECT_FALSE(ticket->inputs->push(SetupInput{"late"}));
  EXPECT_TRUE(registry.start(ProviderId::kCodexCli));
}

TEST(SetupEvent, KeysComeInOrderAndAbsentOnesAreLeftOut) {
  SetupEvent full;
  full.provider = ProviderId::kCodexCli;
  full.stage = SetupStage::kFailed;
  full.message = "m";
  full.method = SetupMethod::kDirect;
  full.percent = 40;
  full.url = "https://u";
  full.code = "AB-12";
  full.failure = SetupFailure::kTimeout;
  full.domains = {"a", "b"};
  full.plan = "pro";
  full.window = true;
  full.detail = "d";
  SetupEvent bare;
  // An empty list is treated like an unset field: neither it nor a false window gets a key.
  // Provider and stage keep their default values, which the expected JSON shows as "claude-cli"
  // and "checking".
  bare.domains = {};
  bare.message = "확인";
  const struct {
    const char* name;
    SetupEvent event;
    const char* json;
  } kCases[] = {
      {"every key", full,
       R"({"provider":"codex-cli","stage":"failed","message":"m","method":"direct","percent":40,)"
       R"("url":"https://u","code":"AB-12","failure":"timeout","domains":["a","b"],"plan":"pro",)"
       R"("window":true,"detail":"d"})"},
      {"no optional key, window false, empty domains", bare,
       R"({"provider":"claude-cli","stage":"checking","message":"확인"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The written text is compared, not the parsed object, so a change in the order of the keys
    // fails too.
    EXPECT_EQ(setup_event_json(c.event).dump(), c.json);
  }
}

TEST(SetupEvent, AFailedSendIsOnlyAWarning) {
  testing::RecordingEventSink sink;
  SetupEvent event;
  event.message = "m";
  emit_ai_setup_logged(sink, event);
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].event, "ai:setup");
  EXPECT_FALSE(sink.events()[0].window);
  // From here the sink refuses to send. The function has to return normally and leave the reason
  // in the log, so that a closed window cannot stop a setup.
  sink.fail_sends("window gone");
  log::ScopedCapture capture;
  emit_ai_setup_logged(sink, event);
  EXPECT_TRUE(capture.contains("ai:setup 이벤트를 보내지 못했습니다: window gone"));
}

TEST(ClosingSetupEvent, TextsAndHostsByOutcome) {
  // Among these cases, the host list appears just for a blocked network, where the user is asked
  // to pass it on. The plan text speaks of Claude whichever provider is given, as the last case
  // shows. A failure without a detail has no "detail" key.
  const struct {
    const char* name;
    ProviderId provider;
    SetupOutcome outcome;
    std::string json;
  } kCases[] = {
      {"done", ProviderId::kClaudeCli, SetupOutcome::done("pro"),
       R"({"provider":"claude-cli","stage":"done","message":"연결됐어요.","plan":"pro"})"},
      {"cancelled", ProviderId::kCodexCli, SetupOutcome::cancelled(),
       R"({"provider":"codex-cli","stage":"cancelled","message":"연결을 그만뒀어요."})"},
      {"network blocked", ProviderId::kCodexCli,
       SetupOutcome::failed(SetupFailure::kNetworkBlocked, "proxy"),
       R"({"provider":"codex-cli","stage":"failed","message":"학교 인터넷에서 ChatGPT(Codex) 주소에)"
       R"( 연결하지 못했어요. 아래 주소의 접속 허용을 정보부(전산 담당)에 부탁해 주세요.",)"
       R"("failure":"networkBlocked","domains":["chatgpt.com","codex.openai.com","auth.openai.com",)"
       R"("github.com","api.github.com","objects.githubusercontent.com",)"
       R"("release-assets.githubusercontent.com"],"detail":"proxy"})"},
      {"install failed", ProviderId::kClaudeCli, SetupOutcome::failed(SetupFailure::kInstallFailed),
       R"({"provider":"claude-cli","stage":"failed","message":"Claude를 준비하지 못했어요. 잠시 뒤)"
       R"( 「연결」을 다시 눌러 주세요.","failure":"installFailed"})"},
      {"plan for every provider", ProviderId::kOpenaiCompat,
       SetupOutcome::failed(SetupFailure::kPlanNotEligible),
       R"({"provider":"openai-compat","stage":"failed","message":"이 Claude 계정은 무료 요금제라)"
       R"( 미르담에서 쓸 수 없어요. Claude Pro·Max·Team·Enterprise 요금제에서 쓸 수 있어요. 무료로)"
       R"( 쓰려면 OpenRouter·Gemini 무료 키나 복사·붙이기를 골라 주세요.","failure":"planNotEligible"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setup_event_json(closing_setup_event(c.provider, c.outcome)).dump(), c.json);
  }
  EXPECT_EQ(provider_domains(ProviderId::kClaudeCli).size(), 4u);
  EXPECT_EQ(provider_domains(ProviderId::kOpenaiCompat), std::vector<std::string>{"openrouter.ai"});
  EXPECT_TRUE(provider_domains(ProviderId::kClipboard).empty());
}

TEST(CodexNote, OlderBuildsGetTheNote) {
  // Builds 26100 and 26200 get the note below revision 9278 and lose it from 9278 on. A build
  // between them gets it at any revision tried, even 99999, as does the older 22631; 26201 is past
  // the range and needs none even at revision 0.
  const struct {
    std::uint32_t build;
    std::uint32_t revision;
    bool note;
  } kCases[] = {
      {26100, 9277, true}, {26100, 9278, false}, {26200, 9000, true}, {26200, 9278, false},
      {26150, 0, true},    {26150, 99999, true}, {26201, 0, false},   {22631, 99999, true},
  };
  for (const auto& c : kCases) {
    // Puts both numbers into one for the trace: 26100 and 9277 read as 2610009277. Five places are
    // enough for the largest revision here.
    SCOPED_TRACE(c.build * 100000ull + c.revision);
    EXPECT_EQ(codex_note(c.build, c.revision).has_value(), c.note);
  }
  const auto info = windows_info_json(platform::WindowsBuild{26100, 9277});
  // The first 32 characters end inside the "codexNote" key, so this checks the key order without
  // repeating the note.
  EXPECT_EQ(info.dump().substr(0, 32), R"({"build":26100,"ubr":9277,"codex)");
  EXPECT_NE(info["codexNote"].get<std::string>().find("(빌드 26100.9277)"), std::string::npos);
  EXPECT_FALSE(windows_info_json(platform::WindowsBuild{26100, 9278}).contains("codexNote"));
  // With no Windows build to read, the result is an empty object and not null.
  EXPECT_EQ(windows_info_json(platform::read_windows_build()).dump(), "{}");
}

}  // namespace
}  // namespace mireudam::ai::setup
