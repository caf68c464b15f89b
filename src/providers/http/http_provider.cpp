/*
 * Holds the state of an HTTP provider and runs generation requests for both API styles.
 * http_generate settles key, model, address and body, then send_http_generation sends them and
 * reads the answer. The models, the image and tool tables and the status are caches behind
 * separate mutexes, changed through const methods. The status pass fills them, and a run falls
 * back on the model cache when neither its options nor the section names a model. The record store
 * is held as a pointer and must outlive the provider.
 */
#include "providers/http/http_provider.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>

#include "base/version.h"
#include "net/base_url.h"
#include "providers/envelope.h"
#include "providers/http/internal/account.h"
#include "providers/http/internal/http_answers.h"
#include "providers/http/internal/http_errors.h"
#include "providers/http/pictures.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

namespace mireudam::ai {
namespace {

// The built-in document's section of `id`, whatever document is in force: its addresses are
// the ones the status compares against. None when the built-in document cannot be read.
std::optional<HttpManifest> builtin_section(storage::ProviderId id) {
  const auto bytes = embedded_providers_json();
  if (!bytes) return std::nullopt;
  auto manifest = parse_providers_manifest(*bytes);
  if (!manifest) return std::nullopt;
  const HttpManifest* section = manifest->providers.http(id);
  if (section == nullptr) return std::nullopt;
  // Returned as a copy, because the pointer leads into the local manifest.
  return *section;
}

// The default address goes first, since the host notice names the first entry. Addresses that do
// not parse are skipped, and without a built-in section the list is empty.
std::vector<std::string> collect_known_hosts(storage::ProviderId id) {
  std::vector<std::string> hosts;
  const auto section = builtin_section(id);
  if (!section) return hosts;
  if (auto host = net::parse_trimmed_url(section->default_base_url)) hosts.push_back(*host);
  for (const HttpPreset& preset : section->presets) {
    if (auto host = net::parse_trimmed_url(preset.base_url)) hosts.push_back(*host);
  }
  return hosts;
}

// Null stands for both no pattern and one that does not compile; free_by_pattern then answers
// false.
std::unique_ptr<const re2::RE2> compile_free_pattern(const FreeRule& rule) {
  if (!rule.id_pattern) return nullptr;
  RE2::Options options;
  options.set_log_errors(false);
  auto pattern = std::make_unique<const re2::RE2>(*rule.id_pattern, options);
  if (!pattern->ok()) return nullptr;
  return pattern;
}

net::ClientOptions client_options(const HttpProviderSetup& setup) {
  net::ClientOptions options;
  options.user_agent = std::string("Mireudam/") + kVersion;
  options.ca_file = setup.ca_file;
  return options;
}

// The section's paths are appended directly to the address, so "host/v1//" must become "host/v1"
// to avoid doubled slashes.
std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Steps past the inserted text, so a replacement that itself contains the searched text is not
    // replaced again. The searched text must not be empty.
    at += to.size();
  }
  return text;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A negative count would wrap to a huge number in the unsigned result.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Cancelling and time-outs get their own codes, so a user's stop is not shown as a connection
// failure. The remaining kinds carry their text with the key masked.
AiError send_failure(const net::Error& error, std::string_view key) {
  switch (error.kind) {
    case net::ErrorKind::kCancelled:
      return http_cancelled_error();
    case net::ErrorKind::kTimeout:
      return http_timeout_error();
    default:
      return http_transport_error(error.text, key);
  }
}

}  // namespace

// The free pattern is compiled from section_, since the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so section_ must be declared before
// free_pattern_. client_options still finds ca_file intact, because only key_source is moved out
// of the setup.
HttpProvider::HttpProvider(HttpManifest section, HttpProviderSetup setup)
    : id_(setup.id),
      style_(setup.style),
      section_(std::move(section)),
      known_hosts_(collect_known_hosts(setup.id)),
      free_pattern_(compile_free_pattern(section_.free_rule)),
      key_source_(std::move(setup.key_source)),
      records_(setup.records),
      client_(client_options(setup)) {}

