// The prepare commands, the draft plan, the template list and the local check through the real
// dispatcher: what a prepared request carries and leaves behind (one pending file, one prepared
// log line), the refusals that leave nothing, the strict argument readers, and the commands that
// must answer without an AI runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/ai_prepare_fixture.h"
#include "drafting/request_builders.h"
#include "state/app_state.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Keeps the order and any duplicates, so comparing the result checks both the sequence and the
// number of warnings.
std::vector<std::string> warning_codes(const ordered_json& prepared) {
  std::vector<std::string> codes;
  for (const auto& warning : prepared.at("warnings")) codes.push_back(warning.at("code"));
  return codes;
}

// Returns the first match, or "" when the code is absent, which makes a comparison with an
// expected sentence fail instead of throwing.
std::string warning_text(const ordered_json& prepared, const std::string& code) {
  for (const auto& warning : prepared.at("warnings")) {
    if (warning.at("code") == code) return warning.at("message");
  }
  return "";
}

// Builds a complete candidate in which only the sentence texts vary; each sentence cites the same
// evidence label, E1.
json candidate(std::vector<std::string> texts) {
  json sentences = json::array();
  for (auto& text : texts) sentences.push_back({{"text", text}, {"evidence", {"E1"}}});
  return {{"focus", "협력"}, {"skeleton", "A"}, {"sentences", sentences}, {"insufficient", false}};
}

class AiPrepareTest : public AiCommandTest {
 protected:
  void SetUp() override {
    for (const char* name : {"김하늘", "이바다", "박산들", "최구름", "정노을"}) {
      // The size is read before the new id is appended, so the five students get numbers 1 to 5
      // and `students_[0]` is the one numbered 1.
      students_.push_back(student(name, static_cast<int>(students_.size()) + 1));
    }
  }
  // A complete input for the text template `polish_basic`. Tests change or erase single keys, so
  // whatever else they see comes from that one change.
  json prepare_input(std::vector<std::string> note_ids, std::string current = "") {
    return {{"studentId", students_[0]}, {"sectionKey", "club"},
            {"templateId", "polish_basic"}, {"noteIds", note_ids},
            {"currentText", current},        {"extraInstruction", ""},
            {"providerId", "openai-compat"}};
  }
  // The input shared by the shorten, revise and critique commands. It names no template and no
  // evidence notes; tests add `issues` or `classId` where they need them.
  json stage_input(std::vector<std::string> texts) {
    return {{"studentId", students_[0]}, {"sectionKey", "club"}, {"providerId", "clipboard"},
            {"evidenceNoteIds", json::array()}, {"candidate", candidate(std::move(texts))}};
  }
  std::vector<std::string> students_;
};

TEST_F(AiPrepareTest, PrepareKeepsThePickedNotesInOrderAndWarnsAboutTheCurrentText) {
  // Three of the five ids picked below must not be used: this note belongs to another student, the
  // next is marked `aiExcluded`, and "missing" matches no note.
  const std::string other = note(students_[1], "club", "남의기록");
  const std::string excluded = note(students_[0], "club", "제외기록", {{"aiExcluded", true}});
  const std::string first = note(students_[0], "club", "첫째활동");
  const std::string second = note(students_[0], "club", "둘째활동");
  // Seven forbidden expressions, padded to 1,600 bytes.
  std::string current = "토익 토플 텝스 학원 과외 인강 공모전";
  // `size()` counts UTF-8 bytes: the seven words and six spaces take 51, so 1549 letters are added
  // to reach 1600, which is 100 over the limit of 1500.
  current += std::string(1600 - current.size(), 'a');

  // `second` is picked before `first` although it was created later, so the preview order can only
  // match if the picked order is kept.
  const auto prepared = ok("ai_prepare", {{"input", prepare_input({other, "missing", excluded,
                                                                   second, first}, current)}});
  const std::string preview = prepared.at("scrubbedPreview");
  EXPECT_EQ(preview.find("남의기록"), std::string::npos);
  EXPECT_EQ(preview.find("제외기록"), std::string::npos);
  // This must be an assertion: if the first note were absent, `find` would give `npos`, and the
  // order check below would pass for any position of the second.
  ASSERT_NE(preview.find("첫째활동"), std::string::npos);
  EXPECT_LT(preview.find("둘째활동"), preview.find("첫째활동"));

  // The whole list is compared, so the order of the warnings matters too and an extra one fails.
  EXPECT_EQ(warning_codes(prepared),
            (std::vector<std::string>{"SCHOOL_NAME_MISSING", "NOTES_EXCLUDED", "OVER_LIMIT",
                                      "LINT_ERRORS", "FREE_MODEL_DATA_USE"}));
  // Three ids were dropped but the count is 1: only the student's own excluded note is reported,
  // while the other student's note and the unknown id go uncounted.
  EXPECT_EQ(warning_text(prepared, "NOTES_EXCLUDED"),
            "관찰 기록 1건은 AI로 보내지 않았습니다(AI 제외 1건).");
  EXPECT_EQ(warning_text(prepared, "OVER_LIMIT"),
            "지금 글이 「동아리활동」 한도 1500바이트를 넘습니다(현재 1600바이트, 약 650자).");
  // Five of the seven expressions are named and the rest are summed up as 2 more.
  EXPECT_EQ(warning_text(prepared, "LINT_ERRORS"),
            "지금 글에 학교생활기록부에 쓸 수 없는 표현 7건이 있습니다: 「토익」(공인어학시험), "
            "「토플」(공인어학시험), 「텝스」(공인어학시험), 「학원」(대학·기관·상호), "
            "「과외」(대학·기관·상호), 외 2건. 확정 전에 고치세요.");

  // The file name is the request id plus ".json", and comparing whole vectors also proves that
  // exactly one file was left.
  EXPECT_EQ(pending_files(), std::vector<std::string>{prepared.at("requestId").get<std::string>() +
                                                       ".json"});
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("status"), "prepared");
  EXPECT_EQ(lines[0].at("requestId"), prepared.at("requestId"));
}

