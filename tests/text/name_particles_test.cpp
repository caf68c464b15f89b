/*
 * Checks which object particle (을 or 를) and which instrumental one (로 or 으로) follow a word, judged
 * by the sound it ends on when read aloud. Spaces at the end are passed over, while an empty word,
 * a closing bracket, a lone jamo or full-width letters get 를 and 로.
 */
#include "text/name_particles.h"

#include <gtest/gtest.h>

namespace mireudam::text {
namespace {

TEST(NameParticlesTest, ObjectAndInstrumentalParticles) {
  struct Case {
    const char* word;
    const char* object;
    const char* instrumental;
  };
  const Case kCases[] = {
      {"", "를", "로"},        {"  ", "를", "로"},       {"Opus", "를", "로"},
      {"Sonnet", "을", "으로"}, {"Sonnet ", "을", "으로"}, {"Haiku", "를", "로"},
      {"Fable", "을", "로"},    {"TABLE", "을", "로"},    {"GPT", "을", "으로"},
      {"model-6", "을", "으로"}, {"gpt-4.1", "을", "로"},  {"claude-3-5", "를", "로"},
      {"AI", "를", "로"},       {"서버", "를", "로"},     {"모델", "을", "로"},
      {"학생", "을", "으로"},   {"e", "를", "로"},        {"ＡＢ", "를", "로"},
      {"ㄱ", "를", "로"},       {"모델)", "를", "로"},    {"Opus 4.5", "를", "로"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(object_particle(c.word), c.object);
    EXPECT_EQ(instrumental_particle(c.word), c.instrumental);
  }
  // The first flag asks for 을 and the second marks a final ㄹ, which still takes 로: Fable gets 을
  // but 로.
  EXPECT_EQ(final_consonant("Fable"), (FinalConsonant{true, true}));
  EXPECT_EQ(final_consonant("gpt-5"), (FinalConsonant{false, false}));
}

}  // namespace
}  // namespace mireudam::text
