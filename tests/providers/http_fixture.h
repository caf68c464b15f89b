// What the HTTP provider tests share: providers built from the built-in sections with the
// default base URL pointed at a loopback fake, a key in the in-memory credential store, and a
// settings store the test can change.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/secret_store.h"
#include "providers/http/http_provider.h"
#include "support/fake_ai_server.h"
#include "support/settings_store.h"

namespace mireudam::ai::test {

using storage::ProviderId;

// The built-in section of `id`.
HttpManifest builtin_http_section(ProviderId id);

class HttpProviderFixture : public ::testing::Test {
 protected:
  using Adjust = std::function<void(HttpManifest&)>;

  // A provider of `id` whose default base URL is `server`'s.
  std::unique_ptr<HttpProvider> provider_for(ProviderId id, const testing::FakeAiServer& server,
                                             const Adjust& adjust = {}, bool trust_test_ca = false);
  // A provider of `id` whose default base URL is `base_url`.
  std::unique_ptr<HttpProvider> provider_at(ProviderId id, std::string base_url,
                                            const Adjust& adjust = {}, bool trust_test_ca = false);
  // Stores `key` as it is (no trimming).
  void store_key(ProviderId id, std::string_view key);

  platform::MemorySecretStore secrets_;
  testing::SettingsStore settings_;
};

RunRequest sample_request(std::string prompt = "생활기록부 문장을 다듬어 주세요.",
                          std::optional<std::string> system_prompt = std::nullopt);
RunOptions options_with(std::optional<std::string> model = std::nullopt,
                        std::chrono::nanoseconds timeout = std::chrono::seconds(30));

}  // namespace mireudam::ai::test
