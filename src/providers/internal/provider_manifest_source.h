// Choosing the provider manifest in force when the AI runtime is built: the teacher's override
// data/overrides/providers.json when it reads as a manifest, else the built-in document. Called
// once per process; a changed override counts from the next start.
// Thread rule: pure apart from reading the override file and logging; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "providers/ai_error.h"
#include "providers/internal/manifest.h"
#include "storage/data_paths.h"
#include "util/result.h"

namespace mireudam::ai {

// Where the built-in document's bytes come from: the embedded file, or a test's stand-in.
using BuiltinManifestBytes = std::function<std::optional<std::string_view>()>;

struct LoadedManifest {
  ProvidersManifest manifest;
  std::optional<std::filesystem::path> source;  // the override file's path; none: built-in

  bool override_active() const { return source.has_value(); }
};

// The built-in manifest. Fails with UNKNOWN "내장 AI 제공자 설정(providers.json)이 손상되었습니다.",
// not retryable, no action, and the detail "providers.json is not embedded" (missing or not
// UTF-8) or the reader's refusal text.
Result<ProvidersManifest, AiError> builtin_providers_manifest(
    const BuiltinManifestBytes& bytes = embedded_providers_json);

// The manifest in force. A missing, unreadable or non-UTF-8 override gives the built-in one
// silently; any number of leading U+FEFF are skipped; a readable override logs "사용자 수정 설정
// 사용: data/overrides/providers.json", a refused one "data/overrides/providers.json을 읽지 못해
// 내장 설정을 씁니다: JSON {kind} 오류({line}행 {column}열)". Fails only as the built-in one does.
Result<LoadedManifest, AiError> load_providers_manifest(
    const storage::DataPaths& paths, const BuiltinManifestBytes& builtin = embedded_providers_json);

}  // namespace mireudam::ai