TEST_F(AiPrepareTest, PrepareRefusalsStoreNothingButStillPurge) {
  struct Case {
    const char* name;
    const char* template_id;
    json stage;
    const char* code;
    const char* message;  // "" when the request passes
  };
  // The cases below keep `c_str()` pointers into this string, so it has to outlive them.
  const std::string draft_screen =
      "이 템플릿은 초안 화면에서만 쓸 수 있습니다. 「초안 만들기」 화면을 여세요.";
  // `polish_basic` appears twice, refused with the stage "critique" and accepted with a null
  // stage, so the stage alone can cause the refusal. `draft_from_notes` shows that a draft
  // template with text output still passes.
  const Case cases[] = {
      {"json draft template", "club.draft", nullptr, "UNKNOWN", draft_screen.c_str()},
      {"text template, critique asked", "polish_basic", "critique", "UNKNOWN",
       draft_screen.c_str()},
      {"text template", "polish_basic", nullptr, "", ""},
      {"text draft template", "draft_from_notes", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json input = prepare_input({});
    input["templateId"] = c.template_id;
    input["stage"] = c.stage;
    if (*c.message == '\0') {
      ok("ai_prepare", {{"input", input}});
      continue;
    }
    const auto error = refused("ai_prepare", {{"input", input}});
    // The expected value is built with sorted keys and parsed again as ordered JSON, which fixes
    // the order code, message, retryable for the comparison.
    EXPECT_EQ(error, ordered_json::parse(json{{"code", c.code}, {"message", c.message},
                                              {"retryable", false}}
                                             .dump()));
  }
  const auto lines = log_lines();
  // Two of the four cases were accepted, so two lines are logged. The second carries the stage
  // "draft" although the input's stage was null.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("templateId"), "draft_from_notes");
  EXPECT_EQ(lines[1].at("stage"), "draft");

  // An hour after expiry a refused prepare still purges the old requests.
  clock_.advance(std::chrono::hours(25));
  // Turning the scope off makes the next prepare fail. The two pending files from the accepted
  // cases must still disappear, while the log keeps its two lines and gains none.
  change_settings([](json& s) { s["ai"]["scope"] = "off"; });
  const auto denied = refused("ai_prepare", {{"input", prepare_input({})}});
  EXPECT_EQ(denied.at("code"), "SCOPE_DENIED");
  EXPECT_TRUE(pending_files().empty());
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(AiPrepareTest, DraftPrepareRotatesSkeletonsAndHonoursExclusions) {
  homeroom(students_);
  const std::string scene1 = note(students_[0], "behavior", "청소 장면");
  const std::string scene2 = note(students_[0], "behavior", "발표 장면");
  json input = {{"studentId", students_[0]}, {"sectionKey", "behavior"},
                {"providerId", "clipboard"}};
  // The starting skeleton is asked for, not assumed, so the cases below hold whichever letter the
  // plan picks.
  const std::string planned = ok("ai_draft_plan", {{"query", input}}).at("skeleton");

  struct Case {
    const char* name;
    json skeleton;
    bool regenerate;
    std::string expected;
  };
  // The rotation is A to B to C and back to A; a planned C therefore gives A here.
  const std::string next = planned == "A" ? "B" : planned == "B" ? "C" : "A";
  // A known letter moves on one step when regenerated. The unknown "Z" is replaced by the planned
  // letter first, and regenerating then steps on from that one: with B planned, "Z" gives B, or C
  // when regenerated.
  const Case cases[] = {
      {"B regenerated", "B", true, "C"},
      {"C regenerated wraps", "C", true, "A"},
      {"unknown kept as planned", "Z", false, planned},
      {"unknown regenerated from the plan", "Z", true, next},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json asked = input;
    asked["skeleton"] = c.skeleton;
    asked["regenerate"] = c.regenerate;
    const auto answer = ok("ai_draft_prepare", {{"input", asked}});
    EXPECT_EQ(answer.at("plan").at("skeleton"), c.expected);
    EXPECT_EQ(answer.at("plan").at("evidence").size(), 2u);
    EXPECT_EQ(answer.at("prepared").at("providerId"), "clipboard");
  }

  // Taken after the loop, since each accepted case has added pending files of its own; the refusal
  // below must leave this number unchanged.
  const std::size_t prepared = pending_files().size();
  json thin = input;
  // Excluding both scenes leaves no evidence, which is why the message asks for exactly two more.
  thin["excludedNoteIds"] = {scene1, scene2};
  const auto error = refused("ai_draft_prepare", {{"input", thin}});
  EXPECT_EQ(error.at("code"), "INSUFFICIENT_EVIDENCE");
  EXPECT_EQ(error.at("message"),
            "근거 부족: 행특 장면 2건 더. 인터뷰에서 장면을 더 적거나, 직접 쓴 글을 편집기에서 "
            "윤문하세요.");
  EXPECT_EQ(pending_files().size(), prepared);
}

// The previous text has two sentences, and the first word of each must head the list of openers to
// avoid, in the order they were written.
TEST_F(AiPrepareTest, DraftRegenerateLeadsTheOpenersWithTheOwnEarlierWords) {
  homeroom(students_);
  note(students_[0], "behavior", "청소 장면");
  note(students_[0], "behavior", "발표 장면");
  json input = {{"studentId", students_[0]}, {"sectionKey", "behavior"},
                {"providerId", "clipboard"}, {"regenerate", true},
                {"previous", {"꾸준히 교실을 정리함. 차분하게 발표함."}}};
  const auto plan = ok("ai_draft_prepare", {{"input", input}}).at("plan");
  const auto& openers = plan.at("avoid").at("openers");
  // Further openers may follow, so only a minimum is required; it must be asserted because the
  // next lines index the list.
  ASSERT_GE(openers.size(), 2u);
  EXPECT_EQ(openers[0], "꾸준히");
  EXPECT_EQ(openers[1], "차분하게");
}

TEST_F(AiPrepareTest, StageBuildersFillTheirOwnFigures) {
  // Shorten against the club's 1,500 bytes: the goal is 1,425.
  struct Case {
    std::size_t bytes;
    std::string remove;
  };
  // 1500 bytes must lose 75 to reach 1425. 1400 is already below the goal, where the difference
  // would be -25, so the figure asked for stays at 1.
  for (const Case& c : {Case{1500, "75바이트 이상"}, Case{1400, "1바이트 이상"}}) {
    SCOPED_TRACE(c.bytes);
    const auto prepared =
        ok("ai_shorten_prepare", {{"input", stage_input({std::string(c.bytes, 'a')})}});
    const std::string preview = prepared.at("scrubbedPreview");
    // The current size, the limit and the amount to remove are searched as one phrase, so a
    // correct number in the wrong place does not pass.
    EXPECT_NE(preview.find(std::to_string(c.bytes) + "바이트입니다. 한도 1500바이트에 맞추려면 " +
                           c.remove),
              std::string::npos);
  }

  const std::string no_issues = "고칠 문장이 없습니다. 먼저 「비평 받기」로 지적을 받으세요.";
  // "absent" is a marker that leaves the key out; the other two are parsed as JSON. A missing key,
  // a null and an empty list must give the same refusal.
  for (const char* issues : {"absent", "null", "[]"}) {
    SCOPED_TRACE(issues);
    json input = stage_input({"첫 문장임.", "둘째 문장임."});
    if (std::string(issues) != "absent") input["issues"] = json::parse(issues);
    EXPECT_EQ(refused("ai_revise_prepare", {{"input", input}}).at("message"), no_issues);
  }
  json revise = stage_input({"첫 문장임.", "둘째 문장임."});
  // Sentence numbers count from 1, so 2 means the second text. The preview must hold that sentence
  // with its number and the note, but not the first sentence, which has no issue.
  revise["issues"] = {{{"sentence", 2}, {"type", "generic"}, {"note", "둘째를 구체적으로"}}};
  const std::string preview =
      ok("ai_revise_prepare", {{"input", revise}}).at("scrubbedPreview");
  EXPECT_NE(preview.find("2. 둘째 문장임."), std::string::npos);
  EXPECT_EQ(preview.find("1. 첫 문장임."), std::string::npos);
  EXPECT_NE(preview.find("둘째를 구체적으로"), std::string::npos);

  ok("ai_critique_prepare", {{"input", stage_input({"문장임."})}});
  const auto lines = log_lines();
  // `back()` on an empty vector is undefined, hence the assertion first. The input named no
  // template, so `club.critique` was chosen by the command itself.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().at("templateId"), "club.critique");
  EXPECT_EQ(lines.back().at("stage"), "critique");
}

// Covers which inputs the argument reader takes. A refusal here is a plain sentence instead of an
// error object with a code, and it must leave neither a pending file nor a log line.
TEST_F(AiPrepareTest, ArgumentsAreReadStrictlyBeforeAnyBodyRuns) {
  const json base = prepare_input({});
  struct Case {
    const char* name;
    const char* command;
    json input;
    const char* sentence_start;  // "" when the call is accepted
  };
  // Both helpers take the input by value, so `base` and `stage` stay intact and calls can be
  // nested to change several keys.
  auto with = [](json input, const char* key, json value) {
    input[key] = std::move(value);
    return input;
  };
  auto without = [](json input, const char* key) {
    input.erase(key);
    return input;
  };
  json stage = stage_input({"문장임."});
  // Wraps a single issue around the given number. `stage` is captured by reference but copied
  // before the change, so each case starts from the same input.
  auto issue = [&stage](json sentence) {
    json input = stage;
    input["issues"] = {{{"sentence", std::move(sentence)}, {"type", "other"}, {"note", ""}}};
    return input;
  };
  json no_insufficient = stage;
  no_insufficient["candidate"].erase("insufficient");
  // Where two fields are missing, `sectionKey` is the one reported. `currentText` may be empty but
  // neither absent nor null, while `classId` may be null. A sentence number must be a whole number
  // from 0 to 4294967295; -1, 1.5 and 4294967296 fall just outside.
  const Case cases[] = {
      {"currentText absent", "ai_prepare", without(base, "currentText"),
       "invalid args `input` for command `ai_prepare`: missing field `currentText`"},
      {"currentText null", "ai_prepare", with(base, "currentText", nullptr),
       "invalid args `input` for command `ai_prepare`: "},
      {"provider spelled otherwise", "ai_prepare", with(base, "providerId", "Claude-CLI"),
       "invalid args `input` for command `ai_prepare`: unknown variant `Claude-CLI`"},
      {"empty options", "ai_prepare", with(base, "options", json::object()), ""},
      {"openSite in options", "ai_prepare", with(base, "options", {{"openSite", true}}), ""},
      {"classId null", "ai_critique_prepare", with(stage, "classId", nullptr), ""},
      {"classId a number", "ai_critique_prepare", with(stage, "classId", 3),
       "invalid args `input` for command `ai_critique_prepare`: "},
      {"sectionKey and candidate missing", "ai_shorten_prepare",
       without(without(stage, "sectionKey"), "candidate"),
       "invalid args `input` for command `ai_shorten_prepare`: missing field `sectionKey`"},
      {"candidate without insufficient", "ai_critique_prepare", no_insufficient,
       "invalid args `input` for command `ai_critique_prepare`: missing field `insufficient`"},
      {"sentence -1", "ai_critique_prepare", issue(-1), "invalid args `input`"},
      {"sentence 1.5", "ai_critique_prepare", issue(1.5), "invalid args `input`"},
      {"sentence 2^32", "ai_critique_prepare", issue(4294967296LL), "invalid args `input`"},
      {"sentence 0", "ai_critique_prepare", issue(0), ""},
      {"sentence 2^32-1", "ai_critique_prepare", issue(4294967295LL), ""},
  };
  // Counts the accepted calls, five in this table, so that the totals at the end show the other
  // nine stored nothing.
  std::size_t accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.sentence_start == '\0') {
      ok(c.command, {{"input", c.input}});
      ++accepted;
      continue;
    }
    const auto sentence = refused(c.command, {{"input", c.input}});
    ASSERT_TRUE(sentence.is_string()) << sentence.dump();
    // `rfind` with position 0 can only match at the start, which makes this a prefix test; the
    // rest of the sentence may vary.
    EXPECT_EQ(sentence.get<std::string>().rfind(c.sentence_start, 0), 0u) << sentence.dump();
  }
  EXPECT_EQ(pending_files().size(), accepted);
  EXPECT_EQ(log_lines().size(), accepted);
}

