/*
 * Checks that base64_decode accepts one spelling for each byte string and returns no value for any
 * other listed text. One table pairs each text with its bytes or with nullopt.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace mireudam::util {
namespace {

TEST(Base64Test, DecodesOnlyCanonicalStandardText) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> bytes;
  };
  // "QQ==" carries 010000 010000: eight bits make 'A' and the four left over are zero. "QR=="
  // leaves 0001, so it is refused. Explicit lengths keep zero bytes in the expected strings.
  const Case kCases[] = {
      {"empty", "", std::string()},
      {"one byte", "QQ==", std::string("A")},
      {"two bytes", "QUI=", std::string("AB")},
      {"three bytes", "QUJD", std::string("ABC")},
      {"all of the alphabet's high end", "+/+/", std::string("\xfb\xff\xbf", 3)},
      {"zero bytes kept", "AAA=", std::string("\0\0", 2)},
      {"stray bits after one byte", "QR==", std::nullopt},
      {"stray bits after two bytes", "QUJ=", std::nullopt},
      {"padding missing", "QQ", std::nullopt},
      {"too much padding", "Q===", std::nullopt},
      {"padding inside", "QQ==QUJD", std::nullopt},
      {"url alphabet", "-_-_", std::nullopt},
      {"white space", "QUJD\n", std::nullopt},
      {"padding then a character", "QQ=A", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace mireudam::util
