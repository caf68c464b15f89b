// The API keys of the AI services, one keyring entry per provider (service = the application
// identifier, account = the provider id). A key is stored trimmed and read back as stored. The
// key itself is never logged, put into an error value or sent in an event.
// Thread rule: thread-safe as the store is; the calls block, so callers run them on the blocking
// pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/secret_store.h"
#include "providers/ai_error.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

// How long one keyring call may take: long enough for the teacher to answer an unlock prompt.
inline constexpr std::chrono::milliseconds kKeyringCallBound = std::chrono::minutes(2);

// The longest key, in UTF-16 code units (a character outside the BMP counts two).
inline constexpr std::size_t kMaxSecretUnits = 1280;

// The AI error value of a store failure: UNKNOWN "자격 증명 저장소 오류", the store's description
// as detail, not retryable, no action.
AiError credential_error(const platform::SecretStoreError& failure);

// The provider's stored key, untrimmed; nothing when it has none. A stored secret that is not
// UTF-8 fails with the detail "Data is not UTF-8 encoded".
Result<std::optional<std::string>, AiError> read_secret(platform::SecretStore& store,
                                                        storage::ProviderId provider);

// Stores the key trimmed of white space at both ends; an absent or blank key deletes the entry
// (a missing entry counts as deleted). A key beyond the limit is refused and nothing changes.
Result<void, AiError> write_secret(platform::SecretStore& store, storage::ProviderId provider,
                                   const std::optional<std::string>& key);

}  // namespace mireudam::ai