HttpProvider::~HttpProvider() = default;

ProviderStatus HttpProvider::status(bool refresh) const {
  return http_provider_status(*this, refresh);
}

Result<RunOutput, AiError> HttpProvider::run(const RunRequest& request, const RunOptions& options,
                                             std::stop_token stop) const {
  return http_generate(*this, request, options, std::move(stop));
}

// The source is asked on each call and nothing is kept here, so a key changed behind it is picked
// up without a new provider.
std::optional<std::string> HttpProvider::read_key() const {
  if (!key_source_) return std::nullopt;
  return key_source_();
}

// The pattern may match anywhere in the id: "free" would also accept "freedom-1", so a rule that
// means a suffix needs an anchor.
bool HttpProvider::free_by_pattern(std::string_view id) const {
  return free_pattern_ && RE2::PartialMatch(id, *free_pattern_);
}

// Returns a copy, so the caller can walk the list while another thread replaces it.
std::vector<ModelInfo> HttpProvider::cached_models() const {
  std::lock_guard lock(models_mu_);
  return model_cache_;
}

void HttpProvider::replace_model_cache(std::vector<ModelInfo> models) const {
  std::lock_guard lock(models_mu_);
  model_cache_ = std::move(models);
}

// None until a listing has filled the cache, or when it holds no free model. With the list sorted
// by sort_models this is the free model with the lowest id.
std::optional<std::string> HttpProvider::first_free_cached_model() const {
  std::lock_guard lock(models_mu_);
  for (const ModelInfo& model : model_cache_) {
    if (model.free) return model.id;
  }
  return std::nullopt;
}

