/*
 * Checks the UTF-8 layer: lossy decoding, validity, reading forwards and backwards, the byte-order
 * mark, trimming, and counting or cutting by characters. Small tables pin the exact answers, while
 * the faster paths for validity and trimming are compared with a plain walk over the characters on
 * many built texts. Those comparisons rest on decode_utf8_at and trim_chars_if, so a mistake
 * shared by both sides shows only in the tables.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace mireudam::text {
namespace {

// U+FFFD in UTF-8, the mark that stands in the expected texts for a broken sequence.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextTest, LossyDecodingReplacesMaximalSubparts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // A cut sequence that began well gives one mark for all its bytes, so F0 9F 98 before A gives
  // one. Bytes that can't begin or continue a character count singly: C0 is never a lead and A0
  // may not follow ED, so C0 AF gives two marks and ED A0 80 three.
  const Case kCases[] = {
      {"ASCII and Hangul", "abc 가나다", "abc 가나다"},
      {"four-byte character", "😀", "😀"},
      {"stray continuation", "a\x80z", "a" + kFffd + "z"},
      {"byte never used", "\xFF", kFffd},
      {"cut two-byte at end", "a\xC3", "a" + kFffd},
      {"cut three-byte at end", "\xEA\xB0", kFffd},
      {"cut four-byte before ASCII",
       "\xF0\x9F\x98"
       "A",
       kFffd + "A"},
      {"long ASCII run around a bad byte", "abcdefghijk\x80lmnopqrstuvwxyz",
       "abcdefghijk" + kFffd + "lmnopqrstuvwxyz"},
      {"long ASCII run ending cut", "abcdefgh12345678\xEA\xB0", "abcdefgh12345678" + kFffd},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\x80", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"mixed sequence",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.expected);
    // Replacing changes a text exactly when something in it is broken, so an unchanged text must
    // also be a valid one.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected);
    EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.bytes)));
  }
}

// What the validity check must answer: every character decodes as valid, one after the other.
bool valid_by_characters(std::string_view bytes) {
  // The step is the length the decoder reports, so the walk stays on character boundaries up to
  // the first invalid one, where it ends.
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

TEST(TextTest, ValidityOfLongRunsAgreesWithTheDecoderAtEveryPlace) {
  // Past the first byte beyond ASCII, long runs are checked in wide blocks: each odd sequence is
  // tried at every place of a run of Hangul longer than two blocks, and every lead and second
  // byte of a sequence inside such a run.
  std::string hangul;
  while (hangul.size() < 150) hangul += "학생이 했다 힣 가나 ";  // ED leads beside EA and EB
  // Some of these are well formed on purpose: ED 9F BF is the last character before the surrogates
  // and F4 8F BF BF is U+10FFFF. A check that refused any unusual lead byte would fail on them.
  const std::string pieces[] = {
      "\x80",         "\xFF",         "\xC1\xBF",         "\xE0\x80\x80",
      "\xED\xA0\x80", "\xED\x9F\xBF", "\xF4\x90\x80\x80", "\xF4\x8F\xBF\xBF",
      "\xEA\xB0",     "\xF0\x9F\x98", "\xC2\x80",         "\xEF\xBF\xBF"};
  for (const std::string& piece : pieces) {
    // The place is counted in bytes, so the piece also lands inside a syllable and breaks it. That
    // is why the expected answer comes from the decoder and not from the table.
    for (std::size_t at = 0; at <= hangul.size(); ++at) {
      const std::string text = hangul.substr(0, at) + piece + hangul.substr(at);
      SCOPED_TRACE(testing::Message() << "piece of " << piece.size() << " bytes at " << at);
      ASSERT_EQ(is_valid_utf8(text), valid_by_characters(text));
      // The same text cut right after the piece, so that a sequence left open at the very end is
      // tried as well.
      ASSERT_EQ(is_valid_utf8(text.substr(0, at + piece.size())),
                valid_by_characters(text.substr(0, at + piece.size())));
    }
  }
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      // Ninety bytes are three copies of the 28-byte phrase and two more syllables, so the cut
      // falls between characters and only the four inserted bytes decide the answer.
      std::string text = hangul.substr(0, 90);
      text += static_cast<char>(lead);
      text += static_cast<char>(second);
      // Two continuation bytes complete a four-byte lead: F0 90 80 80 is valid, F0 80 80 80 is
      // overlong. After a shorter lead at least one of them is left over, so the text is invalid.
      text += "\x80\x80";
      text += hangul.substr(90);
      ASSERT_EQ(is_valid_utf8(text), valid_by_characters(text)) << lead << " " << second;
    }
  }
  EXPECT_TRUE(is_valid_utf8(hangul));
  EXPECT_TRUE(is_valid_utf8("abcdefghijklmnop"));
  // Also sixteen bytes like the line above, but the last one opens a character that never comes.
  EXPECT_FALSE(is_valid_utf8("abcdefghijklmno\xEA"));
  EXPECT_TRUE(is_valid_utf8(""));
}

TEST(TextTest, ReadsCodePointsAndCharactersBackwards) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string code_points;
  };
  const Case kCases[] = {
      {"empty", "", U""},
      {"ASCII, Hangul and a four-byte character", "a가😀", U"a가😀"},
      {"stray continuation", "a\x80z", U"a\uFFFDz"},
      {"cut three-byte at end", "가\xEA\xB0", U"가\uFFFD"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"three bytes up to the surrogates", "\xE1\x80\x80\xED\x9F\xBF\xED\x9E\xA3",
       U"\u1000\uD7FF\uD7A3"},
      {"surrogate after a syllable", "힣\xED\xA0\x80", U"힣\uFFFD\uFFFD\uFFFD"},
      {"three-byte cut by ASCII",
       "\xEC\x95"
       "a",
       U"\uFFFDa"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_code_points(c.text), c.code_points);
  }

  // Backwards from every character boundary of a valid text, the character read forwards there.
  const std::string text = "a가😀\u00E9";
  // Starts only at character boundaries; pos plus the forward length is then the end of that
  // character, which is where char_before begins to look.
  for (std::size_t pos = 0; pos < text.size(); pos += char_length_at(text, pos)) {
    const Utf8Char forwards = decode_utf8_at(text, pos);
    const Utf8Char backwards = char_before(text, pos + forwards.length);
    EXPECT_EQ(backwards.value, forwards.value);
    EXPECT_EQ(backwards.length, forwards.length);
    EXPECT_TRUE(backwards.valid);
  }
  // Bytes that do not end a character read back as one invalid U+FFFD.
  EXPECT_FALSE(char_before("a\x80", 2).valid);
  // The stray byte is reported by itself and not joined to the letter before it.
  EXPECT_EQ(char_before("a\x80", 2).value, kReplacementCharacter);
  // The position is the end of the text: three bytes of 가 and two of a cut character, which must
  // not read back as 가.
  EXPECT_EQ(char_before("가\xEA\xB0", 5).value, kReplacementCharacter);
}

TEST(TextTest, ByteOrderMark) {
  EXPECT_EQ(strip_utf8_bom("\xEF\xBB\xBF{}"), "{}");
  // Only one mark is taken off; a second one is content and stays.
  EXPECT_EQ(strip_utf8_bom("\xEF\xBB\xBF\xEF\xBB\xBF"), "\xEF\xBB\xBF");
  EXPECT_EQ(strip_utf8_bom("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(strip_utf8_bom("{}"), "{}");
  EXPECT_EQ(decode_text_file("\xEF\xBB\xBF가\xFF"), "가" + kFffd);
  // Two bytes are not a whole mark, so nothing is stripped and the lossy decoding turns them into
  // a single U+FFFD.
  EXPECT_EQ(decode_text_file("\xEF\xBB"), kFffd);
}

TEST(TextTest, TrimsUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"ASCII", " \t\r\n가 나\v\f", "가 나"},
      {"ideographic and no-break", "\u3000\u00A0가\u3000", "가"},
      {"line and paragraph separators", "\u2028\u2029x\u205F\u202F\u0085\u1680", "x"},
      {"en quad to hair space", "\u2000\u200Ax", "x"},
      {"only white space", " \u3000\t", ""},
      {"zero-width space is not white space", "\u200Bx", "\u200Bx"},
      {"byte-order mark is not white space", "\uFEFFx", "\uFEFFx"},
      {"invalid bytes stay", " \xFF ", "\xFF"},
  };
  // Only the ends are trimmed, so the space inside 가 나 stays. An invalid byte is not white space
  // and stops the trimming.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_white_space(c.text), c.expected);
  }
}

TEST(TextTest, TrimmingByTheEndsAgreesWithTheWholeWalk) {
  // Texts with valid, white, broken and stray bytes at both ends: the first and last characters
  // are read directly, the rest only when one of them is white space or broken.
  const std::string ends[] = {"",     "a",    " ",    "\u3000", "\u00A0", "가",   "\xEA\xB0",
                              "\x80", "\xBF", "\xFF", "\xE2\x80", "\xF0\x9F\x98\x80", "\xED\xA0\x80"};
  const std::string middles[] = {"", "나", " x ", "\xC2", "\x80\x80\x80", "a\u2028b"};
  for (const std::string& head : ends) {
    for (const std::string& middle : middles) {
      for (const std::string& tail : ends) {
        // Joining can make new characters: the head E2 80 before the middle 80 80 80 becomes
        // U+2000, which is white space, followed by two stray bytes.
        const std::string text = head + middle + tail;
        SCOPED_TRACE(testing::PrintToString(text));
        ASSERT_EQ(trim_white_space(text), trim_chars_if(text, is_unicode_white_space));
      }
    }
  }
}

TEST(TextTest, CountsAndCutsByCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
    std::size_t cut_to;
    std::string cut;
  };
  const Case kCases[] = {
      {"empty", "", 0, 3, ""},
      {"Hangul", "가나다라", 4, 2, "가나"},
      {"four-byte character kept whole", "a😀b", 3, 2, "a😀"},
      {"shorter than the limit", "abc", 3, 10, "abc"},
      {"cut to nothing", "가", 1, 0, ""},
      {"invalid byte counts once",
       "a\xFF"
       "b",
       3, 2, "a\xFF"},
  };
  // The limit counts characters, not bytes: a😀b cut to 2 keeps five bytes. An invalid byte counts
  // as one character and is copied unchanged.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_chars(c.text), c.count);
    EXPECT_EQ(truncate_chars(c.text, c.cut_to), c.cut);
  }
}

// The six are the space, tab, CR, LF, U+00A0 and U+3000, and they go from inside the text too, not
// only from its ends.
TEST(TextTest, StripSpacesRemovesOnlyItsSix) {
  EXPECT_EQ(strip_spaces(" 가 \t나\r\n다\u00A0라\u3000마 "), "가나다라마");
  // Other white space and invisible characters stay, in order.
  const std::string kept = "a\v\f\u2028\u200B\u2003b";
  EXPECT_EQ(strip_spaces(kept), kept);
  EXPECT_EQ(strip_spaces(""), "");
}

}  // namespace
}  // namespace mireudam::text
