// The shared operations of the tools over the agent fixture: the material lookup by label, the
// material text cache and its masking, the argument readers, names put back in arguments with
// the other-student warning, the lines of the materials about a student, and the context itself.
#include "chat/tools/tool_context.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "support/agent_fixture.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;
using test::agent_names_in;

// Exercises the helpers that tool bodies share, each over a context built by the fixture for a
// student, a room or a general conversation. Labels and arguments are resolved against that
// context, while material texts pass through its masking and are then kept, so a later request
// gives the same answer without masking again. The context also gathers warnings, each stored
// once, and the tests read them back to see what the teacher would be told. This text is one that
// the masking refuses, used to drive the failure path.
constexpr const char* kUnmaskable = "김(도)윤이 발표함";

// The run's table, counting the masking calls that reach it.
class CountingMasking final : public ToolMasking {
 public:
  // Keeps a reference, so the table must outlive this object; here the fixture owns the table and
  // the context owns the masking.
  explicit CountingMasking(deid::AliasTable& table) : table_(table) {}
  Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(const std::string& text) override {
    ++calls;
    return table_.mask_text_for_chat(text);
  }
  Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(
      const std::string& text) override {
    ++calls;
    return table_.mask_text_with_aliases(text);
  }
  // Counts both kinds of masking together and counts refused attempts too, since it goes up before
  // the table is asked.
  int calls = 0;

 private:
  deid::AliasTable& table_;
};

// Sums the replacements over all rows. Masking a text with names in it raises the sum, so an
// unchanged sum shows that a text came from the cache.
std::uint64_t replacement_count(const deid::AliasTable& table) {
  std::uint64_t sum = 0;
  for (const deid::Replacement& row : table.rows()) sum += row.count;
  return sum;
}

// Flattens the hits of all materials into one list, dropping which material each line came from.
std::vector<std::string> lines_of(const std::vector<context::MaterialLines>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) out.insert(out.end(), hit.lines.begin(), hit.lines.end());
  return out;
}

// Compares whole lines, so a line that only contains the wanted text doesn't count.
bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using ToolContextTest = test::AgentFixture;

// A label is matched after removing white space, including the ideographic and the no-break space.
// The result is an index into the materials, so 자료3 gives 2. The label must be a text and
// complete: neither the bare number 3, as text or as a number, nor 자료 alone finds anything.
TEST_F(ToolContextTest, MaterialsAreFoundByTheirLabelWithWhiteSpaceIgnored) {
  const ToolContext context = room_context(test::kHomeroom);
  struct Case {
    const char* name;
    json value;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"exact", "자료3", 2},
      {"inner space", "자료 3", 2},
      {"spaces around", " 자료3 ", 2},
      {"ideographic space", "자료\u30003", 2},
      {"no-break space", "자료\u00A03", 2},
      {"number as text", "3", std::nullopt},
      {"number", 3, std::nullopt},
      {"longer number", "자료10", std::nullopt},
      {"letter case of nothing", "자료", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_material_by_label(context.materials, &c.value), c.found);
  }
  // A null pointer stands for an argument that was not given.
  EXPECT_EQ(resolve_file_ref(context.materials, nullptr), std::nullopt);
}

TEST_F(ToolContextTest, AMaterialTextIsMaskedOnceAndServedFromTheCache) {
  ToolContext context = room_context(test::kHomeroom);
  const json paged_label = label_of(test::kPagedText);
  const std::size_t paged = *find_material_by_label(context.materials, &paged_label);
  // Taken before the first request, so that the later comparison sees only what this material
  // added.
  const std::uint64_t before = replacement_count(aliases());
  auto first = tool_material_text(context, paged);
  ASSERT_TRUE(first) << first.error();
  const std::uint64_t after_first = replacement_count(aliases());
  EXPECT_GT(after_first, before);
  EXPECT_GT(first->masked, 0u);
  EXPECT_EQ(agent_names_in(first->text), std::vector<std::string>{}) << first->text;
  for (int i = 0; i < 2; ++i) {
    auto again = tool_material_text(context, paged);
    ASSERT_TRUE(again);
    // Compares the whole result, so the count of masked places has to come from the cache along
    // with the text.
    EXPECT_EQ(*again, *first);
  }
  EXPECT_EQ(replacement_count(aliases()), after_first);

  // Marked not personal: as it is, 0 masked places.
  const json open_label = label_of(test::kOpenNotice);
  const std::size_t open = *find_material_by_label(context.materials, &open_label);
  auto open_text = tool_material_text(context, open);
  ASSERT_TRUE(open_text);
  // Equal to the raw text, which shows that the not-personal mark bypasses the masking altogether.
  EXPECT_EQ(open_text->text, context.materials[open].labelled.text);
  EXPECT_EQ(open_text->masked, 0u);
  EXPECT_TRUE(context.warnings.empty());
}

