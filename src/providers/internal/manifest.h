// providers.json: the provider manifest, one JSON document holding what is particular to each AI
// service behind the five providers. The program carries one copy built in; the teacher's
// override file replaces it whole. The reader is strict: keys match exactly, unknown keys and
// unknown sections under "providers" are skipped, a repeated or missing required key refuses the
// whole document (maps allow repeats: the later value wins), an optional key may be absent or
// null, and every refusal ends with " at line L column C". Nothing of a refused document is
// returned. Records are immutable after loading: any thread reads them without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"
#include "providers/cli_manifest.h"
#include "providers/internal/provider_status.h"
#include "providers/manifest_entries.h"
#include "storage/settings_enums.h"

namespace mireudam::ai {

struct ClipboardManifest {
  std::string name;
  ProviderMode mode = ProviderMode::kRoundtrip;  // read and checked; the bridge ignores it
  std::vector<ClipboardSite> sites;              // in the order offered

  bool operator==(const ClipboardManifest&) const = default;
};

// One service known for an HTTP API kind.
struct HttpPreset {
  std::string id;
  std::string label;
  std::string base_url;
  std::string key_url;

  bool operator==(const HttpPreset&) const = default;
};

// How the API key travels: header `header` with the value prefix + key.
struct AuthSpec {
  std::string header;
  std::string prefix;  // required, may be empty

  bool operator==(const AuthSpec&) const = default;
};

// Which listed models count as free.
struct FreeRule {
  std::optional<std::string> id_pattern;  // an id it matches is free
  bool zero_pricing = false;              // all listed prices zero is free too

  bool operator==(const FreeRule&) const = default;
};

struct HttpManifest {
  std::string name;
  ProviderMode mode = ProviderMode::kSync;
  std::vector<HttpPreset> presets;
  std::string default_base_url;
  AuthSpec auth;
  std::string models_path;
  std::string generate_path;  // "{model}" stands for the model id
  std::map<std::string, std::string> extra_headers;  // name order; a repeated name keeps the later
  FreeRule free_rule;
  std::optional<std::string> default_model;
  std::map<std::string, AiErrorCode> status_codes;  // exact decimal text of an HTTP status
  std::vector<ErrorPattern> error_patterns;
  HelpMap help;
  std::optional<std::string> data_warning;

  bool operator==(const HttpManifest&) const = default;
};

// The five sections, one per ProviderId.
struct ProviderManifests {
  ClipboardManifest clipboard;
  CliManifest claude_cli;
  CliManifest codex_cli;
  HttpManifest openai_compat;
  HttpManifest gemini_api;

  // The command-line section of `id` (claude-cli, codex-cli), else nullptr.
  const CliManifest* cli(storage::ProviderId id) const;
  // The HTTP section of `id` (openai-compat, gemini-api), else nullptr.
  const HttpManifest* http(storage::ProviderId id) const;

  bool operator==(const ProviderManifests&) const = default;
};

struct ProvidersManifest {
  std::uint32_t schema_version = 0;  // the built-in document has 1; loading does not test it
  ProviderManifests providers;

  bool operator==(const ProvidersManifest&) const = default;
};

const json::StructReader<HttpPreset>& describe(std::type_identity<HttpPreset>);
const json::StructReader<AuthSpec>& describe(std::type_identity<AuthSpec>);
const json::StructReader<FreeRule>& describe(std::type_identity<FreeRule>);
const json::StructReader<HttpManifest>& describe(std::type_identity<HttpManifest>);
const json::StructReader<ClipboardManifest>& describe(std::type_identity<ClipboardManifest>);
const json::StructReader<ProviderManifests>& describe(std::type_identity<ProviderManifests>);
const json::StructReader<ProvidersManifest>& describe(std::type_identity<ProvidersManifest>);

// Reads a whole document (the bytes as stored; byte-order marks are the loader's to remove).
// On refusal: the reader's error, whose text() ends with " at line L column C".
json::ReadResult<ProvidersManifest> parse_providers_manifest(std::string_view bytes);

// The built-in document's bytes as compiled into the program, or nothing when the build did not
// embed it.
std::optional<std::string_view> embedded_providers_json();

// The AI error code that `manifest` gives an HTTP failure of `status`, looked up by the status
// written in decimal (so a key "0429" or " 429" never matches).
std::optional<AiErrorCode> status_code_error(const HttpManifest& manifest, unsigned status);

// The clipboard site whose id is `id`, or nullptr.
const ClipboardSite* find_clipboard_site(const ClipboardManifest& manifest, std::string_view id);

}  // namespace mireudam::ai
