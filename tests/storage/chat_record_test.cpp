/*
 * Checks the conversation file from reading to saving. Text is read strictly into a Conversation,
 * and the same members are then written as a compact result, as a laid-out file or as a plain
 * value for comparison. The first tests work on strings and on one conversation that has every
 * member set. The last ones go through a store on disk, where files that cannot be read are moved
 * aside unchanged and a later save writes the fixed form.
 */
#include "storage/records/chat_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/json_write.h"
#include "storage/conversation_summary.h"
#include "support/store_fixture.h"

namespace mireudam::storage {
namespace {

// The members before the conversation's own, without braces, in writing order. The id C1 must stay
// the first C1 in this text, because the loading test replaces it by searching.
constexpr const char* kMeta =
    R"("id":"C1","createdAt":"2026-03-02T00:00:00.000Z","updatedAt":"2026-03-02T00:00:00.000Z",)"
    R"("rev":1,"updatedBy":"dev")";

// The text in own must start with a comma, since it directly follows the shared members.
std::string file_with(const std::string& own) { return "{" + std::string(kMeta) + own + "}"; }

// A minimal file with `extra` after its required members.
std::string minimal_with(const std::string& extra) {
  return file_with(R"(,"messages":[],"profile":{},"idk":0)" + extra);
}

// The conversation read from text and written back compact, or the reader's message.
std::string round_trip(const std::string& text) {
  // The reader's message is returned without its position, so the expected errors do not depend on
  // where in the file the fault lies.
  auto record = read_chat_record(text);
  if (!record) return "error: " + record.error().message;
  return conversation_result_json(*record);
}

TEST(ConversationFileTest, ReadsStrictlyAndWritesThePresenceRules) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;  // "error: ..." for a refused file
  };
  const std::string minimal = minimal_with("");
  // Optional members differ in how they take null: title and memory become absent, while pinned,
  // which has a default instead, refuses it. Inside memory the rules and summary have defaults, so
  // {} reads and is written with "summary":"" and "rules":[], yet null for either is an error.
  // False is not written for pinned or masked. idk is an unsigned 32-bit number: 4294967295
  // passes, 4294967296 is one too many. A fault in one message, such as a took of 1.5, refuses the
  // whole conversation.
  const Case kCases[] = {
      {"minimal", minimal, minimal},
      {"keys in another order",
       R"({"idk":0,"profile":{},"messages":[],"updatedBy":"dev","rev":1,)"
       R"("updatedAt":"2026-03-02T00:00:00.000Z","createdAt":"2026-03-02T00:00:00.000Z","id":"C1"})",
       minimal},
      {"no idk", file_with(R"(,"messages":[],"profile":{})"), "error: missing field `idk`"},
      {"no profile", file_with(R"(,"messages":[],"idk":0)"), "error: missing field `profile`"},
      {"no messages", file_with(R"(,"profile":{},"idk":0)"), "error: missing field `messages`"},
      {"no updatedBy",
       R"({"id":"C1","createdAt":"a","updatedAt":"b","rev":1,"messages":[],"profile":{},"idk":0})",
       "error: missing field `updatedBy`"},
      {"idk negative", file_with(R"(,"messages":[],"profile":{},"idk":-1)"),
       "error: invalid value: integer `-1`, expected u32"},
      {"idk too large", file_with(R"(,"messages":[],"profile":{},"idk":4294967296)"),
       "error: invalid value: integer `4294967296`, expected u32"},
      {"idk fraction", file_with(R"(,"messages":[],"profile":{},"idk":1.5)"),
       "error: invalid type: floating point `1.5`, expected u32"},
      {"idk largest", file_with(R"(,"messages":[],"profile":{},"idk":4294967295)"),
       file_with(R"(,"messages":[],"profile":{},"idk":4294967295)")},
      {"pinned false is not written", minimal_with(R"(,"pinned":false)"), minimal},
      {"pinned true", minimal_with(R"(,"pinned":true)"), minimal_with(R"(,"pinned":true)")},
      {"pinned null", minimal_with(R"(,"pinned":null)"),
       "error: invalid type: null, expected a boolean"},
      {"profile null", file_with(R"(,"messages":[],"profile":null,"idk":0)"),
       "error: invalid type: null, expected struct ChatProfile"},
      {"profile keeps its order, ignores others",
       file_with(R"(,"messages":[],"profile":{"x":1,"career":"의사","role":null,"club":"과학반"},"idk":0)"),
       file_with(R"(,"messages":[],"profile":{"club":"과학반","career":"의사"},"idk":0)")},
      {"memory null", minimal_with(R"(,"memory":null)"), minimal},
      {"memory empty", minimal_with(R"(,"memory":{})"),
       minimal_with(R"(,"memory":{"summary":"","rules":[]})")},
      {"memory full, masked false dropped",
       minimal_with(R"(,"memory":{"masked":false,"rulesThrough":"m2","rules":["a"],)"
                    R"("summaryThrough":"m1","summary":"s","x":[]})"),
       minimal_with(R"(,"memory":{"summary":"s","summaryThrough":"m1","rules":["a"],)"
                    R"("rulesThrough":"m2"})")},
      {"memory masked true", minimal_with(R"(,"memory":{"masked":true})"),
       minimal_with(R"(,"memory":{"summary":"","rules":[],"masked":true})")},
      {"memory rules null", minimal_with(R"(,"memory":{"rules":null})"),
       "error: invalid type: null, expected a sequence"},
      {"memory summary null", minimal_with(R"(,"memory":{"summary":null})"),
       "error: invalid type: null, expected a string"},
      {"memory masked null", minimal_with(R"(,"memory":{"masked":null})"),
       "error: invalid type: null, expected a boolean"},
      {"target key dropped", minimal_with(R"(,"target":{"kind":"general","chatId":"C1"})"),
       minimal},
      {"title null", minimal_with(R"(,"title":null)"), minimal},
      {"owner and title in place",
       R"({"title":"제목","studentId":"S1","classId":"M1",)" + std::string(kMeta) +
           R"(,"messages":[],"profile":{},"idk":2})",
       file_with(R"(,"classId":"M1","studentId":"S1","messages":[],"profile":{},"idk":2,"title":"제목")")},
      {"conversation key twice", minimal_with(R"(,"title":"a","title":"b")"),
       "error: duplicate field `title`"},
      {"profile key twice", file_with(R"(,"messages":[],"profile":{"role":"a","role":"b"},"idk":0)"),
       "error: duplicate field `role`"},
      {"memory key twice", minimal_with(R"(,"memory":{"rules":[],"rules":[]})"),
       "error: duplicate field `rules`"},
      {"message key twice",
       file_with(R"(,"messages":[{"id":"m","at":"a","role":"me","id":"n"}],"profile":{},"idk":0)"),
       "error: duplicate field `id`"},
      {"one bad message fails all",
       file_with(R"(,"messages":[{"id":"m","at":"a","role":"me"},{"id":"n","at":"a","role":"me",)"
                 R"("took":1.5}],"profile":{},"idk":0)"),
       "error: invalid type: floating point `1.5`, expected u64"},
      {"trailing text", minimal + " x", "error: trailing characters"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(round_trip(c.in), c.out);
  }
}

TEST(ConversationFileTest, NullTitleTakesTheListTitleFromTheFirstTeacherMessage) {
  // The first message is from the ai and must be passed over, although it comes earlier and has
  // something to say. The teacher's text has spaces at both ends and two in the middle.
  auto record = read_chat_record(file_with(
      R"(,"messages":[{"id":"a","at":"t","role":"ai","say":"안녕"},)"
      R"({"id":"b","at":"t","role":"me","text":" 첫  질문 "}],"profile":{},"idk":0,"title":null)"));
  ASSERT_TRUE(record) << record.error().text();
  // Reading leaves the title absent; the title from the message is worked out for the list and not
  // stored in the conversation.
  EXPECT_FALSE(record->title);
  // The outer spaces are gone and the inner two have become one.
  EXPECT_EQ(conversation_contents(*record)["title"], "첫 질문");
}

// A conversation holding every member: class, student, every role and every message part.
Conversation full_conversation() {
  // Holds one message for each role, with the parts spread over them. Later tests reach for
  // messages by index: 0 is the teacher's question and 1 the answer with took 12, so inserting a
  // message before these breaks them.
  auto record = read_chat_record(file_with(
      R"(,"classId":"M1","studentId":"S1","messages":[)"
      R"({"id":"1","at":"t","role":"me","text":"질문","files":[]},)"
      R"({"id":"2","at":"t","role":"ai","say":"답","questions":[{"text":"q","options":["a"],)"
      R"("multi":false}],"answered":false,"answers":[{"picked":[],"own":"내 답"}],"ready":[],)"
      R"("steps":["s"],"local":true,"sent":"보냄","took":12,"via":"A · B","sources":[{"title":)"
      R"("T","url":"u","snippet":"p"}],"masked":true},)"
      R"({"id":"3","at":"t","role":"draft","sectionKey":"behavior","versionId":"V1"},)"
      R"({"id":"4","at":"t","role":"note","text":"실패","retry":{"kind":"turn","text":"x"},)"
      R"("link":{"kind":"student","studentId":"S2","chatId":"C9"}},)"
      R"({"id":"5","at":"t","role":"job","job":{"id":"J","sectionKey":"k","studentIds":["S1"],)"
      R"("done":[],"failed":[],"need":[],"status":"done","halt":"h"}},)"
      R"({"id":"6","at":"t","role":"wrote","items":[{"studentId":"S1","sectionKey":"k"}]}],)"
      R"("profile":{"role":"반장","club":"과학반","career":"의사"},"idk":3,"title":"제목",)"
      R"("pinned":true,"memory":{"summary":"요약","summaryThrough":"2","rules":["r"],)"
      R"("rulesThrough":"2","masked":true})"));
  // An ASSERT would not compile here, since it returns without a value. The failure is recorded
  // and the next line hands back an empty conversation instead of dereferencing a failed reading.
  EXPECT_TRUE(record) << record.error().text();
  return record ? *record : Conversation{};
}

TEST(ConversationResultTest, NeverSavedGeneralConversationHasOnlyTheAlwaysMembers) {
  // A conversation that was never saved has empty stamps and rev 0, and these are still written.
  // The target it was made for does not appear as a key, and no title, pinned or memory is added.
  const Conversation fresh = empty_conversation_for(ChatTarget::general(""));
  EXPECT_EQ(conversation_result_json(fresh),
            R"({"id":"","createdAt":"","updatedAt":"","rev":0,"updatedBy":"","messages":[],)"
            R"("profile":{},"idk":0})");
}

TEST(ConversationResultTest, CompactResultAndPrettyFileHoldTheSameKeysInTheSameOrder) {
  const Conversation full = full_conversation();
  const std::string compact = conversation_result_json(full);
  // No layout white space: the text is what a compact dump of itself gives.
  EXPECT_EQ(compact, nlohmann::ordered_json::parse(compact).dump());
  const std::string pretty = json::to_file_text(chat_json(full));
  // Makes sure the file text really has a layout, since the next comparison would also hold for
  // two identical compact texts.
  EXPECT_NE(pretty, compact);
  EXPECT_EQ(nlohmann::ordered_json::parse(pretty).dump(), compact);
  EXPECT_NE(compact.find(R"("link":{"kind":"student","studentId":"S2","chatId":"C9"})"),
            std::string::npos);
  // The empty list of the first message must survive beside the filled members.
  EXPECT_NE(compact.find(R"("files":[])"), std::string::npos);
  // Looks for the Korean text as raw UTF-8, so an escaped form would fail.
  EXPECT_NE(compact.find("\"질문\""), std::string::npos);

  Conversation plain = full;
  // A copy is changed, so full keeps its members. Both flags were true, and setting them to false
  // must remove their keys instead of writing false.
  plain.pinned = false;
  plain.memory->masked = false;
  const std::string unpinned = conversation_result_json(plain);
  EXPECT_EQ(unpinned.find("\"pinned\""), std::string::npos);
  EXPECT_NE(unpinned.find(R"("memory":{"summary":"요약","summaryThrough":"2","rules":["r"],)"
                          R"("rulesThrough":"2"})"),
            std::string::npos);
}

TEST(ConversationValueTest, EqualWhateverTheKeyOrderAndUnequalOnAnyChange) {
  const Conversation full = full_conversation();
  auto reread = read_chat_record(json::to_file_text(chat_json(full)));
  ASSERT_TRUE(reread) << reread.error().text();
  EXPECT_EQ(conversation_to_value(*reread), conversation_to_value(full));

  // The same members with every object's keys reversed.
  const nlohmann::json sorted = conversation_to_value(full);
  // A std::function with a name is used so that the lambda can call itself; it captures reversed
  // by reference and must not outlive it.
  std::function<nlohmann::ordered_json(const nlohmann::json&)> reversed =
      [&](const nlohmann::json& value) -> nlohmann::ordered_json {
    // The items of an array keep their places, because the order of messages and ids is content.
    // Only the objects inside them are turned round.
    if (value.is_array()) {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& item : value) out.push_back(reversed(item));
      return out;
    }
    if (!value.is_object()) return nlohmann::ordered_json(value);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Walking the sorted keys backwards and appending to an ordered object gives the reverse
    // alphabet: the conversation starts with updatedBy and ends with classId.
    for (auto it = value.rbegin(); it != value.rend(); ++it) out[it.key()] = reversed(*it);
    return out;
  };
  auto shuffled = read_chat_record(json::to_compact_text(reversed(sorted)));
  ASSERT_TRUE(shuffled) << shuffled.error().text();
  EXPECT_EQ(conversation_to_value(*shuffled), sorted);

