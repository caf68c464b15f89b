/*
 * Reads, writes and deletes one secret per provider through the SecretStore it is given, using the
 * provider's enum name as the account. Store failures become AiError values through
 * credential_error, and the text is checked on both ways: for UTF-8 when reading, for length when
 * writing.
 */
#include "providers/credential_store.h"

#include <fmt/format.h>

#include <string_view>

#include "text/utf8.h"

namespace mireudam::ai {
namespace {

// UTF-16 code units of valid UTF-8 text: one per character, two for one outside the BMP (a
// four-byte sequence).
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    // "a가😀" counts 1 + 1 + 2 = 4 units.
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string label_for(std::string_view provider) {
  return fmt::format("미르담 API 키 ({})", provider);
}

}  // namespace

AiError credential_error(const platform::SecretStoreError& failure) {
  return AiError{AiErrorCode::kUnknown, "자격 증명 저장소 오류", failure.description, false,
                 std::nullopt};
}

Result<std::optional<std::string>, AiError> read_secret(platform::SecretStore& store,
                                                        storage::ProviderId provider) {
  auto stored = store.read(json::enum_name(provider));
  if (!stored) return fail(credential_error(stored.error()));
  // The outer value tells whether an entry exists, so a missing one skips this check and is
  // returned as an empty optional, not as an error.
  if (*stored && !text::is_valid_utf8(**stored)) {
    return fail(credential_error({"Data is not UTF-8 encoded"}));
  }
  return *std::move(stored);
}

Result<void, AiError> write_secret(platform::SecretStore& store, storage::ProviderId provider,
                                   const std::optional<std::string>& key) {
  const std::string_view account = json::enum_name(provider);
  const std::string_view trimmed = key ? text::trim_white_space(*key) : std::string_view();
  // An absent key, an empty one and one of white space alone all arrive here as empty text and
  // delete the entry.
  if (trimmed.empty()) {
    if (auto removed = store.remove(account); !removed) {
      return fail(credential_error(removed.error()));
    }
    return {};
  }
  // The limit of 1280 units is 2560 bytes in UTF-16, the number in the message.
  if (utf16_units(trimmed) > kMaxSecretUnits) {
    return fail(credential_error({"Attribute 'password' is longer than platform limit of 2560 chars"}));
  }
  if (auto written = store.write(account, trimmed, label_for(account)); !written) {
    return fail(credential_error(written.error()));
  }
  return {};
}

}  // namespace mireudam::ai
