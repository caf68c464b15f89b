/*
 * Compares byte by byte after lowering A to Z, with the lengths checked first so that one index is
 * valid in both texts.
 */
#include "text/ascii_case.h"

namespace mireudam::text {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace mireudam::text