TEST_F(AiPrepareTest, OpenSiteChangesNothingInThePreparedRequest) {
  json plain = prepare_input({});
  json with_site = plain;
  with_site["options"] = {{"openSite", true}};
  auto first = ok("ai_prepare", {{"input", plain}});
  auto second = ok("ai_prepare", {{"input", with_site}});
  // These keys are left out of the comparison between the two requests; whatever remains, warnings
  // included, must be equal.
  for (const char* key : {"requestId", "nonce", "scrubbedPreview", "promptHash", "expiresAt"}) {
    first.erase(key);
    second.erase(key);
  }
  EXPECT_EQ(first, second);
}

TEST_F(AiPrepareTest, CheckAnswersTheFixedShapeAndWritesNothing) {
  const std::string forbidden = "토익 점수를 올리려고 노력함.";
  // The positional form: the input is an array of five values, not an object. The object form is
  // checked further down.
  const json input = {students_[0], "club", nullptr, candidate({forbidden}), json::array()};
  const auto checked = ok("ai_check", {{"input", input}});
  std::vector<std::string> keys;
  for (const auto& item : checked.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"issues", "errors", "warnings", "bytes", "limitBytes",
                                            "keywordsUsed", "individuality", "meanSimilarity",
                                            "sentences", "compared", "aiTell"}));
  // With nothing to compare against, the mean is still reported as the number 0.
  EXPECT_EQ(checked.at("compared"), 0);
  EXPECT_EQ(checked.at("meanSimilarity"), 0);
  // Guards against an empty pass: without it the check on `replacement` would also succeed if no
  // LINT issue came back.
  bool saw_lint = false;
  for (const auto& issue : checked.at("issues")) {
    if (issue.at("code") == "LINT") {
      saw_lint = true;
      // `at` throws on a missing key, so `replacement` has to be present and null, unlike the
      // optional keys of the issue itself.
      EXPECT_TRUE(issue.at("lint").at("replacement").is_null());
    }
    if (!issue.contains("sentence") && !issue.contains("terms") && !issue.contains("lint")) {
      // An issue with none of the three optional keys must have exactly three left; an optional
      // key written as null would be caught by this count or by `contains`.
      EXPECT_EQ(issue.size(), 3u) << issue.dump();
    }
  }
  EXPECT_TRUE(saw_lint);

  json four = input;
  // Drops the last element, leaving four values; the reader must reject the short array instead of
  // filling in a default.
  four.erase(4);
  const auto short_array = refused("ai_check", {{"input", four}});
  EXPECT_NE(short_array.get<std::string>().find("invalid length 4"), std::string::npos);
  json object = {{"studentId", students_[0]}, {"sectionKey", "club"},
                 {"candidate", candidate({forbidden})}, {"evidenceNoteIds", json::array()}};
  // An absent `mode` and a null one must give the same complete answer.
  json null_mode = object;
  null_mode["mode"] = nullptr;
  EXPECT_EQ(ok("ai_check", {{"input", object}}), ok("ai_check", {{"input", null_mode}}));

  // Both the student and the section are unknown, and the message speaks of the student, so that
  // is the error that wins.
  json nobody = object;
  nobody["studentId"] = "nobody";
  nobody["sectionKey"] = "nothing";
  EXPECT_EQ(refused("ai_check", {{"input", nobody}}).at("message"),
            "학생을(를) 찾을 수 없습니다. 화면을 새로 고친 뒤 다시 시도하세요.");
  // Several checks succeeded above, so this covers accepted calls as well as refused ones.
  EXPECT_TRUE(pending_files().empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AiPrepareTest, TemplateListLeavesAbsentKeysOut) {
  const auto list = ok("templates_list", json::object());
  ASSERT_FALSE(list.empty());
  for (const auto& entry : list) {
    SCOPED_TRACE(entry.at("id").get<std::string>());
    // A value the template does not have must be left out as a key; a null here would mean it was
    // written anyway.
    for (const auto& item : entry.items()) EXPECT_FALSE(item.value().is_null()) << item.key();
    if (entry.at("id") == "polish_basic") {
      EXPECT_FALSE(entry.contains("skeletons"));
    }
    if (entry.at("id") == "behavior.draft") {
      EXPECT_EQ(entry.at("skeletons").size(), 3u);
    }
  }
  // A school year without templates lists the newest year's.
  change_settings([](json& s) { s["profile"]["schoolYear"] = 2031; });
  // `list` was read before the year changed. Only the number of entries is compared, not their
  // contents.
  EXPECT_EQ(ok("templates_list", json::object()).size(), list.size());
}

