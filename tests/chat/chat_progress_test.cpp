/*
 * Fixes the exact form of the progress messages a chat turn shows: their JSON, the provider name
 * used in them and the way they are sent. Expected payloads are compared as whole strings, so
 * wording, member order and left-out members all count. The last test sends through a recording
 * sink, first normally and then with sends made to fail.
 */
#include "chat/internal/chat_progress.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/log_capture.h"
#include "json/json_write.h"
#include "support/recording_event_sink.h"

namespace mireudam::chat {
namespace {

using storage::ProviderId;

std::string payload(const ai::ChatProgress& progress) {
  return json::to_compact_text(chat_progress_json(progress));
}

TEST(ChatProgressTest, StandardSteps) {
  struct Case {
    const char* name;
    ai::ChatProgress progress;
    const char* json;
  };
  // A record count of zero changes both the running and the finished wording, while a masking
  // count of zero changes only the finished one. Model and effort are left out when absent, so the
  // last case holds nothing but its key.
  const Case kCases[] = {
      {"no record", record_scan_progress("k", 0),
       R"({"targetKey":"k","step":{"now":"기록 살피는 중","done":"기록 없음"}})"},
      {"three records", record_scan_progress("k", 3),
       R"({"targetKey":"k","step":{"now":"기록 3건 읽는 중","done":"기록 3건 읽음"}})"},
      {"nothing masked", masking_progress("k", 0),
       R"({"targetKey":"k","step":{"now":"이름을 가리고 보내는 중","done":"가릴 이름 없음"}})"},
      {"twelve places, no separator", masking_progress("k", 12000),
       R"({"targetKey":"k","step":{"now":"이름을 가리고 보내는 중","done":"이름 가림 12000곳"}})"},
      {"sent", sent_to_provider_progress("k", "Codex"),
       R"({"targetKey":"k","step":{"now":"Codex에 보내는 중","done":"Codex에 보냄"}})"},
      {"model only", model_progress_update("k", "sonnet", std::nullopt),
       R"({"targetKey":"k","model":"sonnet"})"},
      {"model and effort", model_progress_update("k", "sonnet", "high"),
       R"({"targetKey":"k","model":"sonnet","effort":"high"})"},
      {"neither", model_progress_update("k", std::nullopt, std::nullopt), R"({"targetKey":"k"})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(payload(c.progress), c.json);
  }
  ai::ChatProgress full;
  full.target_key = "k";
  full.effort = "low";
  full.model = "m";
  // An empty "done" is still written as an empty string; only members that are not set are left
  // out.
  full.step = ai::ChatProgress::Step{"지금", ""};
  full.steps = std::vector<std::string>{"a"};
  full.partial = "p";
  full.label = "l";
  EXPECT_EQ(payload(full),
            R"({"targetKey":"k","label":"l","partial":"p","steps":["a"],"step":{"now":"지금","done":""},"model":"m","effort":"low"})");
}

TEST(ChatProgressTest, ProviderDisplayNames) {
  struct Case {
    ProviderId provider;
    std::optional<std::string> base_url;
    const char* name;
  };
  // The address matters only for the OpenAI-compatible provider, so Gemini keeps its name even on
  // a local server. There a missing or blank address counts as OpenRouter, and spaces around an
  // address are ignored. The host is matched as written, so the upper-case spelling gets the
  // general server name.
  const Case kCases[] = {
      {ProviderId::kClaudeCli, std::nullopt, "Claude"},
      {ProviderId::kCodexCli, std::nullopt, "Codex"},
      {ProviderId::kGeminiApi, "http://127.0.0.1:8080/v1", "Gemini"},
      {ProviderId::kClipboard, std::nullopt, "AI"},
      {ProviderId::kOpenaiCompat, std::nullopt, "OpenRouter"},
      {ProviderId::kOpenaiCompat, "   ", "OpenRouter"},
      {ProviderId::kOpenaiCompat, " https://openrouter.ai/api/v1 ", "OpenRouter"},
      {ProviderId::kOpenaiCompat, "http://127.0.0.1:8080/v1", "AI 서버"},
      {ProviderId::kOpenaiCompat, "https://OPENROUTER.AI/api/v1", "AI 서버"},
  };
  for (const Case& c : kCases) {
    // Traced by address because several rows share the same provider and expected name.
    SCOPED_TRACE(c.base_url.value_or("none"));
    EXPECT_EQ(provider_display_name(c.provider, c.base_url), c.name);
  }
}

TEST(ChatProgressTest, EmittedToEveryWindowAndAFailedSendIsOnlyLogged) {
  testing::RecordingEventSink sink;
  emit_chat_progress(sink, record_scan_progress("student:S1", 1));
  ASSERT_EQ(sink.events().size(), 1u);
  // No window is named, which is how the sink records an event meant for all of them.
  EXPECT_FALSE(sink.events()[0].window);
  EXPECT_EQ(sink.events()[0].event, "chat:progress");
  EXPECT_EQ(nlohmann::json::parse(sink.events()[0].payload)["targetKey"], "student:S1");

  // The capture has to exist before the failing send, or the log line would be missed.
  log::ScopedCapture capture;
  // From here on sends fail with this text, which must reappear at the end of the log line. The
  // emit call itself reports nothing to its caller.
  sink.fail_sends("창이 닫힘");
  emit_chat_progress(sink, record_scan_progress("student:S1", 1));
  EXPECT_TRUE(capture.contains("chat:progress 이벤트를 보내지 못했습니다: 창이 닫힘"));
}

}  // namespace
}  // namespace mireudam::chat