TEST_F(ToolContextTest, AMaterialThatCannotBeMaskedAnswersItsErrorWithoutASecondAttempt) {
  ToolContext context = student_context("S1");
  auto counting = std::make_unique<CountingMasking>(aliases());
  // The reference is taken before the pointer is moved into the context; afterwards the local
  // pointer is empty and the count could not be read through it.
  CountingMasking& masking = *counting;
  context.masking = std::move(counting);
  // Replaced before the first request, so no result for the old text is in the cache yet.
  context.materials[0].labelled.text = kUnmaskable;
  const std::string name = context.materials[0].labelled.material.name;
  for (int i = 0; i < 3; ++i) {
    auto text = tool_material_text(context, 0);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), kUnsentResult);
  }
  // Three requests but one masking call: a failure is remembered just as a success is. Without
  // that, each request would mask again.
  EXPECT_EQ(masking.calls, 1);
  ASSERT_EQ(context.warnings.size(), 1u);
  // Checked as a prefix, because the reason for the refusal follows the opening bracket.
  EXPECT_EQ(context.warnings[0].message.rfind(
                "반 자료 「" + name + "」: 가리지 못한 이름이 있어 AI에 보내지 않았습니다. (", 0),
            0u)
      << context.warnings[0].message;
}

TEST_F(ToolContextTest, ArgumentTextsGetTheNamesBackAndWarnOfAnotherStudentOnce) {
  ToolContext context = student_context("S1");
  // The AI has seen the classmate's alias in an answer before it writes it (the particle follows
  // how the label is read).
  auto shown = context.masking->mask_for_chat("박서연이 도왔다.");
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->text, "학생B가 도왔다.");

  const json fact = "학생A는 학생B와 발표했다.";
  // The particle is chosen again to suit the name put back: 학생A는 becomes a name with 은, and 학생B와
  // one with 과. The repeated call must give the same text without adding a second warning.
  EXPECT_EQ(tool_arg_text(context, &fact, "김도윤", "기록"), "김도윤은 박서연과 발표했다.");
  EXPECT_EQ(tool_arg_text(context, &fact, "김도윤", "기록"), "김도윤은 박서연과 발표했다.");
  ASSERT_EQ(context.warnings.size(), 1u);
  EXPECT_EQ(context.warnings[0].code, deid::AiWarningCode::kOther);
  EXPECT_EQ(
      context.warnings[0].message,
      "김도윤의 기록에 다른 학생 이름이 포함됨: 박서연. 그 학생의 일이 맞는지 확인해 주세요.");

  // Without a student and a field label there is no such warning; an empty text is answered
  // as it is; an alias the AI was never shown stays as written.
  ToolContext other = student_context("S1");
  // The conversation's own student is put back even though no text was masked in this context
  // first; the classmate's alias is not, as it was never shown here.
  EXPECT_EQ(tool_arg_text(other, &fact), "김도윤은 학생B와 발표했다.");
  EXPECT_TRUE(
      std::none_of(other.warnings.begin(), other.warnings.end(), [](const deid::AiWarning& w) {
        return w.message.find("다른 학생 이름") != std::string::npos;
      }));
  const json empty = "";
  EXPECT_EQ(tool_arg_text(other, &empty, "김도윤", "기록"), "");
  // A missing argument reads as an empty text, so callers need no null check of their own.
  EXPECT_EQ(tool_arg_text(other, nullptr), "");
}