// Passes `true` to the base fixture to run without an AI runtime. It does not derive from
// `AiPrepareTest`, so there is no `students_` here and the test creates its own student.
class AiWithoutRuntimeTest : public AiCommandTest {
 protected:
  AiWithoutRuntimeTest() : AiCommandTest(true) {}
};

TEST_F(AiWithoutRuntimeTest, RecordCommandsAnswerWhilePrepareGivesTheRuntimeError) {
  const std::string kim = student("김하늘", 1);
  note(kim, "behavior", "청소 장면");
  note(kim, "behavior", "발표 장면");
  // The input has every field that `prepare_input` fills in, so the refusal cannot come from the
  // argument reader, which would answer with a plain sentence and no code.
  const json prepare = {{"studentId", kim},    {"sectionKey", "club"},
                        {"templateId", "polish_basic"}, {"noteIds", json::array()},
                        {"currentText", ""},   {"extraInstruction", ""},
                        {"providerId", "clipboard"}};
  const auto error = refused("ai_prepare", {{"input", prepare}});
  EXPECT_EQ(error.at("code"), "UNKNOWN");
  EXPECT_TRUE(pending_files().empty());

  // These three commands read the same student and notes and must succeed, which shows that the
  // refusal above is limited to preparing a request.
  ok("ai_draft_plan", {{"query", {{"studentId", kim}, {"sectionKey", "behavior"}}}});
  EXPECT_FALSE(ok("templates_list", json::object()).empty());
  ok("ai_check", {{"input", {{"studentId", kim}, {"sectionKey", "behavior"},
                             {"candidate", candidate({"문장임."})},
                             {"evidenceNoteIds", json::array()}}}});
}

}  // namespace
}  // namespace mireudam::commands::test

