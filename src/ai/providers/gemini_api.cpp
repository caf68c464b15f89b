/*
 * Makes the Gemini provider by filling an HttpProviderSetup with its id, API style and key source,
 * then setting the override flag on the result.
 */
#include "ai/providers/gemini_api.h"

#include <utility>

namespace mireudam::ai {

std::unique_ptr<HttpProvider> make_gemini_api_provider(const HttpManifest& section,
                                                  const storage::RecordStoreRead& records,
                                                  KeySource key_source, bool override_active) {
  HttpProviderSetup setup;
  setup.id = storage::ProviderId::kGeminiApi;
  setup.style = ApiStyle::kGemini;
  // Only the address is handed over, so `records` must outlive its use.
  setup.key_source = std::move(key_source);
  setup.records = &records;
  auto provider = build_http_provider(section, std::move(setup));
  provider->set_override_active(override_active);
  return provider;
}

}  // namespace mireudam::ai
