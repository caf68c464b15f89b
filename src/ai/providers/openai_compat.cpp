/*
 * Makes the OpenAI-compatible provider by filling an HttpProviderSetup with its id, API style and
 * key source, then setting the override flag on the result.
 */
#include "ai/providers/openai_compat.h"

#include <utility>

namespace mireudam::ai {

std::unique_ptr<HttpProvider> make_openai_compat_provider(const HttpManifest& section,
                                                  const storage::RecordStoreRead& records,
                                                  KeySource key_source, bool override_active) {
  HttpProviderSetup setup;
  setup.id = storage::ProviderId::kOpenaiCompat;
  setup.style = ApiStyle::kOpenAiCompatible;
  setup.key_source = std::move(key_source);
  // Only the address is handed over, so `records` must outlive its use.
  setup.records = &records;
  auto provider = build_http_provider(section, std::move(setup));
  provider->set_override_active(override_active);
  return provider;
}

}  // namespace mireudam::ai
