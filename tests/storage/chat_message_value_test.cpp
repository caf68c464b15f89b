// A composed chat message read by the message rules: fresh stamps, the members' types, the
// writing order, and the refusals the seed must never swallow.
#include "storage/chat_message_value.h"

#include <gtest/gtest.h>

#include "util/clock.h"
#include "util/random_source.h"
#include "util/timestamp.h"

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

// Gives each test its own clock and random source. They persist across the readings within one
// test, so two readings share the time but draw different ids.
class ChatMessageValueTest : public ::testing::Test {
 protected:
  json::ReadResult<ordered_json> read(const ordered_json& value) {
    return chat_message_from_value(value, clock_, random_);
  }
  util::FakeClock clock_;
  util::FakeRandom random_;
};

TEST_F(ChatMessageValueTest, GivesFreshStampsAndWritesTheMembersInOrder) {
  // Members are given out of writing order, with a null and an unknown key among them, and
  // ordered_json keeps that order until the reader gets it. A result in the right order therefore
  // comes from the reading and writing, not from the input.
  const ordered_json composed = {{"via", "Claude · Sonnet"},
                                 {"took", 0},
                                 {"role", "ai"},
                                 {"id", "given"},
                                 {"at", "2020-01-01T00:00:00.000Z"},
                                 {"say", "답"},
                                 {"text", nullptr},
                                 {"questions", ordered_json::array()},
                                 {"answered", false},
                                 {"extra", {{"any", {1, 2}}}}};
  auto first = read(composed);
  ASSERT_TRUE(first) << first.error().text();
  auto second = read(composed);
  ASSERT_TRUE(second);
  EXPECT_NE((*first)["id"], "given");
  EXPECT_EQ((*first)["id"].get<std::string>().size(), 26u);
  EXPECT_NE((*first)["id"], (*second)["id"]);
  // Asking the clock again gives the same time, because the fake clock does not run on by itself.
  EXPECT_EQ((*first)["at"], util::now_timestamp(clock_));
  // The id and time are taken from the result, since they differ from the input. text and extra
  // are missing here on purpose: one was null and the other unknown.
  ordered_json expected = {{"id", (*first)["id"]}, {"at", (*first)["at"]}, {"role", "ai"},
                           {"say", "답"},         {"questions", ordered_json::array()},
                           {"answered", false},   {"took", 0},
                           {"via", "Claude · Sonnet"}};
  // The dumped texts are compared, so the order of members counts as well as their values.
  EXPECT_EQ(first->dump(), expected.dump());
}

TEST_F(ChatMessageValueTest, NestedPartsAndThePositionalFormRead) {
  // The inner objects are also given in the wrong order, since a nested part is put in order by
  // its own writer. The doubled braces around files and items make lists of one object.
  auto read_back = read({{"role", "me"},
                         {"files", {{{"name", "a.pdf"}, {"id", "F1"}}}},
                         {"link", {{"chatId", "C1"}, {"kind", "general"}}},
                         {"items", {{{"studentId", "S1"}, {"sectionKey", "behavior"}}}}});
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ((*read_back)["files"].dump(), R"([{"id":"F1","name":"a.pdf"}])");
  EXPECT_EQ((*read_back)["link"].dump(), R"({"kind":"general","chatId":"C1"})");
  // The array is read in member order: id, at, role, text. The fourth value is therefore the text,
  // and the other members stay absent.
  auto positional = read(ordered_json::array({"x", "y", "note", "알림"}));
  ASSERT_TRUE(positional) << positional.error().text();
  EXPECT_EQ((*positional)["role"], "note");
  EXPECT_EQ((*positional)["text"], "알림");
}

TEST_F(ChatMessageValueTest, RefusesWhatBreaksTheReadingRules) {
  struct Case {
    const char* name;
    ordered_json value;
    // Looked for anywhere in the description, so short pieces such as -1 or string are enough, and
    // the exact wording is checked elsewhere.
    const char* reason;  // a part of the reader's description
  } const kCases[] = {
      {"no role", {{"text", "a"}}, "missing field `role`"},
      {"unknown role", {{"role", "bot"}}, "bot"},
      {"role in capitals", {{"role", "AI"}}, "AI"},
      {"negative took", {{"role", "ai"}, {"took", -1}}, "-1"},
      {"fractional took", {{"role", "ai"}, {"took", 1.5}}, "1.5"},
      {"took as text", {{"role", "ai"}, {"took", "10"}}, "string"},
      {"question without multi",
       {{"role", "ai"}, {"questions", {{{"text", "q"}, {"options", {"a"}}}}}},
       "missing field `multi`"},
      {"boolean as number", {{"role", "ai"}, {"answered", 1}}, "integer"},
      {"short array", ordered_json::array({"x", "y"}), "struct ChatMessage with 23 elements"},
      {"not an object", "me", "string"},
      {"null", nullptr, "null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto refused = read(c.value);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find(c.reason), std::string::npos)
        << refused.error().text();
  }
}

TEST_F(ChatMessageValueTest, NullTextWithAnUnknownKeyReadsWithoutText) {
  auto read_back = read({{"role", "me"}, {"text", nullptr}, {"mood", "good"}});
  ASSERT_TRUE(read_back);
  EXPECT_FALSE(read_back->contains("text"));
  EXPECT_FALSE(read_back->contains("mood"));
  // The three are id, at and role: the first two are stamped and only the role comes from the
  // input.
  EXPECT_EQ(read_back->size(), 3u);
}

}  // namespace
}  // namespace mireudam::storage
