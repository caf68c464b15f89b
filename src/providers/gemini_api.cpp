/*
 * Binds the shared HTTP provider to the Gemini id and API style; the record store is kept by
 * address, so it must outlive the returned provider.
 */
#include "providers/internal/gemini_api.h"

#include <utility>

namespace mireudam::ai {

std::unique_ptr<HttpProvider> make_gemini_api_provider(const HttpManifest& section,
                                                       const storage::RecordStoreRead& records,
                                                       KeySource key_source, bool override_active) {
  return make_http_provider(storage::ProviderId::kGeminiApi, ApiStyle::kGemini, section, records,
                            std::move(key_source), override_active);
}

}  // namespace mireudam::ai
