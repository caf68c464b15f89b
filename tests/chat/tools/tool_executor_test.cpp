// The executor over the real store, alias tables and job registry of the agent fixture: test
// bodies registered in the dispatch table under the names of the target's tools show the way
// out (sorted JSON, masking, the unmasked not-personal material, the no-mask flag, the masking
// failure and its one warning, the log line) and the dispatch by exact name and target.
#include "chat/tools/tool_executor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "support/agent_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;
using test::agent_names_in;

// A text the masking refuses: its left-over check still finds a name in it.
constexpr const char* kUnmaskable = "김(도)윤이 발표함";

// A masking that refuses every text.
class RefusingMasking final : public ToolMasking {
 public:
  // Refuses whatever the text, whereas the unmaskable constant fails only for itself. That
  // difference matters for the fallback: with the real masking the fixed sentence can still go
  // out, with this one nothing can.
  Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(const std::string&) override {
    return fail(deid::MaskError::rule("가릴 수 없음"));
  }
  Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(const std::string&) override {
    return fail(deid::MaskError::rule("가릴 수 없음"));
  }
};

// The single row is open to all three kinds of target, so a test may use it with any context. The
// executor still checks that the name belongs to the target, which is why the tests register their
// bodies under real tool names.
ToolTable table_with(std::string name, ToolBody body) {
  ToolTable table;
  table.push_back({{ToolTargetKind::kStudent, ToolTargetKind::kRoom, ToolTargetKind::kGeneral},
                   std::move(name),
                   std::move(body)});
  return table;
}

// The answer is captured by value, so the body can run many times and gives the same answer on
// each call.
ToolBody answering(ToolAnswer answer) {
  return [answer](ToolContext&, const json&) { return answer; };
}

// A file tool that answers the raw text of the material its `file` names.
ToolAnswer raw_material_text(ToolContext& context, const json& arguments) {
  // The lookup uses the same helper as the real tools, so labels with white space work here too,
  // and a missing file argument takes the error branch.
  const auto found = find_material_by_label(context.materials, tool_arg_value(arguments, "file"));
  if (!found) return ToolAnswer::error("그런 파일이 없습니다.");
  return ToolAnswer::plain(context.materials[*found].labelled.text);
}

// Runs tools and remembers what went out, so that each test can end with one scan for student
// names. Calls that are meant to show names are taken out of the scan by hand; the rest stay in it
// by default.
class ToolExecutorTest : public test::AgentFixture {
 protected:
  // For calls that must succeed. A failed outcome is reported and replaced with an empty one,
  // because a fatal assertion can't be used in a function that returns a value. Tests that expect
  // the failure call the executor directly.
  ai::ToolOutcome run(ToolContext& context, const ToolTable& table, const std::string& name,
                      const json& arguments = json::object()) {
    auto outcome = tool_executor(context, table, name, arguments);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    if (!outcome) return {};
    sent_.push_back(outcome->text);
    return *outcome;
  }

  // The answer and the log line of the last call are expected to show names.
  void last_call_is_open(const ToolContext& context) {
    // Must follow directly after the run it excuses, with the same context, since it drops the
    // newest answer and marks the newest log line. One more call in between would excuse the wrong
    // one and leave the open answer to fail the scan.
    sent_.pop_back();
    open_lines_.insert(context.tool_log.size() - 1);
  }

  // Every answer and every log line of the test, scanned for names at the end.
  void expect_nothing_leaked(const ToolContext& context) {
    for (const std::string& text : sent_) {
      EXPECT_EQ(agent_names_in(text), std::vector<std::string>{}) << text;
    }
    // The log is scanned as well as the answers, because it repeats the arguments and the result
    // and could show a name that the answer doesn't.
    for (std::size_t i = 0; i < context.tool_log.size(); ++i) {
      if (open_lines_.contains(i)) continue;
      EXPECT_EQ(agent_names_in(context.tool_log[i]), std::vector<std::string>{})
          << context.tool_log[i];
    }
  }