  Conversation slower = full;
  // Goes from 12 to 13, a small change deep in one message, which the value comparison must still
  // notice.
  slower.messages[1].took = 13;
  EXPECT_NE(conversation_to_value(slower), sorted);
  Conversation edited = full;
  edited.messages[0].text = "다른 질문";
  EXPECT_NE(conversation_to_value(edited), sorted);
}

// The fixture supplies the data folder helpers and load(), which opens a store on the files
// written before it.
class ConversationLoadTest : public test::StoreFixture {};

TEST_F(ConversationLoadTest, SetsAsideUnreadableFilesAndKeepsTheRest) {
  const std::string good = file_with(R"(,"messages":[{"id":"m","at":"a","role":"me"}],)"
                                     R"("profile":{},"idk":0)");
  // Gives the shared members with another id and leaves the object open, so the caller adds the
  // rest and the closing brace. Only the first C1, the id, is replaced.
  auto meta_of = [](const std::string& id) {
    std::string text = kMeta;
    text.replace(text.find("C1"), 2, id);
    return "{" + text;
  };
  const std::string repeated =
      meta_of("C2") + R"(,"messages":[{"id":"m","at":"a","at":"b","role":"me"}],"profile":{},"idk":0})";
  const std::string fraction =
      meta_of("C3") + R"(,"messages":[{"id":"m","at":"a","role":"ai","took":1.5}],"profile":{},"idk":0})";
  // Well formed, but its id C9 does not match the name C4.json it is saved under, and that alone
  // is enough to set it aside.
  const std::string misnamed = meta_of("C9") + R"(,"messages":[],"profile":{},"idk":0})";
  // Has an idk of -1, which the unsigned reader refuses.
  const std::string lenient = meta_of("C5") + R"(,"messages":[],"profile":{},"idk":-1})";
  // EF BB BF is the UTF-8 byte order mark. A file that starts with it must load like any other, so
  // C1 is the one that remains.
  write_file("chats/C1.json", "\xEF\xBB\xBF" + good);
  write_file("chats/C2.json", repeated);
  write_file("chats/C3.json", fraction);
  write_file("chats/C4.json", misnamed);
  write_file("chats/C5.json", lenient);
  auto store = load();
  {
    // The block ends the read access before the files are examined.
    auto locked = store->read();
    ASSERT_EQ(locked->conversations.size(), 1u);
    EXPECT_TRUE(locked->conversations.contains("C1"));
  }
  const std::pair<const char*, const std::string*> kSetAside[] = {
      {"C2.json", &repeated}, {"C3.json", &fraction}, {"C4.json", &misnamed}, {"C5.json", &lenient}};
  for (const auto& [name, bytes] : kSetAside) {
    SCOPED_TRACE(name);
    // The file must be gone from its folder as well as present in the quarantine: it is moved, not
    // copied.
    EXPECT_FALSE(exists(std::string("chats/") + name));
    // Compared with the bytes written at the start, so nothing may be repaired or reformatted on
    // the way and the user's content can still be recovered.
    EXPECT_EQ(read_file(std::string("_quarantine/chats/") + name), *bytes);
  }
}