TEST_F(ToolContextTest, ArgumentReadersFollowOneRuleEach) {
  struct LineCase {
    const char* name;
    json value;
    std::uint64_t line;
  };
  // The top of the range, to which larger numbers are clamped instead of wrapping round to a small
  // line.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Text is read as a number after trimming, fractions are floored, and whatever is negative or no
  // number gives 0. The first value past the range, 18446744073709551616, doesn't fit 64 bits, so
  // the JSON parser holds it as a floating-point number; it must still clamp to the maximum. A
  // leading zero makes the text invalid, so 012 gives 0 and not 12.
  const LineCase lines[] = {
      {"text", "12", 12},
      {"text with blanks", " 12 ", 12},
      {"plus sign", "+12", 12},
      {"fraction floored", 12.9, 12},
      {"negative", -5, 0},
      {"negative text", "-5", 0},
      {"word", "abc", 0},
      {"leading zero", "012", 0},
      {"fraction text", "12.9", 12},
      {"exponent text", "1e3", 1000},
      {"truth value", true, 0},
      {"null", nullptr, 0},
      {"huge", 1e30, max},
      {"past the range", json::parse("18446744073709551616"), max},
      {"largest", json::parse("18446744073709551615"), max},
      {"huge text", "1e400", max},
      {"array", json::array({3}), 0},
  };
  for (const LineCase& c : lines) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_number_arg(&c.value), c.line);
  }
  EXPECT_EQ(line_number_arg(nullptr), 0u);

  struct TruthCase {
    json value;
    bool truth;
  };
  // Null, zero, the empty text and false count as false. Any other text is true, even one that
  // says false, and so are an empty list and an empty object.
  const TruthCase truths[] = {
      {nullptr, false},      {0, false},      {2, true},      {0.0, false}, {"", false},
      {"no", true},          {"false", true}, {false, false}, {true, true}, {json::array(), true},
      {json::object(), true}};
  for (const TruthCase& c : truths) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(truth_arg(&c.value), c.truth);
  }
  EXPECT_FALSE(truth_arg(nullptr));

  // Arguments that are no object count as none.
  EXPECT_EQ(tool_arg_value(json::array({1}), "file"), nullptr);
  // The text equals the key asked for, yet it is a value and not an object with that key, so the
  // answer is null.
  EXPECT_EQ(tool_arg_value(json("file"), "file"), nullptr);

  const ToolContext homeroom = room_context(test::kHomeroom);
  const ToolContext subject = room_context(test::kSubject);
  const json behavior = "behavior", capital = "Behavior", detail = "subject_detail", one = 1;
  // A section is accepted only if it is a text, in the exact letter case, and among the sections
  // of this conversation. The same key can therefore pass in a homeroom and fail in a subject
  // class, and the other way round.
  EXPECT_EQ(section_arg(homeroom, &behavior), "behavior");
  EXPECT_EQ(section_arg(homeroom, &capital), std::nullopt);
  EXPECT_EQ(section_arg(homeroom, &detail), std::nullopt);
  EXPECT_EQ(section_arg(homeroom, &one), std::nullopt);
  EXPECT_EQ(section_arg(subject, &detail), "subject_detail");
  EXPECT_EQ(section_arg(subject, &behavior), std::nullopt);
}

