/*
 * Keeps secrets by account in memory, guarded by mu_. While set_failure holds a description, read,
 * write and remove return it as their error and leave the entries untouched; passing an empty
 * optional makes them work on those same entries again.
 */
#include "platform/secret_store.h"

namespace mireudam::platform {

Result<std::optional<std::string>, SecretStoreError> MemorySecretStore::read(
    std::string_view account) {
  std::lock_guard lock(mu_);
  if (failure_) return fail(SecretStoreError{*failure_});
  auto found = entries_.find(account);
  // An unknown account is a success with an empty optional, so callers can tell it from a failure.
  if (found == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Result<void, SecretStoreError> MemorySecretStore::write(std::string_view account,
                                                        std::string_view secret,
                                                        std::string_view /*label*/) {
  std::lock_guard lock(mu_);
  if (failure_) return fail(SecretStoreError{*failure_});
  entries_.insert_or_assign(std::string(account), std::string(secret));
  return {};
}

Result<void, SecretStoreError> MemorySecretStore::remove(std::string_view account) {
  std::lock_guard lock(mu_);
  if (failure_) return fail(SecretStoreError{*failure_});
  // Removing an account that is not stored succeeds too.
  if (auto found = entries_.find(account); found != entries_.end()) entries_.erase(found);
  return {};
}

void MemorySecretStore::set_failure(std::optional<std::string> description) {
  std::lock_guard lock(mu_);
  failure_ = std::move(description);
}

}  // namespace mireudam::platform
