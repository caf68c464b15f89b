// The particle after a name or a label: after a Hangul syllable it follows the final consonant,
// after a Latin letter it follows how the letter is read aloud.
#include "text/particle_choice.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::text {
namespace {

std::optional<std::string> chosen(std::string_view before, std::string_view after) {
  const auto choice = rechoose_particle(before, after);
  if (!choice) return std::nullopt;
  return std::string(choice->particle) + "|" + std::string(after.substr(choice->replaced_length));
}

// The particle written for each reading, in the order 는 가 를 와 로 of the pairs below.
struct Reading {
  std::array<std::string_view, 5> particles;
};
constexpr Reading kVowel{{"는", "가", "를", "와", "로"}};
constexpr Reading kRieul{{"은", "이", "을", "과", "로"}};
constexpr Reading kConsonant{{"은", "이", "을", "과", "으로"}};

// Each particle as an answer may have written it, both forms of each pair.
constexpr std::array<std::array<std::string_view, 2>, 5> kWritten{
    {{"는", "은"}, {"가", "이"}, {"를", "을"}, {"와", "과"}, {"로", "으로"}}};

TEST(ParticleChoiceTest, EveryLatinLetterTakesTheParticleOfItsSpokenName) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const Reading& reading = letter == 'L' || letter == 'R'   ? kRieul
                             : letter == 'M' || letter == 'N' ? kConsonant
                                                              : kVowel;
    const std::string upper = std::string("학생") + letter;
    const std::string lower = std::string("학생") + static_cast<char>(letter - 'A' + 'a');
    // The full-width letter: U+FF21 + offset, three bytes EF BC A1 … EF BC BA.
    const std::string wide =
        std::string("학생\xEF\xBC") + static_cast<char>('\xA1' + (letter - 'A'));
    for (std::size_t i = 0; i < kWritten.size(); ++i) {
      for (std::string_view written : kWritten[i]) {
        const std::string after = std::string(written) + " 왔다";
        const std::string want = std::string(reading.particles[i]) + "| 왔다";
        for (const std::string& label : {upper, lower, wide}) {
          SCOPED_TRACE(label + after);
          EXPECT_EQ(chosen(label, after), want);
        }
      }
    }
  }
}

TEST(ParticleChoiceTest, SyllablesDigitsAndJoinedEndingsAsBefore) {
  struct Case {
    std::string_view before, after;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"김보람", "는", "은|"},         {"이하루", "은 ", "는| "},
      {"김하늘", "으로", "로|"},       {"김민준", "로.", "으로|."},
      {"학생07", "은", std::nullopt},  {"[학교명]", "과", std::nullopt},
      {"학생B", "이다", std::nullopt}, {"학생B", "의", std::nullopt},
      {"학생B", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + std::string(c.after));
    EXPECT_EQ(chosen(c.before, c.after), c.want);
  }
}

}  // namespace
}  // namespace mireudam::text
