/*
 * Compares each byte with fixed ASCII ranges, so the result does not depend on the locale and
 * UTF-8 bytes outside ASCII are refused.
 */
#include "storage/record_id.h"

namespace mireudam::storage {

bool is_valid_record_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxRecordIdLength) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace mireudam::storage