TEST_F(ToolContextTest, OnlyTheRoomsOwnStudentsAreResolved) {
  const ToolContext room = room_context(test::kHomeroom);
  struct Case {
    json value;
    std::optional<std::string> id;
  };
  // Unlike a material label, a student may be given by number alone, as text or as a JSON number,
  // so 4 finds S4. A label of the other style, with a letter, is unknown in a room.
  const Case cases[] = {{"학생04", "S4"},         {" 학생 04 ", "S4"},     {"4", "S4"},
                        {"학생09", std::nullopt}, {"학생A", std::nullopt}, {4, "S4"},
                        {nullptr, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto student = find_room_student(room, &c.value);
    EXPECT_EQ(student ? std::optional<std::string>(student->meta.id) : std::nullopt, c.id);
  }
  // A student of another class, and any student outside a room conversation, is nobody.
  const auto alias_of_other = aliases().alias_of_student("S7");
  ASSERT_TRUE(alias_of_other);
  const json other = *alias_of_other;
  EXPECT_EQ(find_room_student(room, &other), std::nullopt);
  const ToolContext student = student_context("S1");
  const json own = "학생A";
  // The label is the right one for the student of this conversation, yet the lookup serves rooms
  // only.
  EXPECT_EQ(room_student_by_label(student, &own), std::nullopt);
}

TEST_F(ToolContextTest, TheLinesAboutAStudentUseTheGivenNameOnlyWhereItTellsThemApart) {
  // Two students of the class share this given name, so the line could be about either and must be
  // reported for neither.
  const std::string shared_given = "서연이는 발표 자료를 만들었다.";
  const std::string unique_given = "하람이가 질문했다.";
  {
    // 박서연 and 이서연 share their given name: only the full name finds either.
    const ToolContext context = student_context("S2");
    const auto lines = lines_of(student_material_hits(context, *store_->get_student("S2")));
    EXPECT_TRUE(has_line(lines, "박서연과 이서연은 자료 조사를 함께 했다."));
    EXPECT_FALSE(has_line(lines, shared_given));
  }
  {
    const ToolContext context = student_context("S4");
    const auto lines = lines_of(student_material_hits(context, *store_->get_student("S4")));
    EXPECT_TRUE(has_line(lines, unique_given));
    EXPECT_TRUE(has_line(lines, "토론 대회에서 반론을 정리했다."));  // under its page head
  }
  {
    const ToolContext context = room_context(test::kHomeroom);
    EXPECT_TRUE(has_line(lines_of(student_material_hits(context, *store_->get_student("S4"))),
                         unique_given));
    // The rule holds from the other side as well: the second student with the shared given name
    // doesn't get the line.
    EXPECT_FALSE(has_line(lines_of(student_material_hits(context, *store_->get_student("S3"))),
                          shared_given));
  }
  {
    // In a general conversation even a given name that is unique in the class finds nothing; a
    // line has to hold the full name.
    const ToolContext context = general_context();
    const auto lines = lines_of(student_material_hits(context, *store_->get_student("S4")));
    EXPECT_FALSE(has_line(lines, unique_given));
    EXPECT_TRUE(has_line(lines, "최하람은 급식 도우미를 했다."));
  }
}

// The answer has two layers. An error means the conversation has no single student, a success
// holding nothing means the student's homeroom, and a success holding a class means that subject
// class. Callers must check both layers before they read the class.
TEST_F(ToolContextTest, AStudentConversationsClassAndTheChatId) {
  auto room = student_chat_class(room_context(test::kHomeroom));
  ASSERT_FALSE(room);
  EXPECT_EQ(room.error(), "학생 글을 붙이려면 학생이나 반의 대화여야 해요.");
  EXPECT_FALSE(student_chat_class(general_context()));
  auto homeroom = student_chat_class(student_context("S1"));
  ASSERT_TRUE(homeroom);
  EXPECT_EQ(*homeroom, std::nullopt);
  auto subject = student_chat_class(student_context("S1", test::kSubject));
  ASSERT_TRUE(subject);
  ASSERT_TRUE(subject->has_value());
  EXPECT_EQ((*subject)->meta.id, test::kSubject);

  ToolContext context =
      tool_context_with_chat_id(student_context("S1"), "01HCHAT0000000000000000001");
  EXPECT_EQ(context.chat_id, "01HCHAT0000000000000000001");
  // Passing no id clears the earlier one; it doesn't leave it as it was.
  context = tool_context_with_chat_id(std::move(context), std::nullopt);
  EXPECT_EQ(context.chat_id, std::nullopt);
  EXPECT_EQ(tool_section_keys(student_context("S1", test::kSubject)),
            std::vector<std::string>({"subject_detail"}));
}

// Code and message form the key together. Of the four warnings added, only the second repeats
// both, so three remain.
TEST_F(ToolContextTest, WarningsAreKeptOncePerCodeAndMessage) {
  ToolContext context = general_context();
  add_tool_warning(context, {deid::AiWarningCode::kOther, "가"});
  add_tool_warning(context, {deid::AiWarningCode::kOther, "가"});
  add_tool_warning(context, {deid::AiWarningCode::kUnknownPlaceholder, "가"});
  add_tool_warning(context, {deid::AiWarningCode::kOther, "나"});
  EXPECT_EQ(context.warnings.size(), 3u);
}

}  // namespace
}  // namespace mireudam::chat::tools
