/*
 * Guards one settings record with a mutex; readers get a whole copy, so a later change never
 * reaches a snapshot already taken.
 */
#include "support/settings_store.h"

namespace mireudam::testing {

void SettingsStore::set_settings(storage::Settings settings) {
  std::lock_guard lock(mu_);
  settings_ = std::move(settings);
}

void SettingsStore::set_openai_compat_base_url(std::string url) {
  std::lock_guard lock(mu_);
  settings_.ai.openai_compat_base_url = std::move(url);
}

storage::Settings SettingsStore::settings_snapshot() const {
  std::lock_guard lock(mu_);
  return settings_;
}

}  // namespace mireudam::testing
