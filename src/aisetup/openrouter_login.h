// The OpenRouter key login: the browser is sent to OpenRouter's authorisation page with a PKCE
// challenge and a one-time callback address on the loopback listener; the code it brings back
// is exchanged for an API key, which goes into the keyring for openai-compat, and the
// OpenAI-compatible base address is set once. Every step the teacher sees is an "ai:setup"
// event; the last one says how it ended. Nothing is written to the keyring or the settings
// unless a key arrived.
// Thread rule: a blocking call; the host's callables are called from its thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "aisetup/internal/setup_event.h"
#include "providers/ai_error.h"
#include "storage/settings.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::ai::setup {

struct OpenRouterLoginConfig {
  std::string authorize_page = "https://openrouter.ai/auth";
  std::string api_base = "https://openrouter.ai/api/v1";
  std::chrono::milliseconds limit = std::chrono::seconds(300);
  std::optional<std::filesystem::path> ca_file;  // tests
};

struct OpenRouterLoginHost {
  std::function<void(const SetupEvent&)> emit;
  // Nothing, or the opener's error text.
  std::function<std::optional<std::string>(const std::string& url)> open_in_browser;
  // write_secret of the key for openai-compat.
  std::function<Result<void, AiError>(const std::string& key)> store_key;
  // Sets the base address in one read-modify-write, skipping the write when it is already set.
  std::function<Result<void>(const std::string& base)> set_base_address;
  std::function<void()> forget_status;
  util::RandomSource* random = nullptr;
};

// The error that ended a login inside the flow, or nothing when a key was received.
void run_openrouter_login(const OpenRouterLoginConfig& config, const OpenRouterLoginHost& host,
                          std::stop_token stop);

// The settings change of a stored key, for update_settings: sets the OpenAI-compatible base
// address unless it already reads `base` (surrounding white space aside); answers whether it
// changed anything.
bool set_openrouter_base(storage::Settings& settings, const std::string& base);

// The final event of a login that ended with `error` (none: the key was stored).
SetupEvent openrouter_final_event(const std::optional<AiError>& error);

}  // namespace mireudam::ai::setup
