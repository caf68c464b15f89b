/*
 * Checks the whole chat message: strict reading from text and from a parsed value, writing back in
 * one fixed member order, and building a message from a composed value. Most cases go through
 * round_trip, which reads a text, serializes the result and compares plain strings, with refusals
 * turned into strings as well. The tests for composed values use a fake clock and a fake random
 * source, since that path gives the message a new id and time before it applies the same reading
 * rules.
 */
#include "storage/records/chat_message.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_write.h"
#include "util/clock.h"
#include "util/random_source.h"

namespace mireudam::storage {
namespace {

// The message read from text and written back compact, or the reader's message without position.
std::string round_trip(const std::string& text) {
  auto message = read_chat_message(text);
  // The prefix keeps a refusal apart from written output, which starts with a brace, so one string
  // comparison covers both results.
  if (!message) return "error: " + message.error().message;
  std::string out;
  serialize_chat_message(out, *message);
  return out;
}

// Ends right after the role key, so the role must follow directly. The id and time are fixed to
// make expected texts predictable.
constexpr const char* kHead = R"("id":"m1","at":"2026-03-02T09:00:00.000Z","role":)";

// Builds a message from a role and further members; rest must start with its own comma.
// object("ai", R"(,"took":0)") gives the three required members followed by "took":0.
std::string object(const std::string& role, const std::string& rest = "") {
  return std::string("{") + kHead + "\"" + role + "\"" + rest + "}";
}

TEST(ChatMessageTest, ReadsAndWritesBackInTheFixedForm) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;  // "error: ..." for a refused message
  };
  const std::string bare = object("me");
  const Case kCases[] = {
      {"only the three", bare, bare},
      {"empty lists stay", object("ai", R"(,"questions":[],"ready":[])"),
       object("ai", R"(,"questions":[],"ready":[])")},
      {"null list is gone", object("ai", R"(,"questions":null)"), object("ai")},
      {"false stays", object("ai", R"(,"answered":false)"), object("ai", R"(,"answered":false)")},
      {"took zero stays", object("ai", R"(,"took":0)"), object("ai", R"(,"took":0)")},
      {"took largest", object("ai", R"(,"took":18446744073709551615)"),
       object("ai", R"(,"took":18446744073709551615)")},
      {"took negative", object("ai", R"(,"took":-1)"),
       "error: invalid value: integer `-1`, expected u64"},
      {"took fraction", object("ai", R"(,"took":1.5)"),
       "error: invalid type: floating point `1.5`, expected u64"},
      {"took exponent", object("ai", R"(,"took":1e3)"),
       "error: invalid type: floating point `1000.0`, expected u64"},
      {"took text", object("ai", R"(,"took":"5")"),
       "error: invalid type: string \"5\", expected u64"},
      {"boolean as number", object("ai", R"(,"local":1)"),
       "error: invalid type: integer `1`, expected a boolean"},
      {"role of another case", object("AI"),
       "error: unknown variant `AI`, expected one of `me`, `ai`, `draft`, `note`, `job`, `wrote`"},
      {"no at", R"({"id":"m1","role":"me"})", "error: missing field `at`"},
      {"none of the three", R"({"text":"x"})", "error: missing field `id`"},
      {"null id", R"({"id":null,"at":"t","role":"me"})",
       "error: invalid type: null, expected a string"},
      {"unknown object skipped", object("me", R"(,"extra":{"deep":[1,{"x":null}]})"), bare},
      {"reversed order",
       R"({"link":{"chatId":"C","kind":"general"},"took":3,"text":"t","role":"note","at":"a","id":"i"})",
       R"({"id":"i","at":"a","role":"note","text":"t","took":3,"link":{"kind":"general","chatId":"C"}})"},
      {"note with questions", object("note", R"(,"questions":[{"text":"q","options":[],"multi":false}])"),
       object("note", R"(,"questions":[{"text":"q","options":[],"multi":false}])")},
      {"me with say", object("me", R"(,"say":"응답")"), object("me", R"(,"say":"응답")")},
      {"key twice", object("me", R"(,"text":"a","text":"b")"), "error: duplicate field `text`"},
      {"not an object", "null", "error: invalid type: null, expected struct ChatMessage"},
      {"positional three", R"(["m1","2026-03-02T09:00:00.000Z","me"])", bare},
      {"positional two", R"(["m1","2026-03-02T09:00:00.000Z"])",
       "error: invalid length 2, expected struct ChatMessage with 23 elements"},
      {"positional four with null", R"(["i","a","me",null])", R"({"id":"i","at":"a","role":"me"})"},
      {"korean stays raw", object("me", R"(,"text":"\uc548\ub155 \"하세요\"")"),
       object("me", R"(,"text":"안녕 \"하세요\"")")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(round_trip(c.in), c.out);
  }
}

TEST(ChatMessageTest, PositionalFormTakesAtMostTwentyThreeValues) {
  // Three required values and twenty nulls, for i from 3 to 22, make 23, one for each member. The
  // nulls all fall on optional members, so only the first three are written.
  std::string values = R"("i","a","me")";
  for (int i = 3; i < 23; ++i) values += ",null";
  EXPECT_EQ(round_trip("[" + values + "]"), R"({"id":"i","at":"a","role":"me"})");
  // The 24th value is refused even though it is null and would carry nothing.
  auto too_many = read_chat_message("[" + values + ",null]");
  EXPECT_FALSE(too_many);
}

TEST(ChatMessageTest, EveryMemberComesBackInTableOrderInBothForms) {
  // Sets all 23 members in writing order, with nested objects in their own order too, so the
  // output can be compared with the input byte for byte. A new member of the message has to be
  // added here at its place in the order.
  const std::string full =
      R"({"id":"m","at":"a","role":"ai","text":"t","files":[{"id":"F","name":""}],"say":"s",)"
      R"("questions":[{"text":"q","options":["가"],"multi":true}],"answered":true,)"
      R"("answers":[{"picked":["가"],"own":""}],"ready":["behavior"],"steps":["찾음"],)"
      R"("local":false,"sent":"보냄","sectionKey":"behavior","versionId":"V",)"
      R"("retry":{"kind":"draft","mode":"again"},)"
      R"("job":{"id":"J","sectionKey":"k","studentIds":["S"],"done":[],"failed":[],"need":[],)"
      R"("status":"running"},"items":[{"studentId":"S","sectionKey":"k"}],"took":1500,)"
      R"("via":"A · B","sources":[{"title":"T","url":"u"}],"masked":true,)"
      R"("link":{"kind":"student","studentId":"S","chatId":"C"}})";
  auto from_text = read_chat_message(full);
  ASSERT_TRUE(from_text) << from_text.error().text();
  std::string out;
  serialize_chat_message(out, *from_text);
  // Compares strings, so a change in member order fails here although the value comparison below
  // would accept it.
  EXPECT_EQ(out, full);

  // The parsed argument reads to the same message, and the value form compares as a map.
  auto from_value = read_chat_message_value(nlohmann::json::parse(full));
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, *from_text);
  // nlohmann::json compares objects without regard to the order in which keys were given, so the
  // check below is about content alone.
  const nlohmann::json value = chat_message_to_value(*from_text);
  EXPECT_EQ(value, nlohmann::json::parse(full));
  // Equality does not show the number's type, because nlohmann compares signed and unsigned
  // integers by value. The type is therefore asked for separately.
  EXPECT_TRUE(value["took"].is_number_unsigned());
}