  // Holds the answers of all contexts used in the test, so scanning with any one of them covers
  // every answer.
  std::vector<std::string> sent_;
  // Indexes into the log of one context, with no note of which; a test that opens a line should
  // therefore keep to a single context.
  std::set<std::size_t> open_lines_;
};

TEST_F(ToolExecutorTest, TheWayOutSortsJsonAndMasksTextsAndErrors) {
  struct Case {
    const char* name;
    ToolAnswer answer;
    std::string text;
    bool is_error;
  };
  // Names inside JSON values are masked like plain text, and the JSON remains valid. The particle
  // after a name is left as it was in these answers, so the expected texts read 학생04이 and 학생05을.
  const Case cases[] = {
      {"json keys sorted",
       ToolAnswer::of_json(
           json::parse(R"({"updatedInput":{"url":"https://a.kr"},"behavior":"allow"})")),
       R"({"behavior":"allow","updatedInput":{"url":"https://a.kr"}})", false},
      {"numbers and lists",
       ToolAnswer::of_json(json::parse(R"({"forbidden":[],"bytes":3,"duplicate_sentences":[]})")),
       R"({"bytes":3,"duplicate_sentences":[],"forbidden":[]})", false},
      {"json text masked", ToolAnswer::of_json(json{{"line", "최하람이 발표했다."}}),
       R"({"line":"학생04이 발표했다."})", false},
      {"plain text masked", ToolAnswer::plain("김도윤은 과학부다."), "학생01은 과학부다.", false},
      {"error masked", ToolAnswer::error("정우진을 찾지 못했어요."), "학생05을 찾지 못했어요.",
       true},
  };
  ToolContext context = room_context(test::kHomeroom);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case but one shared context, so the log gathers the lines of all cases
    // for the scan at the end.
    const ai::ToolOutcome outcome =
        run(context, table_with("search_files", answering(c.answer)), "search_files");
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.is_error, c.is_error);
  }
  // Masking a name is the normal course and gives no warning; only a refusal does.
  EXPECT_TRUE(context.warnings.empty());
  expect_nothing_leaked(context);
}

TEST_F(ToolExecutorTest, AFileToolOnAMaterialMarkedNotPersonalAnswersItUnmasked) {
  ToolContext context = room_context(test::kHomeroom);
  const ToolTable table = table_with("file_info", raw_material_text);
  const std::string open_label = label_of(test::kOpenNotice);
  const ai::ToolOutcome open = run(context, table, "file_info", {{"file", open_label}});
  EXPECT_FALSE(open.is_error);
  // The scan reports the full name and the given name inside it, so a single occurrence gives two
  // entries.
  EXPECT_EQ(agent_names_in(open.text), std::vector<std::string>({"김도윤", "도윤"}));
  last_call_is_open(context);

  // The same body on a material whose flag is unset, and on one marked personal.
  const std::string unset_label = label_of(test::kPagedText);
  // A flag that was never set is treated as personal, so forgetting to mark a material leads to
  // masking and not to an open answer.
  EXPECT_NE(run(context, table, "file_info", {{"file", unset_label}}).text.find("학생01"),
            std::string::npos);
  const json unset_value = unset_label;
  const std::size_t marked = *find_material_by_label(context.materials, &unset_value);
  // Changes the context's own copy of the material, which is where the executor looks the flag up.
  context.materials[marked].labelled.material.personal = true;
  // The answer isn't compared here; it joins the scan at the end, which fails if a name is left in
  // it.
  run(context, table, "file_info", {{"file", unset_label}});
  // Only the file tools look the material up: another tool's answer is masked.
  const ToolTable other = table_with("search_files", raw_material_text);
  EXPECT_EQ(run(context, other, "search_files", {{"file", open_label}}).text.find("김도윤"),
            std::string::npos);
  expect_nothing_leaked(context);
}

TEST_F(ToolExecutorTest, TheNoMaskFlagHoldsForOneCallOnly) {
  ToolContext context = room_context(test::kHomeroom);
  const ToolBody body = [](ToolContext& c, const json& arguments) {
    // Without the open argument the pointer is null and reads as false, so the body itself sets
    // the flag to false on the second call. Only the check between the two calls shows that the
    // executor clears the flag.
    c.no_mask = truth_arg(tool_arg_value(arguments, "open"));
    return ToolAnswer::plain("최하람의 기록");
  };
  const ToolTable table = table_with("search_files", body);
  EXPECT_EQ(run(context, table, "search_files", {{"open", true}}).text, "최하람의 기록");
  last_call_is_open(context);
  EXPECT_FALSE(context.no_mask);
  EXPECT_EQ(run(context, table, "search_files").text, "학생04의 기록");

  // An error goes out masked even with the flag set, and the flag is cleared after it.
  const ToolBody failing = [](ToolContext& c, const json&) {
    // This body never unsets the flag, so finding it false afterwards must be the executor's
    // doing.
    c.no_mask = true;
    return ToolAnswer::error("최하람은 없습니다.");
  };
  const ai::ToolOutcome error = run(context, table_with("search_files", failing), "search_files");
  EXPECT_EQ(error.text, "학생04은 없습니다.");
  EXPECT_TRUE(error.is_error);
  EXPECT_FALSE(context.no_mask);
  expect_nothing_leaked(context);
}

TEST_F(ToolExecutorTest, AnUnmaskableResultBecomesTheFixedSentenceWithOneWarning) {
  ToolContext context = student_context("S1");
  const ToolTable table = table_with("search_files", answering(ToolAnswer::plain(kUnmaskable)));
  // Run twice to show that the refusal is answered and logged on each call while the warning is
  // kept once.
  for (int i = 0; i < 2; ++i) {
    const ai::ToolOutcome outcome = run(context, table, "search_files");
    EXPECT_EQ(outcome.text, kUnsentResult);
    // The body gave a plain answer, so the error mark comes from the failed masking.
    EXPECT_TRUE(outcome.is_error);
  }
  ASSERT_EQ(context.warnings.size(), 1u);
  EXPECT_EQ(context.warnings[0].code, deid::AiWarningCode::kOther);
  // Only the start is fixed; the reason from the masking follows the bracket. The tool's name is
  // part of the message, so another tool's refusal would count as a separate warning.
  EXPECT_EQ(context.warnings[0].message.rfind(
                "도구 search_files의 결과: 가리지 못한 이름이 있어 AI에 보내지 않았습니다. (", 0),
            0u)
      << context.warnings[0].message;
  EXPECT_EQ(context.tool_log.size(), 2u);
  expect_nothing_leaked(context);
}

TEST_F(ToolExecutorTest, WhenEvenTheFixedSentenceCannotBeMaskedTheTurnEndsWithTheAiError) {
  ToolContext context = student_context("S1");
  context.masking = std::make_unique<RefusingMasking>();
  // The answer holds no name, so the failure can only come from the masking that refuses
  // everything.
  const ToolTable table = table_with("search_files", answering(ToolAnswer::plain("안녕")));
  // Called directly, because the fixture's helper treats a failed outcome as a test failure.
  auto outcome = tool_executor(context, table, "search_files", json::object());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, ai::AiErrorCode::kDeidFailed);
  // The log line is written only once a result can go out, so a turn that ends this way leaves no
  // trace in the log.
  EXPECT_TRUE(context.tool_log.empty());

  // A refused call that cannot be masked records nothing either.
  auto refused = tool_error_result(context, "(읽지 못한 호출)", kUnreadableCall);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ai::AiErrorCode::kDeidFailed);
  EXPECT_TRUE(context.tool_log.empty());
}

