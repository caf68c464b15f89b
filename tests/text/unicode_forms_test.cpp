/*
 * Checks the conversion of text to its composed (NFC) and decomposed (NFD) forms. Invalid bytes
 * become U+FFFD in both, and full-width Ａ stays as it is because these are the canonical forms,
 * not the compatibility ones.
 */
#include "text/unicode_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace mireudam::text {
namespace {

TEST(UnicodeFormsTest, ComposesAndDecomposes) {
  struct Case {
    const char* name;
    std::string text, nfc, nfd;
  };
  const Case kCases[] = {
      {"a syllable", "한", "한", "\u1112\u1161\u11AB"},
      {"conjoining jamo", "\u1112\u1161\u11AB", "한", "\u1112\u1161\u11AB"},
      {"an accent", "e\u0301", "é", "e\u0301"},
      {"ASCII", "abc 123", "abc 123", "abc 123"},
      {"invalid bytes", "a\xFF", "a\uFFFD", "a\uFFFD"},
      {"empty", "", "", ""},
      {"full-width stays", "Ａ", "Ａ", "Ａ"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_nfc(c.text), c.nfc);
    EXPECT_EQ(to_nfd(c.text), c.nfd);
  }
}

}  // namespace
}  // namespace mireudam::text
