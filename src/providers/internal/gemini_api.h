// The gemini-api provider: the Gemini API, with the teacher's API key from the credential store.
// Thread rule: the provider made is thread-safe (see http/http_provider.h).
#pragma once

#include <memory>

#include "providers/http/http_provider.h"
#include "providers/internal/key_source.h"
#include "providers/internal/manifest.h"
#include "storage/record_store_read.h"

namespace mireudam::ai {

// The provider over a copy of `section`; `records` must outlive it. `override_active` says
// whether the manifest in force is the teacher's override file.
std::unique_ptr<HttpProvider> make_gemini_api_provider(const HttpManifest& section,
                                                  const storage::RecordStoreRead& records,
                                                  KeySource key_source, bool override_active);

}  // namespace mireudam::ai