TEST_F(ToolExecutorTest, EveryCallThroughTheWayOutWritesOneLogLineWithTheResultCut) {
  ToolContext context = room_context(test::kHomeroom);
  std::string long_answer;
  // Each of the 2000 characters takes three bytes in UTF-8. The log limit of 1500 characters
  // therefore keeps 4500 bytes, and a limit counted in bytes would be noticed.
  for (int i = 0; i < 2000; ++i) long_answer += "가";
  const ToolTable table = table_with("search_files", answering(ToolAnswer::plain(long_answer)));
  const json arguments = {{"query", "발표"}, {"from", 2}};
  const ai::ToolOutcome outcome = run(context, table, "search_files", arguments);
  // Only the log is cut; the AI gets the whole answer.
  EXPECT_EQ(outcome.text, long_answer);
  ASSERT_EQ(context.tool_log.size(), 1u);
  // The arguments are logged with sorted keys, so from comes before query although they were given
  // the other way round.
  const std::string head = "search_files {\"from\":2,\"query\":\"발표\"} →\n";
  EXPECT_EQ(context.tool_log[0], head + std::string(text::truncate_chars(long_answer, 1500)));
  // The head isn't counted against the limit, so long arguments don't shorten the logged result.
  EXPECT_EQ(text::count_chars(context.tool_log[0]), text::count_chars(head) + 1500);

  // Arguments that are no object are still logged as they came, and a result under the limit stays
  // whole.
  run(context, table_with("search_files", answering(ToolAnswer::error("없음"))), "search_files",
      json::array({1}));
  ASSERT_EQ(context.tool_log.size(), 2u);
  EXPECT_EQ(context.tool_log[1], "search_files [1] →\n없음");

  // An unknown name in a room takes the way out; in a general conversation it is not run.
  run(context, agent_tool_table(), "Read_file");
  ASSERT_EQ(context.tool_log.size(), 3u);
  EXPECT_EQ(context.tool_log[2], "Read_file {} →\n없는 도구입니다.");
  ToolContext general = general_context();
  // The name is a real tool but not one for a general conversation. The log line says the call
  // wasn't run and leaves its arguments out, unlike the line of the room above.
  const ai::ToolOutcome unknown = run(general, agent_tool_table(), "save_fact", {{"detail", "x"}});
  EXPECT_TRUE(unknown.is_error);
  EXPECT_EQ(unknown.text, kUnknownTool);
  EXPECT_EQ(general.tool_log,
            std::vector<std::string>({"save_fact (실행하지 않은 호출) →\n없는 도구입니다."}));
  expect_nothing_leaked(context);
  expect_nothing_leaked(general);
}

