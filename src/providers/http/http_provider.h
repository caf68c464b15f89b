// HttpProvider: one AI service reached over HTTPS with the teacher's API key, in one of two API
// styles (an OpenAI-compatible chat-completions API, or the Gemini API). Built once per kind from
// its manifest section and shared by every command task; its one-shot run seals the prompt,
// sends it with the key and gives the answer back still enveloped. The same object serves the
// status and model lists (account.h) and keeps what they learn.
//
// A call reads the key and the base-URL setting anew, so a key stored or deleted counts at once.
// Requests never follow redirects (a 3xx is an HTTP error): headers such as the key must not be
// repeated to another host.
// Thread rule: thread-safe. Everything but the caches is fixed after construction (the override
// flag is set once, before the provider is shared); each cache and table has its own mutex,
// held only for one lookup or replacement and never across a network wait.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "providers/internal/key_source.h"
#include "providers/internal/manifest.h"
#include "providers/provider.h"
#include "storage/record_store_read.h"

namespace re2 {
class RE2;
}

namespace mireudam::ai {

enum class ApiStyle { kOpenAiCompatible, kGemini };

// What a provider is built from besides its section.
struct HttpProviderSetup {
  storage::ProviderId id = storage::ProviderId::kOpenaiCompat;
  ApiStyle style = ApiStyle::kOpenAiCompatible;
  KeySource key_source;
  // Read only for the base-URL setting; must outlive the provider.
  const storage::RecordStoreRead* records = nullptr;
  // Certificate authorities trusted in place of the system's (tests only).
  std::optional<std::filesystem::path> ca_file;
};

class HttpProvider final : public Provider, public SyncRun {
 public:
  HttpProvider(HttpManifest section, HttpProviderSetup setup);
  ~HttpProvider() override;

  storage::ProviderId id() const override { return id_; }
  ProviderMode mode() const override { return section_.mode; }
  ProviderStatus status(bool refresh) const override;
  const SyncRun* as_sync() const override { return this; }
  const Roundtrip* as_roundtrip() const override { return nullptr; }
  Result<RunOutput, AiError> run(const RunRequest& request, const RunOptions& options,
                                 std::stop_token stop) const override;

  // Set by the AI runtime before the provider is shared.
  void set_override_active(bool active) { override_active_ = active; }
  bool override_active() const { return override_active_; }

  ApiStyle style() const { return style_; }
  const HttpManifest& section() const { return section_; }
  // The lower-case hosts of the built-in section's addresses, default base URL first.
  const std::vector<std::string>& known_hosts() const { return known_hosts_; }
  const net::Client& client() const { return client_; }
  std::optional<std::string> read_key() const;
  const storage::RecordStoreRead* records() const { return records_; }
  // Whether the section's free pattern (when it compiled) matches `id`.
  bool free_by_pattern(std::string_view id) const;

  // The model cache: the last model list read, in list order.
  std::vector<ModelInfo> cached_models() const;
  void replace_model_cache(std::vector<ModelInfo> models) const;
  std::optional<std::string> first_free_cached_model() const;

  // Model id to whether it reads pictures / takes tools; none when never recorded.
  std::optional<bool> reads_images(const std::string& model) const;
  void record_image_input(const std::string& model, bool reads) const;
  // A copy of the whole image-input table.
  std::map<std::string, bool> image_input_table() const;
  std::optional<bool> takes_tools(const std::string& model) const;
  void record_tool_support(const std::string& model, bool takes) const;
  // Whether any model's tool support has been recorded.
  bool has_tool_records() const;

  // The status cache: the record of the last full pass, by key fingerprint.
  std::optional<ProviderStatus> cached_status(const std::string& fingerprint) const;
  void store_status(std::string fingerprint, ProviderStatus status) const;
  // Changes that record in place under its lock, when there is one; `change` must not block.
  void update_cached_status(const std::function<void(ProviderStatus&)>& change) const;

 private:
  // Fixed after construction
  storage::ProviderId id_;
  ApiStyle style_;
  HttpManifest section_;
  std::vector<std::string> known_hosts_;
  std::unique_ptr<const re2::RE2> free_pattern_;
  KeySource key_source_;
  const storage::RecordStoreRead* records_;
  net::Client client_;
  std::atomic<bool> override_active_{false};

  mutable std::mutex status_mu_;
  mutable std::optional<std::pair<std::string, ProviderStatus>> status_cache_;  // status_mu_
  mutable std::mutex models_mu_;
  mutable std::vector<ModelInfo> model_cache_;  // guarded by models_mu_
  mutable std::mutex images_mu_;
  mutable std::map<std::string, bool> image_table_;  // guarded by images_mu_
  mutable std::mutex tools_mu_;
  mutable std::map<std::string, bool> tool_table_;  // guarded by tools_mu_
};

// A new provider of `setup.id` in `setup.style`, over a copy of `section`.
std::unique_ptr<HttpProvider> build_http_provider(const HttpManifest& section,
                                                  HttpProviderSetup setup);

// The runtime's maker of one kind: `records` must outlive the provider, `override_active` says
// whether the manifest in force is the teacher's override file.
std::unique_ptr<HttpProvider> make_http_provider(storage::ProviderId id, ApiStyle style,
                                                 const HttpManifest& section,
                                                 const storage::RecordStoreRead& records,
                                                 KeySource key_source, bool override_active);

// The key trimmed of white space; none when none is stored, the store failed or it is blank.
std::optional<std::string> read_api_key(const HttpProvider& provider);

// A non-blank override as given, else the section's default model, else the first free model
// of the model cache, else none; a leading "models/" is removed from what was chosen.
std::optional<std::string> choose_http_model(const HttpProvider& provider,
                                             const std::optional<std::string>& override_model);

// A non-blank override, else (OpenAI-compatible only) the base-URL setting when not blank, else
// the section's default; trimmed, every trailing "/" removed.
std::string resolve_base_url(const HttpProvider& provider,
                             const std::optional<std::string>& override_url);

// `base` followed by the section's generate path, "{model}" replaced by the escaped model id.
std::string generation_url(const HttpProvider& provider, const std::string& base,
                           std::string_view model);

// `request` with the key header (prefix + key), the extra headers in name order and the JSON
// content type.
net::Request apply_http_auth(const HttpProvider& provider, net::Request request,
                             std::string_view key);

// The one-shot run: key, model and base URL checked before anything is sent.
// Fails with NO_API_KEY, UNKNOWN "모델을 선택하세요", UNKNOWN with the base-URL sentence, or what
// send_http_generation gives.
Result<RunOutput, AiError> http_generate(const HttpProvider& provider, const RunRequest& request,
                                         const RunOptions& options, std::stop_token stop);

// POSTs `body` to `url` and reads the answer's text. In picture mode an empty text with a
// normal finish is an answer, and an answer that refuses pictures gives the picture refusal
// (see picture_refusal_from_answer). Fails with CANCELLED, TIMEOUT (the options' timeout covers the
// exchange only), NETWORK, the mapped HTTP error, or PARSE_FAILED.
Result<RunOutput, AiError> send_http_generation(const HttpProvider& provider,
                                                const std::string& model, const std::string& url,
                                                std::string_view key, std::string body,
                                                const RunOptions& options, std::stop_token stop,
                                                bool picture_mode);

}  // namespace mireudam::ai
