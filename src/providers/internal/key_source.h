// The API key of one HTTP provider, read on demand: a callable handed to the provider when it is
// built and called on every request, so a key stored later is seen at once. It reads through the
// credential store (`read_secret`, handed in as `SecretReader`), gives the key unchanged, and
// gives none for a missing entry and for a store failure; the failure is dropped without a log
// line and the key is never logged. Thread rule: as thread-safe as the reader it wraps.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "providers/ai_error.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

// read_secret of the credential store, bound to its store: the provider's key, none, or the
// store's AI error value.
using SecretReader =
    std::function<Result<std::optional<std::string>, AiError>(storage::ProviderId)>;
using KeySource = std::function<std::optional<std::string>()>;

KeySource key_source(SecretReader read_secret, storage::ProviderId provider);

}  // namespace mireudam::ai
