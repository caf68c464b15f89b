/*
 * Puts UTF-8 text into NFC or NFD through ICU; the two entry points differ only in the normaliser
 * getter they hand to one shared routine.
 */
#include "text/unicode_forms.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "text/utf8.h"

namespace mireudam::text {
namespace {

std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  std::string valid = to_utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = instance(status);
  // A failure here or in the normalising call is not reported: the caller gets the repaired but
  // unnormalised text, without partial output.
  if (U_FAILURE(status)) return valid;
  const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  form->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace

std::string to_nfc(std::string_view text) {
  return normalized(text, icu::Normalizer2::getNFCInstance);
}

std::string to_nfd(std::string_view text) {
  return normalized(text, icu::Normalizer2::getNFDInstance);
}

}  // namespace mireudam::text