namespace {

// None means that nothing was recorded for the model, which callers must keep apart from a
// recorded false. The mutex passed in must be the one that guards the table.
std::optional<bool> look_up(std::mutex& mu, const std::map<std::string, bool>& table,
                            const std::string& model) {
  std::lock_guard lock(mu);
  const auto found = table.find(model);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

void record(std::mutex& mu, std::map<std::string, bool>& table, const std::string& model,
            bool value) {
  std::lock_guard lock(mu);
  // A later record overwrites an earlier one, while models missing from a new listing keep their
  // old entry.
  table[model] = value;
}

}  // namespace

std::optional<bool> HttpProvider::reads_images(const std::string& model) const {
  return look_up(images_mu_, image_table_, model);
}

void HttpProvider::record_image_input(const std::string& model, bool reads) const {
  record(images_mu_, image_table_, model, reads);
}

std::map<std::string, bool> HttpProvider::image_input_table() const {
  std::lock_guard lock(images_mu_);
  return image_table_;
}

std::optional<bool> HttpProvider::takes_tools(const std::string& model) const {
  return look_up(tools_mu_, tool_table_, model);
}

void HttpProvider::record_tool_support(const std::string& model, bool takes) const {
  record(tools_mu_, tool_table_, model, takes);
}

// True as soon as one model has a record, even if that record says false.
bool HttpProvider::has_tool_records() const {
  std::lock_guard lock(tools_mu_);
  return !tool_table_.empty();
}

// There is one slot: another fingerprint misses, but leaves the stored status in place until
// store_status replaces it.
std::optional<ProviderStatus> HttpProvider::cached_status(const std::string& fingerprint) const {
  std::lock_guard lock(status_mu_);
  if (!status_cache_ || status_cache_->first != fingerprint) return std::nullopt;
  return status_cache_->second;
}

void HttpProvider::store_status(std::string fingerprint, ProviderStatus status) const {
  std::lock_guard lock(status_mu_);
  // Destroys the old pair and builds the new one in its place, so fingerprint and status change
  // together under the lock.
  status_cache_.emplace(std::move(fingerprint), std::move(status));
}

// The change runs while status_mu_ is held, so it must not call cached_status, store_status or
// this method. Without a cached status it is not called.
void HttpProvider::update_cached_status(
    const std::function<void(ProviderStatus&)>& change) const {
  std::lock_guard lock(status_mu_);
  if (status_cache_) change(status_cache_->second);
}

std::unique_ptr<HttpProvider> build_http_provider(const HttpManifest& section,
                                                  HttpProviderSetup setup) {
  return std::make_unique<HttpProvider>(section, std::move(setup));
}

// Leaves ca_file at its default; a caller that needs its own certificate file fills a setup and
// uses build_http_provider.
std::unique_ptr<HttpProvider> make_http_provider(storage::ProviderId id, ApiStyle style,
                                                 const HttpManifest& section,
                                                 const storage::RecordStoreRead& records,
                                                 KeySource key_source, bool override_active) {
  HttpProviderSetup setup;
  setup.id = id;
  setup.style = style;
  setup.key_source = std::move(key_source);
  setup.records = &records;
  auto provider = build_http_provider(section, std::move(setup));
  provider->set_override_active(override_active);
  return provider;
}

// A blank key counts as none. Trimming also drops a line feed picked up in pasting, which would
// otherwise end up in the authorisation header.
std::optional<std::string> read_api_key(const HttpProvider& provider) {
  const std::optional<std::string> stored = provider.read_key();
  if (!stored) return std::nullopt;
  const std::string_view key = text::trim_white_space(*stored);
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

// The run's own choice comes first, then the section's default, then the first free cached model.
// None means that the caller has to ask for a model.
std::optional<std::string> choose_http_model(const HttpProvider& provider,
                                             const std::optional<std::string>& override_model) {
  std::optional<std::string> chosen;
  if (override_model && !text::trim_white_space(*override_model).empty()) {
    chosen = *override_model;
  } else if (provider.section().default_model) {
    chosen = *provider.section().default_model;
  } else {
    chosen = provider.first_free_cached_model();
  }
  // Brings the id to the form used in the model list, so "models/abc" and "abc" name the same
  // model.
  if (chosen && chosen->starts_with("models/")) chosen->erase(0, 7);
  return chosen;
}

// The run's address comes first, then the stored setting, which counts only for the
// OpenAI-compatible style, then the section's default. A blank value falls through to the next
// one. The result has no trailing slash but is not checked, so callers parse it before sending the
// key.
std::string resolve_base_url(const HttpProvider& provider,
                             const std::optional<std::string>& override_url) {
  if (override_url) {
    const std::string_view trimmed = text::trim_white_space(*override_url);
    if (!trimmed.empty()) return strip_trailing_slashes(trimmed);
  }
  if (provider.style() == ApiStyle::kOpenAiCompatible && provider.records() != nullptr) {
    // Copied into a local string, because the trimmed view on the next line needs text that
    // outlives the temporary snapshot.
    const std::string setting = provider.records()->settings_snapshot().ai.openai_compat_base_url;
    const std::string_view trimmed = text::trim_white_space(setting);
    if (!trimmed.empty()) return strip_trailing_slashes(trimmed);
  }
  return strip_trailing_slashes(provider.section().default_base_url);
}

// The model is encoded before it goes into the path, so a slash in its id cannot add a segment. A
// path without "{model}" stays as it is; the OpenAI-style body names the model itself.
std::string generation_url(const HttpProvider& provider, const std::string& base,
                           std::string_view model) {
  return base + replace_all(provider.section().generate_path, "{model}",
                            percent_encode_path_segment(model));
}

net::Request apply_http_auth(const HttpProvider& provider, net::Request request,
                             std::string_view key) {
  const AuthSpec& auth = provider.section().auth;
  // Prefix and key are joined with nothing between them, so a scheme word in the prefix must bring
  // its own space.
  request.headers.push_back({auth.header, auth.prefix + std::string(key)});
  for (const auto& [name, value] : provider.section().extra_headers) {
    request.headers.push_back({name, value});
  }
  request.headers.push_back({"Content-Type", "application/json"});
  // Following a redirect could carry the key header to another host.
  request.follow_redirects = false;
  return request;
}

// Key, model and address are settled in this order, and a failure in one of them returns before a
// request is made.
Result<RunOutput, AiError> http_generate(const HttpProvider& provider, const RunRequest& request,
                                         const RunOptions& options, std::stop_token stop) {
  const std::optional<std::string> key = read_api_key(provider);
  if (!key) return fail(http_no_key_error());
  const std::optional<std::string> model = choose_http_model(provider, options.model);
  if (!model) return fail(plain_ai_error(AiErrorCode::kUnknown, "모델을 선택하세요"));
  const std::string base = resolve_base_url(provider, options.base_url);
  // The address may come from the run's options or the settings, so it is checked before the key
  // is sent to it.
  if (auto checked = net::parse_base_url(base); !checked) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, checked.error()));
  }
  const std::string url = generation_url(provider, base, *model);
  const std::string user_text = append_output_rules(request.prompt, request.nonce);
  // A missing system prompt becomes an empty view, which both body builders leave out. The view
  // points into the request, which outlives its use here.
  const std::string_view system_prompt =
      request.system_prompt ? std::string_view(*request.system_prompt) : std::string_view();
  std::string body = provider.style() == ApiStyle::kGemini
                         ? gemini_generation_body(user_text, system_prompt)
                         : openai_generation_body(*model, user_text, system_prompt);
  return send_http_generation(provider, *model, url, *key, std::move(body), options,
                              std::move(stop), /*picture_mode=*/false);
}

