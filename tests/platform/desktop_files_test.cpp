/*
 * Checks two text conversions: file extensions into dialog patterns for any letter case, and paths
 * into file addresses.
 */
#include "platform/desktop_files.h"

#include <gtest/gtest.h>

namespace mireudam::platform {
namespace {

TEST(DesktopFilesTest, DialogPatternsMatchEveryLetterCase) {
  struct Case {
    const char* extension;
    const char* pattern;
  };
  // Only letters get a bracket pair: the 7 of "7z" stays as it is.
  const Case kCases[] = {
      {"pdf", "*.[pP][dD][fF]"}, {"*", "*"}, {"MD", "*.[mM][dD]"}, {"7z", "*.7[zZ]"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(case_insensitive_pattern(c.extension), c.pattern);
  }
}

TEST(DesktopFilesTest, FileAddressesEscapeEverythingButPlainCharacters) {
  EXPECT_EQ(file_url("/tmp/a-b_c.~txt"), "file:///tmp/a-b_c.~txt");
  // Escapes work on UTF-8 bytes, so 보 becomes three: %EB%B3%B4.
  EXPECT_EQ(file_url("/tmp/보 고#?.txt"), "file:///tmp/%EB%B3%B4%20%EA%B3%A0%23%3F.txt");
}

}  // namespace
}  // namespace mireudam::platform
