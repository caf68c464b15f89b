// What the picture-transcription tests share: an AI runtime whose Claude Code and Codex
// providers run the fake tool of the CLI fixture and whose HTTP providers talk to two loopback
// fake servers (OpenAI-compatible and Gemini), keys in an in-memory credential store; small
// JPEG-like pictures and their base64 texts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "platform/clipboard.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/http/http_provider.h"
#include "providers/picture_transcription.h"
#include "support/fake_ai_server.h"
#include "support/settings_store.h"

namespace mireudam::ai::testing {

// The bytes of page part `n`: a JPEG start and end around bytes of every value.
std::string picture_bytes(int n);
// Their standard base64 texts, parts 1 to `count`.
std::vector<std::string> picture_texts(int count);

inline const std::string kInstruction = "사진의 글을 그대로 받아 적어 주세요.";

class PictureFixture : public CliFixture {
 protected:
  PictureFixture();

  // Built on first use, after the test's changes to the sections.
  AiRuntime& runtime();
  HttpProvider& http(storage::ProviderId id);
  PictureJob job(storage::ProviderId id, std::vector<std::string> pictures,
                 std::string instruction = kInstruction) const;
  Result<std::string, AiError> transcribe(const PictureJob& job, std::stop_token stop = {});
  void store_key(storage::ProviderId id);
  // The usage recorded for `id`, if any.
  std::optional<ProviderUsage> recorded_usage(storage::ProviderId id);

  ::mireudam::testing::FakeAiServer openai_{::mireudam::testing::ApiPersona::kOpenAi};
  ::mireudam::testing::FakeAiServer gemini_{::mireudam::testing::ApiPersona::kGemini};
  platform::MemorySecretStore secrets_;
  platform::MemoryClipboard clipboard_;
  ::mireudam::testing::SettingsStore settings_;
  std::optional<CliManifest> codex_section_;  // none: the built-in one

 private:
  std::shared_ptr<AiRuntime> runtime_;
};

}  // namespace mireudam::ai::testing
