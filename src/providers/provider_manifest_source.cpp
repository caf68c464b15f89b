/*
 * Finds the provider manifest: a usable override file in the data folder wins, and the built-in
 * copy is the fallback. A bad override therefore does not fail the load; an unusable built-in copy
 * does. The result carries the override's path, or nothing for the built-in copy, so the caller
 * can name the source.
 */
#include "providers/internal/provider_manifest_source.h"

#include <string>

#include "base/log.h"
#include "platform/file_access.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::runtime";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

AiError damaged_builtin(std::string detail) {
  return AiError{AiErrorCode::kUnknown, "내장 AI 제공자 설정(providers.json)이 손상되었습니다.",
                 std::move(detail), false, std::nullopt};
}

// Repeated marks are all dropped: two marks before "{" take six bytes off the front. The result is
// a view into the caller's bytes.
std::string_view without_byte_order_marks(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

}  // namespace

Result<ProvidersManifest, AiError> builtin_providers_manifest(const BuiltinManifestBytes& bytes) {
  // An unset callable, one that returns nothing and bytes that are not UTF-8 all end in the same
  // error.
  std::optional<std::string_view> text = bytes ? bytes() : std::nullopt;
  if (!text || !text::is_valid_utf8(*text)) {
    return fail(damaged_builtin("providers.json is not embedded"));
  }
  auto read = parse_providers_manifest(*text);
  if (!read) return fail(damaged_builtin(read.error().text()));
  return *std::move(read);
}

Result<LoadedManifest, AiError> load_providers_manifest(const storage::DataPaths& paths,
                                                        const BuiltinManifestBytes& builtin) {
  const std::filesystem::path file = paths.data_dir / "overrides" / "providers.json";
  auto bytes = platform::read_file(file);
  if (bytes && text::is_valid_utf8(*bytes)) {
    auto read = parse_providers_manifest(without_byte_order_marks(*bytes));
    if (read) {
      log::warn(kTarget, "사용자 수정 설정 사용: data/overrides/providers.json");
      return LoadedManifest{*std::move(read), file};
    }
    log::warn(kTarget, "data/overrides/providers.json을 읽지 못해 내장 설정을 씁니다: " +
                           json::json_error_text(read.error()));
  }
  auto manifest = builtin_providers_manifest(builtin);
  if (!manifest) return fail(std::move(manifest).error());
  return LoadedManifest{*std::move(manifest), std::nullopt};
}

}  // namespace mireudam::ai