Result<RunOutput, AiError> send_http_generation(const HttpProvider& provider,
                                                const std::string& model, const std::string& url,
                                                std::string_view key, std::string body,
                                                const RunOptions& options, std::stop_token stop,
                                                bool picture_mode) {
  const auto start = std::chrono::steady_clock::now();
  net::Request request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  // Rounded up, so a timeout with a fraction of a millisecond is not shortened: 0.4 ms becomes 1
  // ms and not 0.
  request.deadline = std::chrono::ceil<std::chrono::milliseconds>(options.timeout);
  request.stop = std::move(stop);
  auto response = provider.client().send(apply_http_auth(provider, std::move(request), key));
  if (!response) return fail(send_failure(response.error(), key));
  if (response->status < 200 || response->status > 299) {
    // The refusal check comes before the general status error, so that a recognised refusal of the
    // picture is reported as such.
    if (picture_mode) {
      if (auto refused = picture_refusal_from_answer(provider, model, response->status,
                                                     response->body)) {
        return fail(*std::move(refused));
      }
    }
    return fail(http_status_error(provider.section(), response->status, response->body, key));
  }
  const std::optional<nlohmann::json> answer = parse_answer_json(response->body);
  if (!answer) return fail(no_answer_text_error(response->body, key));
  const bool gemini = provider.style() == ApiStyle::kGemini;
  std::string text = gemini ? read_gemini_answer_text(*answer) : read_openai_answer_text(*answer);
  // The finish reason is looked at only for Gemini; an OpenAI-style answer counts as finished
  // normally.
  const bool normal_finish = !gemini || gemini_finished_normally(*answer);
  // Blank text is an error, except in picture mode after a normal finish. A Gemini picture answer
  // with "STOP" and no parts returns an empty text, while the same answer with another reason
  // fails.
  if (text::trim_white_space(text).empty() && !(picture_mode && normal_finish)) {
    return fail(no_answer_text_error(response->body, key));
  }
  RunOutput output;
  // Handed on as received, markers included; cutting out the body is a later step.
  output.text = std::move(text);
  output.model = model;
  // The model that the service reports replaces the requested one, since the two can differ, for
  // instance when an alias was asked for.
  if (answer->is_object() && !answer->empty()) {
    const auto reported = answer->find(gemini ? "modelVersion" : "model");
    if (reported != answer->end() && reported->is_string()) output.model = reported->get<std::string>();
  }
  output.duration_ms = elapsed_ms(start);
  return output;
}

}  // namespace mireudam::ai
