/*
 * Builds a provider from a built-in manifest section after changing it for the test; provider_for
 * just hands the fake server's address to provider_at. The provider's setup points into the
 * fixture's settings and secrets, so it must not outlive the fixture.
 */
#include "http_fixture.h"

#include "json/json_read.h"
#include "providers/credential_store.h"
#include "providers/internal/key_source.h"
#include "support/test_ca.h"

namespace mireudam::ai::test {

HttpManifest builtin_http_section(ProviderId id) {
  auto manifest = parse_providers_manifest(embedded_providers_json().value_or(""));
  EXPECT_TRUE(manifest);
  // EXPECT_TRUE does not leave the function, so this return keeps the failed result from being
  // dereferenced.
  if (!manifest) return {};
  return *manifest->providers.http(id);
}

std::unique_ptr<HttpProvider> HttpProviderFixture::provider_for(
    ProviderId id, const testing::FakeAiServer& server, const Adjust& adjust, bool trust_test_ca) {
  return provider_at(id, server.base_url(), adjust, trust_test_ca);
}

std::unique_ptr<HttpProvider> HttpProviderFixture::provider_at(ProviderId id, std::string base_url,
                                                               const Adjust& adjust,
                                                               bool trust_test_ca) {
  HttpManifest section = builtin_http_section(id);
  section.default_base_url = std::move(base_url);
  // This runs after the base URL is set, so a test can replace that too. An empty function is
  // skipped, as calling it would throw.
  if (adjust) adjust(section);
  HttpProviderSetup setup;
  setup.id = id;
  setup.style = id == ProviderId::kGeminiApi ? ApiStyle::kGemini : ApiStyle::kOpenAiCompatible;
  setup.key_source = key_source(
      [this](ProviderId provider) { return read_secret(secrets_, provider); }, id);
  setup.records = &settings_;
  if (trust_test_ca) setup.ca_file = testing::test_ca().ca_file();
  return build_http_provider(section, std::move(setup));
}

void HttpProviderFixture::store_key(ProviderId id, std::string_view key) {
  // The account name must be the one read_secret looks under. A failed assertion leaves just this
  // helper.
  ASSERT_TRUE(secrets_.write(json::enum_name(id), key, "test"));
}

RunRequest sample_request(std::string prompt, std::optional<std::string> system_prompt) {
  RunRequest request;
  request.prompt = std::move(prompt);
  request.nonce = "a1b2c3";
  request.system_prompt = std::move(system_prompt);
  return request;
}

RunOptions options_with(std::optional<std::string> model, std::chrono::nanoseconds timeout) {
  RunOptions options;
  options.model = std::move(model);
  options.timeout = timeout;
  return options;
}

}  // namespace mireudam::ai::test