namespace mireudam::commands::test {
namespace {

TEST_F(AiPrepareTest, PictureSupportOfTheClipboardAndTheToolsIgnoresTheSettings) {
  // Sets a model name for each of the two tools, to show that their answer does not depend on it.
  change_settings([](json& s) { s["ai"]["models"] = {{"claude-cli", "x"}, {"codex-cli", "y"}}; });
  auto& state = harness_->state();
  // The check is called directly instead of through a command, so the test has to fetch the
  // runtime from the application state itself.
  auto runtime =
      ai::ensure_ai_runtime(state.ai_runtime_slot(), state.paths(), state.shared_store_read());
  // Must be asserted, because the calls below dereference the result.
  ASSERT_TRUE(runtime);
  using ai::pipeline::PictureAnswer;
  const auto clipboard = ai::pipeline::check_picture_support(**runtime, storage::ProviderId::kClipboard);
  EXPECT_EQ(clipboard.answer, PictureAnswer::kNo);
  EXPECT_EQ(clipboard.note, "복사·붙이기로는 사진을 보낼 수 없어요. Claude·ChatGPT·무료 키 중 "
                            "하나를 연결해 주세요.");
  for (auto tool : {storage::ProviderId::kClaudeCli, storage::ProviderId::kCodexCli}) {
    // Compares the complete value, so a yes that came with a note would fail too.
    EXPECT_EQ(ai::pipeline::check_picture_support(**runtime, tool),
              (ai::pipeline::PictureSupport{PictureAnswer::kYes, std::nullopt}));
  }
}

}  // namespace
}  // namespace mireudam::commands::test
