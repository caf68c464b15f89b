/*
 * Maps the JSON keys of providers.json to struct fields and offers lookups on the parsed result.
 * Each describe overload holds the key table for one type, and the tables nest from
 * ProvidersManifest through ProviderManifests down to the small records. Text from
 * embedded_providers_json can be handed to parse_providers_manifest, after which cli, http and the
 * find functions pick out single parts. Those lookups return pointers into the manifest they were
 * given, so that manifest must outlive them.
 */
#include "providers/internal/manifest.h"

#include "storage/embedded_tree.h"

namespace mireudam::ai {

const json::StructReader<ModelInfo>& describe(std::type_identity<ModelInfo>) {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together; later calls share the same table. The other describe functions rely on this too.
  static const auto reader = json::StructReader<ModelInfo>("ModelInfo", 0)
                                 .required("id", &ModelInfo::id)
                                 .required("label", &ModelInfo::label)
                                 .required("free", &ModelInfo::free)
                                 .optional("images", &ModelInfo::images)
                                 .defaulted("efforts", &ModelInfo::efforts);
  return reader;
}

const json::StructReader<ClipboardSite>& describe(std::type_identity<ClipboardSite>) {
  static const auto reader = json::StructReader<ClipboardSite>("ClipboardSite", 0)
                                 .required("id", &ClipboardSite::id)
                                 .required("label", &ClipboardSite::label)
                                 .required("url", &ClipboardSite::url);
  return reader;
}

// The strings are the file format and the members are only its C++ side: a field can be renamed
// freely, but changing "copyCommand" would stop existing files from filling copy_command.
const json::StructReader<HelpEntry>& describe(std::type_identity<HelpEntry>) {
  static const auto reader = json::StructReader<HelpEntry>("HelpEntry", 0)
                                 .required("message", &HelpEntry::message)
                                 .required("steps", &HelpEntry::steps)
                                 .optional("url", &HelpEntry::url)
                                 .optional("copyCommand", &HelpEntry::copy_command);
  return reader;
}

// The pattern is kept as text and not compiled at this point.
const json::StructReader<ErrorPattern>& describe(std::type_identity<ErrorPattern>) {
  static const auto reader = json::StructReader<ErrorPattern>("ErrorPattern", 0)
                                 .required("pattern", &ErrorPattern::pattern)
                                 .required("code", &ErrorPattern::code);
  return reader;
}

// The pointer refers to the map's own entry. Adding other entries leaves it valid; erasing that
// entry or destroying the map does not.
const HelpEntry* find_help_entry(const HelpMap& help, AiErrorCode code) {
  auto found = help.find(code);
  return found == help.end() ? nullptr : &found->second;
}

const json::StructReader<HttpPreset>& describe(std::type_identity<HttpPreset>) {
  static const auto reader = json::StructReader<HttpPreset>("HttpPreset", 0)
                                 .required("id", &HttpPreset::id)
                                 .required("label", &HttpPreset::label)
                                 .required("baseUrl", &HttpPreset::base_url)
                                 .required("keyUrl", &HttpPreset::key_url);
  return reader;
}

const json::StructReader<AuthSpec>& describe(std::type_identity<AuthSpec>) {
  static const auto reader = json::StructReader<AuthSpec>("AuthSpec", 0)
                                 .required("header", &AuthSpec::header)
                                 .required("prefix", &AuthSpec::prefix);
  return reader;
}

// The id pattern may be left out, but a section must state zeroPricing either way.
const json::StructReader<FreeRule>& describe(std::type_identity<FreeRule>) {
  static const auto reader = json::StructReader<FreeRule>("FreeRule", 0)
                                 .optional("idPattern", &FreeRule::id_pattern)
                                 .required("zeroPricing", &FreeRule::zero_pricing);
  return reader;
}

// Only defaultModel and dataWarning may be left out. Lists and tables such as presets, statusCodes
// and errorPatterns must be present, so a section with nothing to say there still needs the key.
const json::StructReader<HttpManifest>& describe(std::type_identity<HttpManifest>) {
  static const auto reader = json::StructReader<HttpManifest>("HttpManifest", 0)
                                 .required("name", &HttpManifest::name)
                                 .required("mode", &HttpManifest::mode)
                                 .required("presets", &HttpManifest::presets)
                                 .required("defaultBaseUrl", &HttpManifest::default_base_url)
                                 .required("auth", &HttpManifest::auth)
                                 .required("modelsPath", &HttpManifest::models_path)
                                 .required("generatePath", &HttpManifest::generate_path)
                                 .required("extraHeaders", &HttpManifest::extra_headers)
                                 .required("freeRule", &HttpManifest::free_rule)
                                 .optional("defaultModel", &HttpManifest::default_model)
                                 .required("statusCodes", &HttpManifest::status_codes)
                                 .required("errorPatterns", &HttpManifest::error_patterns)
                                 .required("help", &HttpManifest::help)
                                 .optional("dataWarning", &HttpManifest::data_warning);
  return reader;
}

const json::StructReader<ClipboardManifest>& describe(std::type_identity<ClipboardManifest>) {
  static const auto reader = json::StructReader<ClipboardManifest>("ClipboardManifest", 0)
                                 .required("name", &ClipboardManifest::name)
                                 .required("mode", &ClipboardManifest::mode)
                                 .required("sites", &ClipboardManifest::sites);
  return reader;
}

// The keys are provider names with hyphens, not field names. All five sections are required, which
// is why cli and http can hand out member addresses without asking whether a section was present.
const json::StructReader<ProviderManifests>& describe(std::type_identity<ProviderManifests>) {
  static const auto reader = json::StructReader<ProviderManifests>("ProviderManifests", 0)
                                 .required("clipboard", &ProviderManifests::clipboard)
                                 .required("claude-cli", &ProviderManifests::claude_cli)
                                 .required("codex-cli", &ProviderManifests::codex_cli)
                                 .required("openai-compat", &ProviderManifests::openai_compat)
                                 .required("gemini-api", &ProviderManifests::gemini_api);
  return reader;
}

const json::StructReader<ProvidersManifest>& describe(std::type_identity<ProvidersManifest>) {
  static const auto reader = json::StructReader<ProvidersManifest>("ProvidersManifest", 0)
                                 .required("schemaVersion", &ProvidersManifest::schema_version)
                                 .required("providers", &ProvidersManifest::providers);
  return reader;
}

// Null means that the provider is not a command-line tool, so callers must test the result. The
// default branch also takes in newly added ids, without a compiler warning: a new tool needs its
// own case here.
const CliManifest* ProviderManifests::cli(storage::ProviderId id) const {
  switch (id) {
    case storage::ProviderId::kClaudeCli:
      return &claude_cli;
    case storage::ProviderId::kCodexCli:
      return &codex_cli;
    default:
      return nullptr;
  }
}

// Shares no id with cli, so at most one of the two gives a section for a provider. The clipboard
// gets null from both.
const HttpManifest* ProviderManifests::http(storage::ProviderId id) const {
  switch (id) {
    case storage::ProviderId::kOpenaiCompat:
      return &openai_compat;
    case storage::ProviderId::kGeminiApi:
      return &gemini_api;
    default:
      return nullptr;
  }
}

json::ReadResult<ProvidersManifest> parse_providers_manifest(std::string_view bytes) {
  return json::read_text<ProvidersManifest>(bytes);
}

// A missing entry and a folder of that name both give nothing, while an empty file gives an empty
// text. The text is not copied here, so the view depends on the embedded data staying in place.
std::optional<std::string_view> embedded_providers_json() {
  const storage::BuiltinEntry* entry = storage::embedded_file("providers.json");
  if (entry == nullptr || !entry->is_file()) return std::nullopt;
  return entry->contents();
}

std::optional<AiErrorCode> status_code_error(const HttpManifest& manifest, unsigned status) {
  // JSON object keys are strings, so the number is looked up in plain decimal: 429 finds "429",
  // but a key such as "4xx" or "0429" never matches.
  auto found = manifest.status_codes.find(std::to_string(status));
  // Nothing means that the manifest has no rule for this status, which leaves the choice of error
  // to the caller.
  if (found == manifest.status_codes.end()) return std::nullopt;
  return found->second;
}

// Compares ids exactly, including case, and returns the first match if an id occurs twice. The
// pointer goes stale when the sites vector is changed or destroyed.
const ClipboardSite* find_clipboard_site(const ClipboardManifest& manifest, std::string_view id) {
  for (const ClipboardSite& site : manifest.sites) {
    if (site.id == id) return &site;
  }
  return nullptr;
}

}  // namespace mireudam::ai
