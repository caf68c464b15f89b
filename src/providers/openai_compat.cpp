/*
 * Builds the OpenAI-compatible provider by fixing the provider id and API style and leaving the
 * rest to make_http_provider. The key source is moved along, while section and records are passed
 * on as given.
 */
#include "providers/internal/openai_compat.h"

#include <utility>

namespace mireudam::ai {

std::unique_ptr<HttpProvider> make_openai_compat_provider(const HttpManifest& section,
                                                          const storage::RecordStoreRead& records,
                                                          KeySource key_source, bool override_active) {
  return make_http_provider(storage::ProviderId::kOpenaiCompat, ApiStyle::kOpenAiCompatible, section, records,
                            std::move(key_source), override_active);
}

}  // namespace mireudam::ai