TEST_F(ConversationLoadTest, NextSaveWritesTheFixedForm) {
  // Readable but not in the fixed form: idk comes early, the message has its id last, and there
  // are nulls and an unknown key. Loading accepts this, and the tidying is expected at the save.
  write_file("chats/C1.json",
             file_with(R"(,"idk":0,"messages":[{"role":"me","x":{"y":1},"at":"a","text":null,)"
                       R"("id":"m"}],"profile":{"club":null})"));
  auto store = load();
  // Saving needs write access, and it is held to the end of the test, past the reading of the
  // file.
  auto locked = store->write();
  ASSERT_TRUE(save_chat(locked.state(), locked->conversations.at("C1")));
  // Parsed as ordered_json so that the keys keep the order they have in the file; a sorting type
  // would hide a wrong order.
  const auto file = nlohmann::ordered_json::parse(read_file("chats/C1.json"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : file.items()) keys.push_back(key);
  // Compares the names alone, so the test says nothing about the values of the stamps and rev
  // after a save.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "createdAt", "updatedAt", "rev", "updatedBy",
                                            "messages", "profile", "idk"}));
  // The null text and the unknown x are gone from the file, and id is back in first place.
  EXPECT_EQ(file["messages"].dump(), R"([{"id":"m","at":"a","role":"me"}])");
  EXPECT_EQ(file["profile"].dump(), "{}");
}

}  // namespace
}  // namespace mireudam::storage
