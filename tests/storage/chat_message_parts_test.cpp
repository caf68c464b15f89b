/*
 * Checks how the smaller parts of a chat message, and the chat target, are read from JSON and
 * written back. Type, reader and writer are bound into one callable that turns an input string
 * into an Outcome, so tables of rows can cover many types through expect_cases. That function runs
 * a row through both the text reader and the parsed-value reader and wants the same result from
 * them. Behaviour in which the two differ, such as repeated keys, surplus array values and a null
 * kind, is tested by calling the readers directly. The remaining tests cover subject comparison
 * and the writers of actions and batch requests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/json_read.h"
#include "json/json_write.h"
#include "storage/chat_target.h"
#include "storage/records/chat_message_parts.h"

namespace mireudam::storage {
namespace {

// What one reading gave: the compact writer's output, or the reader's message (no position)
// and whether it carried one.
struct Outcome {
  // Decides what text holds: written JSON when true, the reader's message when false.
  bool ok = false;
  std::string text;
  // Stays false for a successful reading, so it says something only when ok is false.
  bool positioned = false;
};

using ReadAs = std::function<Outcome(const std::string&, bool from_text)>;

// Binds the type to read and the function that writes it into one callable. T cannot be deduced
// from the argument, so callers name it, while Write follows from the function or lambda passed
// in.
template <class T, class Write>
ReadAs reader_of(Write write) {
  return [write](const std::string& input, bool from_text) {
    // The value branch lets nlohmann parse first, and that parse throws on malformed JSON, so an
    // input must be well formed even when the reader is meant to refuse it. The parse also sorts
    // object keys and keeps a single value for a repeated key, so the value reader never sees the
    // order or the repeats of the input.
    json::ReadResult<T> read = from_text ? json::read_text<T>(input)
                                         : json::read_value<T>(nlohmann::json::parse(input));
    if (!read) return Outcome{false, read.error().message, read.error().has_position()};
    // A success is compared as compact text, so member order and left-out members are checked
    // along with the values.
    return Outcome{true, json::to_compact_text(write(*read)), false};
  };
}

// Reads an optional list, so that null and [] can be told apart after reading.
template <class T, class Write>
ReadAs list_of(Write write) {
  return reader_of<std::optional<std::vector<T>>>(
      [write](const std::optional<std::vector<T>>& list) -> nlohmann::ordered_json {
        // An empty optional is written as a JSON string, which is why rows expect it with its
        // quotes. A real list is written as an array, so the marker cannot be mistaken for one.
        if (!list) return "absent";
        return write(*list);
      });
}

// The writers take whole lists, so a single item is wrapped in a list of one and the first element
// of the result is taken. A file tag written as [{"id":"F1","name":""}] is compared as
// {"id":"F1","name":""}.
template <class T, class Write>
ReadAs one_of(Write write) {
  return reader_of<T>([write](const T& item) { return write(std::vector<T>{item})[0]; });
}

// The readers have static lifetime, so the tables in the tests can hold pointers to them. Swapping
// a writer here changes the expected text of the rows that use the reader.
const ReadAs kFileTag = one_of<ChatFileTag>(file_tags_json);
const ReadAs kQuestion = one_of<ChatQuestion>(questions_json);
const ReadAs kAnswer = one_of<ChatAnswer>(answers_json);
const ReadAs kWrote = one_of<ChatWroteItem>(wrote_items_json);
const ReadAs kSource = one_of<WebSource>(web_sources_json);
const ReadAs kFileTags = list_of<ChatFileTag>(file_tags_json);
const ReadAs kQuestions = list_of<ChatQuestion>(questions_json);
const ReadAs kAnswers = list_of<ChatAnswer>(answers_json);
const ReadAs kWroteItems = list_of<ChatWroteItem>(wrote_items_json);
const ReadAs kSources = list_of<WebSource>(web_sources_json);
// Retry, job and target have writers for one object rather than a list, so these three readers map
// the empty optional to the same marker as list_of by themselves.
const ReadAs kRetry = reader_of<std::optional<ChatRetry>>(
    [](const std::optional<ChatRetry>& r) -> nlohmann::ordered_json {
      return r ? chat_retry_json(*r) : "absent";
    });
const ReadAs kJob = reader_of<std::optional<ChatJob>>(
    [](const std::optional<ChatJob>& j) -> nlohmann::ordered_json {
      return j ? chat_job_json(*j) : "absent";
    });
const ReadAs kTarget = reader_of<std::optional<ChatTarget>>(
    [](const std::optional<ChatTarget>& t) -> nlohmann::ordered_json {
      return t ? chat_target_json(*t) : "absent";
    });

// One table row: an input, the reader to run it through, and the single result wanted from both
// forms of reading.
struct Case {
  const char* name;
  // Points at one of the constants above, so copying rows into a vector does not copy the
  // std::function behind them.
  const ReadAs* read;
  std::string input;
  bool ok;
  std::string expected;  // the written text, or the reader's message
};

// Every row is read from text and from the parsed value: both give the same value or message,
// and only the text's message carries a position.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both forms are compared with the same expected text, so a message worded differently by one
    // of them fails the row. Such inputs cannot go in a table and need direct calls.
    for (bool from_text : {true, false}) {
      SCOPED_TRACE(from_text ? "text" : "value");
      const Outcome got = (*c.read)(c.input, from_text);
      EXPECT_EQ(got.ok, c.ok) << got.text;
      EXPECT_EQ(got.text, c.expected);
      // Outcome reports no position for a success, so the check has meaning only for refused rows:
      // text must give a position and a parsed value must not.
      if (!c.ok) {
        EXPECT_EQ(got.positioned, from_text);
      }
    }
  }
}

// The members of a job without braces, in the order the writer gives them, so a row can close the
// object or add members after a comma. S1 stands in both done and failed and comes back in both:
// reading does not reconcile the lists.
const std::string kJobKeys =
    R"("id":"J1","sectionKey":"behavior","studentIds":["S1","S2"],"done":["S1"],)"
    R"("failed":["S1"],"need":[],"status":"running")";

TEST(ChatMessagePartsTest, ObjectsReadAndWriteInFieldOrder) {
  // When several required members are missing, the message names the first in field order, not in
  // input order: a job without done and need complains about done. An optional member given as
  // null is dropped on writing, while a required one given as null is a type error. An empty
  // string counts as a value and is kept, as with the empty snippet and the empty section key.
  // Unknown keys are skipped whatever they hold, and a key that differs in case is an unknown key,
  // so studentid leaves studentId missing.
  expect_cases({
      {"file tag unchanged", &kFileTag, R"({"id":"F1","name":""})", true, R"({"id":"F1","name":""})"},
      {"file tag without name", &kFileTag, R"({"id":"F1"})", false, "missing field `name`"},
      {"empty file tag", &kFileTag, "{}", false, "missing field `id`"},
      {"empty question", &kQuestion, "{}", false, "missing field `text`"},
      {"empty answer", &kAnswer, "{}", false, "missing field `picked`"},
      {"empty written item", &kWrote, "{}", false, "missing field `studentId`"},
      {"question", &kQuestion, R"({"multi":false,"options":[],"text":"q"})", true,
       R"({"text":"q","options":[],"multi":false})"},
      {"question without multi", &kQuestion, R"({"text":"q","options":[]})", false,
       "missing field `multi`"},
      {"multi as text", &kQuestion, R"({"text":"q","options":[],"multi":"true"})", false,
       "invalid type: string \"true\", expected a boolean"},
      {"options as null", &kQuestion, R"({"text":"q","options":null,"multi":true})", false,
       "invalid type: null, expected a sequence"},
      {"answer keeps both keys", &kAnswer, R"({"picked":[],"own":""})", true,
       R"({"picked":[],"own":""})"},
      {"own as null", &kAnswer, R"({"picked":[],"own":null})", false,
       "invalid type: null, expected a string"},
      {"unknown key dropped", &kWrote, R"({"sectionKey":"career","studentId":"S1","n":{"x":[1]}})",
       true, R"({"studentId":"S1","sectionKey":"career"})"},
      {"empty section key kept", &kWrote, R"({"studentId":"S1","sectionKey":""})", true,
       R"({"studentId":"S1","sectionKey":""})"},
      {"keys compared exactly", &kWrote, R"({"studentid":"S1","sectionKey":""})", false,
       "missing field `studentId`"},
      {"retry reordered", &kRetry,
       R"({"mode":"edit","kind":"draft","sectionKey":"behavior","instruction":""})", true,
       R"({"kind":"draft","sectionKey":"behavior","mode":"edit","instruction":""})"},
      {"retry null text dropped", &kRetry, R"({"kind":"turn","text":null})", true,
       R"({"kind":"turn"})"},
      {"retry without kind", &kRetry, "{}", false, "missing field `kind`"},
      {"no retry", &kRetry, "null", true, R"("absent")"},
      {"job scrambled", &kJob,
       R"({"status":"running","need":[],"failed":["S1"],"done":["S1"],"studentIds":["S1","S2"],)"
       R"("sectionKey":"behavior","id":"J1"})",
       true, "{" + kJobKeys + "}"},
      {"job current null", &kJob, "{" + kJobKeys + R"(,"current":null,"halt":"멈춤"})", true,
       "{" + kJobKeys + R"(,"halt":"멈춤"})"},
      {"job need null", &kJob,
       R"({"id":"J1","sectionKey":"b","studentIds":[],"done":[],"failed":[],"need":null,)"
       R"("status":"done"})",
       false, "invalid type: null, expected a sequence"},
      {"job without failed", &kJob,
       R"({"id":"J1","sectionKey":"b","studentIds":[],"done":[],"need":[],"status":"done"})", false,
       "missing field `failed`"},
      {"job without done and need", &kJob,
       R"({"id":"J1","sectionKey":"b","studentIds":[],"failed":[],"status":"done"})", false,
       "missing field `done`"},
      {"number inside done", &kJob,
       R"({"id":"J1","sectionKey":"b","studentIds":[],"done":["S1",2],"failed":[],"need":[],)"
       R"("status":"done"})",
       false, "invalid type: integer `2`, expected a string"},
      {"source reordered", &kSource, R"({"snippet":"s","url":"u","title":""})", true,
       R"({"title":"","url":"u","snippet":"s"})"},
      {"snippet null dropped", &kSource, R"({"title":"t","url":"u","snippet":null})", true,
       R"({"title":"t","url":"u"})"},
      {"empty snippet kept", &kSource, R"({"title":"t","url":"u","snippet":""})", true,
       R"({"title":"t","url":"u","snippet":""})"},
      {"source without title", &kSource, R"({"url":"u"})", false, "missing field `title`"},
      {"source without url", &kSource, R"({"title":"t"})", false, "missing field `url`"},
      {"url null", &kSource, R"({"title":"t","url":null})", false,
       "invalid type: null, expected a string"},
  });
}

TEST(ChatMessagePartsTest, ListsKeepAbsentAndEmptyApartAndFailWhole) {
  // The rules for null, [] and {} do not depend on the element type, so the same three rows run
  // against each list reader.
  const std::vector<const ReadAs*> lists{&kFileTags, &kQuestions, &kAnswers, &kWroteItems,
                                         &kSources};
  for (const ReadAs* list : lists) {
    expect_cases({
        {"null is absent", list, "null", true, R"("absent")"},
        {"[] is empty", list, "[]", true, "[]"},
        {"an object is no list", list, "{}", false, "invalid type: map, expected a sequence"},
    });
  }
  // A single bad element refuses the whole list: the tag F2 with a number for a name also loses F1
  // and F3, with no partial result. Equal elements are not merged, so two sources with the same
  // url both remain in their given order.
  expect_cases({
      {"one bad tag fails the list", &kFileTags,
       R"([{"id":"F1","name":"a"},{"id":"F2","name":3},{"id":"F3","name":"c"}])", false,
       "invalid type: integer `3`, expected a string"},
      {"a text is no tag", &kFileTags, R"(["F1"])", false,
       "invalid type: string \"F1\", expected struct ChatFileTag"},
      {"one address twice", &kSources, R"([{"title":"a","url":"u"},{"title":"b","url":"u"}])",
       true, R"([{"title":"a","url":"u"},{"title":"b","url":"u"}])"},
      {"one bad question", &kQuestions,
       R"([{"text":"q","options":["가"],"multi":true},{"text":"r","options":[1],"multi":true}])",
       false, "invalid type: integer `1`, expected a string"},
  });
}

TEST(ChatMessagePartsTest, PositionalForms) {
  // An object may also be given as an array of its values in field order. Optional members at the
  // end can be left off: a job reads from seven values because current and halt come last, and
  // null fills an optional place in the middle, as in the retry where display is third and mode
  // fifth. When a required value is missing, the message gives the length found and the full
  // member count, so six job values give length 6 against 9 elements.
  expect_cases({
      {"file tag", &kFileTag, R"(["F1","a.pdf"])", true, R"({"id":"F1","name":"a.pdf"})"},
      {"file tag short", &kFileTag, R"(["F1"])", false,
       "invalid length 1, expected struct ChatFileTag with 2 elements"},
      {"question short", &kQuestion, R"(["q",[]])", false,
       "invalid length 2, expected struct ChatQuestion with 3 elements"},
      {"answer short", &kAnswer, R"([[]])", false,
       "invalid length 1, expected struct ChatAnswer with 2 elements"},
      {"written item short", &kWrote, R"(["S1"])", false,
       "invalid length 1, expected struct ChatWroteItem with 2 elements"},
      {"retry of a kind only", &kRetry, R"(["draft"])", true, R"({"kind":"draft"})"},
      {"retry with null members", &kRetry, R"(["agent",null,"보기",null,"new"])", true,
       R"({"kind":"agent","display":"보기","mode":"new"})"},
      {"empty retry", &kRetry, "[]", false,
       "invalid length 0, expected struct ChatRetry with 6 elements"},
      {"job of seven", &kJob, R"(["J1","behavior",["S1","S2"],["S1"],["S1"],[],"running"])", true,
       "{" + kJobKeys + "}"},
      {"job of nine", &kJob, R"(["J1","b",[],[],[],[],"done",null,"멈춤"])", true,
       R"({"id":"J1","sectionKey":"b","studentIds":[],"done":[],"failed":[],"need":[],)"
       R"("status":"done","halt":"멈춤"})"},
      {"job of six", &kJob, R"(["J1","b",[],[],[],[]])", false,
       "invalid length 6, expected struct ChatJob with 9 elements"},
      {"source of two", &kSource, R"(["t","u"])", true, R"({"title":"t","url":"u"})"},
      {"source of one", &kSource, R"(["t"])", false,
       "invalid length 1, expected struct WebSource with 3 elements"},
  });
  // Too many values: text stops at the first one too many, a parsed value counts them all.
  const std::vector<std::pair<const ReadAs*, std::string>> kTooLong{
      {&kFileTag, R"(["a","b","c"])"},
      {&kQuestion, R"(["q",[],true,1])"},
      {&kAnswer, R"([[],"",""])"},
      {&kWrote, R"(["a","b","c"])"},
      {&kRetry, R"(["turn",null,null,null,null,null,null])"},
      {&kJob, R"(["J1","b",[],[],[],[],"done",null,null,null])"},
      {&kSource, R"(["t","u","s","x"])"},
  };
  // The two forms word this refusal differently, so the inputs are read by hand instead of through
  // expect_cases. Each array is one value longer than its type has members, for example four
  // values for a question of three.
  for (const auto& [read, input] : kTooLong) {
    SCOPED_TRACE(input);
    const Outcome text = (*read)(input, true);
    EXPECT_FALSE(text.ok);
    EXPECT_EQ(text.text, "trailing characters");
    const Outcome value = (*read)(input, false);
    EXPECT_FALSE(value.ok);
    // Only a part of the message is compared, so the length reported around it is left open.
    EXPECT_NE(value.text.find("expected fewer elements in array"), std::string::npos) << value.text;
  }
}

TEST(ChatMessagePartsTest, EnumerationsListTheirNamesInOrder) {
  // Names are matched exactly, including case, so Edit is refused although edit exists. The
  // message lists the accepted names in a fixed order, so adding or reordering an enumerator
  // changes these texts.
  expect_cases({
      {"retry kind", &kRetry, R"({"kind":"retry"})", false,
       "unknown variant `retry`, expected one of `turn`, `draft`, `agent`, `room`"},
      {"mode case matters", &kRetry, R"({"kind":"draft","mode":"Edit"})", false,
       "unknown variant `Edit`, expected one of `new`, `again`, `edit`, `shorter`"},
      {"job status", &kJob,
       R"({"id":"J1","sectionKey":"b","studentIds":[],"done":[],"failed":[],"need":[],)"
       R"("status":"finished"})",
       false, "unknown variant `finished`, expected one of `queued`, `running`, `done`, `stopped`"},
  });
  // A kind of null is refused in both forms, each in the enumeration reader's own words.
  EXPECT_EQ(kRetry(R"({"kind":null})", true).text, "expected value");
  // The same input gives another message than the text form on the line before, which is why this
  // pair is not a table row.
  EXPECT_EQ(kRetry(R"({"kind":null})", false).text, "invalid type: null, expected string or map");
  // The section writer's argument reads its mode with the same reader.
  auto mode = json::read_value<DraftMode>(nlohmann::json("again"));
  // The result is dereferenced next, so the test must stop here when the reading failed.
  ASSERT_TRUE(mode);
  EXPECT_EQ(*mode, DraftMode::kAgain);
  // A prefix is not enough: short is refused although shorter is a name.
  auto bad = json::read_value<DraftMode>(nlohmann::json("short"));
  ASSERT_FALSE(bad);
  // A parsed value has no position, so text() gives the bare message here, without the line and
  // column it adds for a reading from text.
  EXPECT_EQ(bad.error().text(),
            "unknown variant `short`, expected one of `new`, `again`, `edit`, `shorter`");
}

TEST(ChatMessagePartsTest, TextRefusesAKeyGivenTwiceAndCarriesPositions) {
  // Each row repeats one key. An equal second value does not excuse it, as in the question with
  // multi given as true twice, and neither does an optional member, as in the retry's text. For
  // the target, both the kind and an ordinary member are tried.
  const std::vector<std::pair<const ReadAs*, std::string>> kTwice{
      {&kFileTag, R"({"id":"F1","name":"a","id":"F1"})"},
      {&kQuestion, R"({"text":"q","options":[],"multi":true,"multi":true})"},
      {&kAnswer, R"({"picked":[],"picked":[],"own":""})"},
      {&kWrote, R"({"studentId":"S1","sectionKey":"","sectionKey":""})"},
      {&kRetry, R"({"kind":"turn","text":"a","text":"a"})"},
      {&kJob, "{" + kJobKeys + R"(,"status":"running"})"},
      {&kSource, R"({"title":"t","url":"u","url":"u"})"},
      {&kTarget, R"({"kind":"room","classId":"C1","classId":"C1"})"},
      {&kTarget, R"({"kind":"room","classId":"C1","kind":"room"})"},
  };
  for (const auto& [read, input] : kTwice) {
    SCOPED_TRACE(input);
    // Only text is read here, because nlohmann has already reduced a repeated key to one value
    // before the value reader could notice it.
    const Outcome got = (*read)(input, true);
    EXPECT_FALSE(got.ok);
    // rfind with start 0 can match only at the beginning, so this asks for the prefix and leaves
    // the field name open.
    EXPECT_EQ(got.text.rfind("duplicate field `", 0), 0u) << got.text;
    EXPECT_TRUE(got.positioned);
  }
  auto missing = json::read_text<ChatFileTag>("{\n  \"id\": \"F1\"\n}");
  ASSERT_FALSE(missing);
  // A missing member is noticed when the object closes, so the position is that of the closing
  // brace, alone on the third line.
  EXPECT_EQ(missing.error().text(), "missing field `name` at line 3 column 1");
  auto target = json::read_text<ChatTarget>("{\"kind\":\"general\",\n\"x\":1}");
  ASSERT_FALSE(target);
  // Here the brace ends the second line: "x":1 takes columns 1 to 5 and the brace is column 6.
  EXPECT_EQ(target.error().text(), "missing field `chatId` at line 2 column 6");
}

TEST(ChatMessagePartsTest, OddBytesAndDeepValuesNeverThrow) {
  // The length is passed with the bytes. 0xFF can never occur in valid UTF-8, so the writer has to
  // put something else in its place.
  ChatFileTag tag{"F1", std::string("a\xff", 2)};
  // EF BF BD is U+FFFD, the replacement character. The a before it survives, and writing neither
  // throws nor drops the name.
  EXPECT_EQ(json::to_compact_text(file_tags_json({tag})), "[{\"id\":\"F1\",\"name\":\"a\xEF\xBF\xBD\"}]");

  // The nesting sits under an unknown key, so the reader must cope with depth even in values it
  // only skips. With 5000 levels the reading has to end in an ordinary refusal.
  std::string deep = R"({"id":"F1","name":"a","x":)" + std::string(5000, '[') +
                     std::string(5000, ']') + "}";
  EXPECT_FALSE(kFileTag(deep, true).ok);
  // Moderate nesting under the same unknown key must still be skipped, so a depth limit cannot
  // simply refuse nested values.
  const Outcome shallow = kFileTag(R"({"id":"F1","name":"a","x":[[[{"y":[1]}]]]})", true);
  EXPECT_TRUE(shallow.ok) << shallow.text;
}

TEST(ChatTargetReadTest, ReadsEveryFormAndWritesTheLandedForm) {
  // The kind decides which members count, and it may stand anywhere in the object, so members met
  // before it must be kept until it is known. classId is optional for a student, where null drops
  // it, but required for a room, where null is an error; a room ignores studentId. In the
  // positional form the kind comes first and is not counted: ["general"] is reported as length 0
  // with 1 element expected. A student's places after the kind are studentId, classId and chatId.
  expect_cases({
      {"general without chat id", &kTarget, R"({"kind":"general"})", false,
       "missing field `chatId`"},
      {"room drops a student", &kTarget, R"({"classId":"C1","kind":"room","studentId":"S1"})",
       true, R"({"kind":"room","classId":"C1"})"},
      {"kind first", &kTarget, R"({"kind":"student","studentId":"S1","chatId":"X1"})", true,
       R"({"kind":"student","studentId":"S1","chatId":"X1"})"},
      {"kind last", &kTarget, R"({"studentId":"S1","chatId":"X1","kind":"student"})", true,
       R"({"kind":"student","studentId":"S1","chatId":"X1"})"},
      {"kind in another case", &kTarget, R"({"kind":"Student","studentId":"S1"})", false,
       "unknown variant `Student`, expected one of `student`, `room`, `general`"},
      {"kind as number", &kTarget, R"({"kind":1,"studentId":"S1"})", false,
       "invalid type: integer `1`, expected variant identifier"},
      {"no kind", &kTarget, R"({"studentId":"S1"})", false, "missing field `kind`"},
      {"class null", &kTarget, R"({"kind":"student","studentId":"S1","classId":null})", true,
       R"({"kind":"student","studentId":"S1"})"},
      {"subject student", &kTarget, R"({"classId":"C1","studentId":"S1","kind":"student"})",
       true, R"({"kind":"student","studentId":"S1","classId":"C1"})"},
      {"required field null", &kTarget, R"({"kind":"room","classId":null})", false,
       "invalid type: null, expected a string"},
      {"positional homeroom", &kTarget, R"(["student","S1",null,"X1"])", true,
       R"({"kind":"student","studentId":"S1","chatId":"X1"})"},
      {"positional room", &kTarget, R"(["room","C1"])", true, R"({"kind":"room","classId":"C1"})"},
      {"positional without field", &kTarget, R"(["general"])", false,
       "invalid length 0, expected struct ChatTarget::General with 1 element"},
      {"empty positional", &kTarget, "[]", false,
       "invalid length 0, expected internally tagged enum ChatTarget"},
      {"a text is no target", &kTarget, R"("student")", false,
       "invalid type: string \"student\", expected internally tagged enum ChatTarget"},
      {"null link", &kTarget, "null", true, R"("absent")"},
  });
}

TEST(ChatTargetReadTest, SameSubjectIgnoresTheChatId) {
  // A student is compared by student and class together, so S1 in class C1 and S1 without a class
  // are different subjects. The chat id plays no part, which makes all general targets the same
  // subject.
  EXPECT_TRUE(same_subject(ChatTarget::student("S1"), ChatTarget::student("S1", {}, "X1")));
  EXPECT_FALSE(same_subject(ChatTarget::student("S1", "C1"), ChatTarget::student("S1")));
  EXPECT_FALSE(same_subject(ChatTarget::student("S1"), ChatTarget::student("S2")));
  EXPECT_TRUE(same_subject(ChatTarget::room("C1", "X1"), ChatTarget::room("C1", "X2")));
  // A room and a student of that room differ by kind, even though both carry C1.
  EXPECT_FALSE(same_subject(ChatTarget::room("C1"), ChatTarget::student("S1", "C1")));
  EXPECT_TRUE(same_subject(ChatTarget::general("X1"), ChatTarget::general("X2")));
}

TEST(ChatMessagePartsTest, ResultMembers) {
  // Empty lists, empty texts and false are written, so the receiver finds these keys present. The
  // section of an edit is the exception: given as {} it is left out, while an empty instruction
  // still appears.
  EXPECT_EQ(json::to_compact_text(chat_action_json(ChatWriteAction{})),
            R"({"type":"write","sections":[]})");
  EXPECT_EQ(json::to_compact_text(chat_action_json(ChatWriteAction{{"behavior", "career"}})),
            R"({"type":"write","sections":["behavior","career"]})");
  EXPECT_EQ(json::to_compact_text(chat_action_json(ChatEditAction{{}, "더 짧게"})),
            R"({"type":"edit","instruction":"더 짧게"})");
  EXPECT_EQ(json::to_compact_text(chat_action_json(ChatEditAction{"club", ""})),
            R"({"type":"edit","section":"club","instruction":""})");
  EXPECT_EQ(json::to_compact_text(batch_draft_request_json({"behavior", {"S1"}, {}, false})),
            R"({"sectionKey":"behavior","studentIds":["S1"],"need":[],"overwrite":false})");
  EXPECT_EQ(json::to_compact_text(web_sources_json({})), "[]");
}

}  // namespace
}  // namespace mireudam::storage
