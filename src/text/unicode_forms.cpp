#include "text/unicode_forms.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>

namespace mireudam::text {
namespace {

std::string normalize(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = instance(status);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (U_FAILURE(status) || normalizer == nullptr) return std::string(text);
  icu::UnicodeString normalized = normalizer->normalize(unicode, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_nfc(std::string_view text) {
  return normalize(text, &icu::Normalizer2::getNFCInstance);
}

std::string to_nfd(std::string_view text) {
  return normalize(text, &icu::Normalizer2::getNFDInstance);
}

}  // namespace mireudam::text
