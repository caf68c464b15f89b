// The small records that several sections of providers.json share and that the provider status
// repeats: a model offered, a chat site of the clipboard bridge, a help entry per AI error code,
// and an error pattern. Read under the manifest's rules (exact keys, unknown keys skipped,
// duplicates and missing required keys refused). Plain values; the readers may run on any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"
#include "providers/ai_error.h"

namespace mireudam::ai {

// One model a provider offers.
struct ModelInfo {
  std::string id;
  std::string label;
  bool free = false;
  std::optional<bool> images;        // not set: not stated
  std::vector<std::string> efforts;  // may be left out (empty), never null

  bool operator==(const ModelInfo&) const = default;
};

// One chat site of the clipboard bridge.
struct ClipboardSite {
  std::string id;
  std::string label;
  std::string url;

  bool operator==(const ClipboardSite&) const = default;
};

// The help shown with one AI error code of one provider.
struct HelpEntry {
  std::string message;
  std::vector<std::string> steps;  // required, may be empty
  std::optional<std::string> url;
  std::optional<std::string> copy_command;

  bool operator==(const HelpEntry&) const = default;
};

// Help per AI error code, in the code order of the AI error value.
using HelpMap = std::map<AiErrorCode, HelpEntry>;

// A failure text matching `pattern` (inline flags such as "(?i)") gives `code`.
struct ErrorPattern {
  std::string pattern;
  AiErrorCode code = AiErrorCode::kUnknown;

  bool operator==(const ErrorPattern&) const = default;
};

const json::StructReader<ModelInfo>& describe(std::type_identity<ModelInfo>);
const json::StructReader<ClipboardSite>& describe(std::type_identity<ClipboardSite>);
const json::StructReader<HelpEntry>& describe(std::type_identity<HelpEntry>);
const json::StructReader<ErrorPattern>& describe(std::type_identity<ErrorPattern>);

// The help entry for `code`, or nullptr when the section has none.
const HelpEntry* find_help_entry(const HelpMap& help, AiErrorCode code);

}  // namespace mireudam::ai