TEST(ChatMessageTest, InvalidUtf8IsReplacedWhenWritten) {
  // The role is left unset and comes out as me, so the expected text also fixes the default role.
  ChatMessage message;
  message.id = "m";
  message.at = "a";
  message.text = std::string("a\xff");
  std::string out;
  serialize_chat_message(out, message);
  EXPECT_EQ(out, "{\"id\":\"m\",\"at\":\"a\",\"role\":\"me\",\"text\":\"a\xEF\xBF\xBD\"}");
}

TEST(ChatMessageFromValueTest, StampsANewIdAndTheTimeBeforeReading) {
  // The 123 milliseconds prove that the stamp keeps three decimals: the expected time ends in
  // 00.123Z.
  util::FakeClock clock(util::FakeClock::kDefaultStart + std::chrono::milliseconds(123));
  // Both readings draw from this one source, so the second id comes from later random values than
  // the first.
  util::FakeRandom random;
  // Carries an id and a time of its own to show that they are replaced, not kept.
  const nlohmann::json sample = {{"id", "old"}, {"at", "yesterday"}, {"role", "ai"}, {"say", "안녕"}};
  auto first = chat_message_from_value(sample, clock, random);
  auto second = chat_message_from_value(sample, clock, random);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->id, second->id);
  for (const ChatMessage* message : {&*first, &*second}) {
    EXPECT_EQ(message->id.size(), 26u);
    // The 32 characters are Crockford's base 32 alphabet, which leaves out I, L, O and U. npos
    // means that no other character was found.
    EXPECT_EQ(message->id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"),
              std::string::npos);
    EXPECT_EQ(message->at, "2025-03-01T00:00:00.123Z");
    EXPECT_EQ(message->say, "안녕");
  }

  struct Case {
    const char* name;
    nlohmann::json object;
    std::string error;  // empty: reads
  };
  // The error is a finished sentence: a fixed Korean opening followed by the reader's message,
  // compared as a whole. The id and time are missing from these objects and cause no complaint,
  // because they are stamped before reading; role is not supplied, so its absence is still an
  // error.
  const Case kCases[] = {
      {"no role", {{"text", "x"}}, "체험 대화를 만들지 못했습니다: missing field `role`"},
      {"took negative", {{"role", "ai"}, {"took", -1}},
       "체험 대화를 만들지 못했습니다: invalid value: integer `-1`, expected u64"},
      {"unknown role", {{"role", "bot"}},
       "체험 대화를 만들지 못했습니다: unknown variant `bot`, expected one of `me`, `ai`, "
       "`draft`, `note`, `job`, `wrote`"},
      {"question without multi",
       {{"role", "ai"}, {"questions", {{{"text", "q"}, {"options", {"a"}}}}}},
       "체험 대화를 만들지 못했습니다: missing field `multi`"},
      {"null text and an extra key", {{"role", "me"}, {"text", nullptr}, {"extra", 1}}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto read = chat_message_from_value(c.object, clock, random);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error();
      // The null text reads as no text at all, not as an empty string.
      EXPECT_FALSE(read->text);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace mireudam::storage