TEST_F(ToolExecutorTest, NamesAreDispatchedByExactBytesAndByTarget) {
  // Every row of every name, so that only the dispatch decides.
  ToolTable table;
  for (ToolTargetKind kind :
       {ToolTargetKind::kStudent, ToolTargetKind::kRoom, ToolTargetKind::kGeneral}) {
    for (const std::string& name : target_tool_names(kind)) {
      // Each row accepts every target, so a refusal below can't come from the row. Names shared by
      // several targets get more than one row, which does no harm as all bodies answer alike.
      table.push_back({{ToolTargetKind::kStudent, ToolTargetKind::kRoom, ToolTargetKind::kGeneral},
                       name,
                       answering(ToolAnswer::plain("ran"))});
    }
  }
  struct Case {
    const char* name;
    ToolTargetKind kind;
    const char* tool;
    bool runs;
  };
  // The refusals are of two kinds: a name that differs by a letter, its case or a blank, and a
  // correct name that belongs to another target. The last row shows that permit is dispatched even
  // where the catalogue doesn't offer it, so the tool itself has to decide.
  const Case cases[] = {
      {"letter case", ToolTargetKind::kRoom, "Read_file", false},
      {"trailing blank", ToolTargetKind::kStudent, "read_file ", false},
      {"misspelt", ToolTargetKind::kStudent, "ask_teachr", false},
      {"save_fact in a room", ToolTargetKind::kRoom, "save_fact", false},
      {"get_student in a student chat", ToolTargetKind::kStudent, "get_student", false},
      {"start_batch_drafts in a student chat", ToolTargetKind::kStudent, "start_batch_drafts",
       false},
      {"get_student in a general chat", ToolTargetKind::kGeneral, "get_student", false},
      {"write_draft in a general chat", ToolTargetKind::kGeneral, "write_draft", false},
      {"save_fact in a student chat", ToolTargetKind::kStudent, "save_fact", true},
      {"save_facts in a room", ToolTargetKind::kRoom, "save_facts", true},
      {"file tool in a general chat", ToolTargetKind::kGeneral, "make_file", true},
      {"permit unoffered", ToolTargetKind::kStudent, "permit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case, so nothing recorded by one call can affect the next.
    ToolContext context = c.kind == ToolTargetKind::kStudent ? student_context("S2")
                          : c.kind == ToolTargetKind::kRoom  ? room_context(test::kHomeroom)
                                                             : general_context();
    const ai::ToolOutcome outcome = run(context, table, c.tool);
    EXPECT_EQ(outcome.text, c.runs ? "ran" : std::string(kUnknownTool));
    EXPECT_EQ(outcome.is_error, !c.runs);
  }

  // A name of the target that has no row in the table answers like an unknown one.
  ToolContext student = student_context("S2");
  // The executor finds the name among the target's tools but no body to run, and must answer
  // instead of failing the turn.
  EXPECT_EQ(run(student, ToolTable{}, "edit_sheet").text, kUnknownTool);
  // Without the web in the conversation, permit refuses it, as an answer.
  const ai::ToolOutcome permit = run(student, agent_tool_table(), "permit",
                                     {{"tool_name", "WebSearch"}, {"input", {{"query", "x"}}}});
  // The refusal is JSON whose behavior says deny, and the caller reads the decision from there;
  // marking it as an error would turn a proper decision into a failed call.
  EXPECT_FALSE(permit.is_error);
  EXPECT_EQ(permit.text, R"({"behavior":"deny","message":"이 대화에서는 웹을 쓸 수 없습니다."})");
  expect_nothing_leaked(student);
}

TEST_F(ToolExecutorTest, RefusedCallsOfTheHttpLoopAreRecordedAsNotRun) {
  ToolContext context = room_context(test::kHomeroom);
  // These calls never reach a body, so the text and the label to log are passed in directly. The
  // label stands where the tool's name would be.
  auto unreadable = tool_error_result(context, kUnreadableCallLabel, kUnreadableCall);
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->text, kUnreadableCall);
  EXPECT_TRUE(unreadable->is_error);
  auto too_many = tool_error_result(context, "read_file", kTooManyCalls);
  ASSERT_TRUE(too_many);
  // The mark for a call not run is added after any label. The first line therefore has two
  // bracketed parts, its own label and the mark, while the second has the tool's name and the
  // mark.
  EXPECT_EQ(
      context.tool_log,
      std::vector<std::string>(
          {std::string("(읽지 못한 호출) (실행하지 않은 호출) →\n") + std::string(kUnreadableCall),
           "read_file (실행하지 않은 호출) →\n" + std::string(kTooManyCalls)}));
  // A message naming a student is masked like any other.
  auto named = tool_error_result(context, "x", "최하람 학생");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->text, "학생04 학생");
  expect_nothing_leaked(context);
}

// Tests the scanner on which the leak checks of the other tests rest: if it missed a written form,
// they would pass with a name still in the text. It needs no store or context, so it stands
// outside the fixture.
TEST(AgentLeakScanTest, FindsANameWrittenWithWhiteSpaceBetweenItsSyllables) {
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  // White space between syllables is ignored, including the ideographic space and a line break,
  // and names are also found in JSON escapes and in percent-encoded text with a plus for the
  // blank. Brackets aren't white space, so a name split by them isn't reported, and a lone
  // syllable of a name in an ordinary word must not be either.
  const Case cases[] = {
      {"윤태 오", {"윤태오", "태오"}},
      {"윤 태 오가 왔다", {"윤태오", "태오"}},
      {"윤\u3000태\n오", {"윤태오", "태오"}},
      {"{\"t\":\"\\uc724\\ud0dc\\uc624\"}", {"윤태오", "태오"}},
      {"q=%EC%9C%A4+%ED%83%9C%EC%98%A4", {"윤태오", "태오"}},
      {"윤(태)오", {}},
      {"태 풍이 오다", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(agent_names_in(c.text), c.found);
  }
}

}  // namespace
}  // namespace mireudam::chat::tools
