/*
 * Checks when draft_finalize turns a stored draft into a final one and which sentence it answers
 * when it refuses. Students and classes are made through commands, while drafts are written
 * straight into the store, so a test can hold texts and states of its choice. The command then
 * gets a key of student, section and optional class, and the test compares the status or the whole
 * sentence. The groups cover the key and text, the byte limit, the limit shared by two semesters,
 * sentences copied from classmates, forbidden expressions, and saving itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "lint/rule_compiler.h"
#include "storage/embedded_tree.h"
#include "storage/record_files.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using std::optional;
using std::string;

constexpr const char* kNoDraft = "저장된 글이 없습니다. 글을 쓴 뒤 확정하세요.";

// Seven numbered errors and one warning; nothing else is forbidden in these tests.
constexpr const char* kRules = R"({"schemaVersion": 1, "schoolYear": 2026, "rules": [
  {"id": "numbered", "category": "금지", "pattern": "금지[1-9]", "severity": "error", "source": "t"},
  {"id": "soft", "category": "권고", "pattern": "매우", "severity": "warn", "source": "t"}]})";

// The count is of pieces, not bytes: 500 times a Korean syllable makes 1,500 bytes in UTF-8.
string repeat(std::string_view piece, int times) {
  string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Gives each test one student, number 7, and a tiny rule set for 2026, so that long filler texts
// are not refused for their wording.
class FinalizeCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    harness_.store().write()->settings.profile.school_year = 2026;
    auto compiled = lint::compile_lint_rules(*lint::read_lint_rule_set(kRules));
    // The year has to match the profile, students and classes, which also use 2026. Each write()
    // here lasts for one statement, so the store is free again when student() runs its command.
    harness_.store().write()->catalogs.lint_rules[2026] =
        std::make_shared<const lint::CompiledLintRuleSet>(std::move(compiled.rules));
    self_ = student(7);
  }

  string student(int no) {
    json input = {{"name", "학생" + std::to_string(no)},
                  {"schoolYear", 2026},
                  {"grade", 1},
                  {"ban", 1},
                  {"no", no}};
    return ok("student_save", {{"input", input}}).at("id");
  }
  string klass(const char* kind, optional<string> subject, std::vector<string> members) {
    json input = {
        {"name", "반"}, {"kind", kind}, {"schoolYear", 2026}, {"grade", 1}, {"memberIds", members}};
    if (subject) input["subject"] = *subject;
    return ok("class_save", {{"input", input}}).at("id");
  }
  // Stores the draft of this key with `text` (a new one, or the stored one changed).
  string draft(const string& student_id, const string& section, optional<string> class_id,
               const string& text) {
    auto locked = harness_.store().write();
    storage::Draft record;
    const storage::DraftKey key{student_id, section, class_id};
    // An existing draft is taken over with its id, revision, versions and ignored rules, and only
    // the text and status change. Saving over a finalized draft therefore puts it back to writing,
    // which lets the tests reuse one key.
    if (auto id = storage::draft_id_by_key(locked->indexes, key)) record = locked->drafts.at(*id);
    record.student_id = student_id;
    record.section_key = section;
    // Moved only after the lookup key above has taken its own copy.
    record.class_id = std::move(class_id);
    record.current = text;
    record.status = storage::DraftStatus::kWriting;
    auto saved = storage::save_draft(locked.state(), record, std::nullopt);
    EXPECT_TRUE(saved) << saved.error();
    return saved ? saved->meta.id : "";
  }
  // Deletes by mark: the record stays in the store with deleted_at set, so the tests can show that
  // finalizing passes over it.
  void delete_draft(const string& id) {
    auto locked = harness_.store().write();
    storage::Draft record = locked->drafts.at(id);
    record.meta.deleted_at = "2026-01-01T00:00:00.000Z";
    ASSERT_TRUE(storage::save_draft(locked.state(), record, std::nullopt));
  }
  // Without a class the classId is left out altogether. An empty string is sent as it is, because
  // the command treats the two as different keys.
  static json key(const string& student_id, const string& section,
                  optional<string> class_id = std::nullopt) {
    json out = {{"studentId", student_id}, {"sectionKey", section}};
    if (class_id) out["classId"] = *class_id;
    return out;
  }
  // The refusal of finalizing `key`, checking that the draft file did not change.
  string refused_keeping(const json& draft_key, const string& id) {
    // Taken before the command runs. Comparing the whole file text means that even a changed
    // revision or time would be noticed.
    const string before = file_text("drafts", id);
    string sentence = refused("draft_finalize", {{"key", draft_key}});
    EXPECT_EQ(file_text("drafts", id), before);
    return sentence;
  }
  // A refusal gives no object, so this returns a plain word and the caller's comparison fails
  // readably instead of throwing.
  string finalize_status(const json& draft_key) {
    const ordered_json saved = ok("draft_finalize", {{"key", draft_key}});
    return saved.is_object() ? saved.at("status").get<string>() : "refused";
  }

  string self_;
};

TEST_F(FinalizeCommandsTest, ByteLimitCountsNeisBytesOfTheStoredText) {
  // The limit is inclusive: 1,500 bytes pass and 1,501 do not. CR LF counts once, so 1,498 + 1 + 1
  // just fits. Nothing is trimmed first: a space, 1,500 letters and a line feed make 1,502. The
  // character count in the sentence is an estimate, since 1,501 letters are given as about 610.
  struct Case {
    const char* name;
    string text;
    const char* sentence;  // null: finalized
  } const kCases[] = {
      {"exactly the limit", repeat("a", 1500), nullptr},
      {"500 syllables", repeat("가", 500), nullptr},
      {"CR LF counts one byte", repeat("a", 1498) + "\r\n" + "a", nullptr},
      {"one byte over", repeat("a", 1501),
       "「자율·자치활동」 한도 1,500바이트를 넘습니다(지금 1,501바이트, 약 610자). 줄인 뒤 "
       "확정하세요."},
      {"1,512 bytes", repeat("a", 1512),
       "「자율·자치활동」 한도 1,500바이트를 넘습니다(지금 1,512바이트, 약 615자). 줄인 뒤 "
       "확정하세요."},
      {"1,600 bytes", repeat("a", 1600),
       "「자율·자치활동」 한도 1,500바이트를 넘습니다(지금 1,600바이트, 약 650자). 줄인 뒤 "
       "확정하세요."},
      {"white space around the text counts", " " + repeat("a", 1500) + "\n",
       "「자율·자치활동」 한도 1,500바이트를 넘습니다(지금 1,502바이트, 약 611자). 줄인 뒤 "
       "확정하세요."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const string id = draft(self_, "autonomy", std::nullopt, c.text);
    if (c.sentence == nullptr) {
      EXPECT_EQ(finalize_status(key(self_, "autonomy")), "final");
    } else {
      EXPECT_EQ(refused_keeping(key(self_, "autonomy"), id), c.sentence);
    }
  }
}

TEST_F(FinalizeCommandsTest, SectionClassDraftAndTextAreCheckedFirst) {
  // The only career draft belongs to class c1, so the rows below that leave the class out, send it
  // empty or name another student must not find it.
  const string with_class = draft(self_, "career", string("c1"), "진로 활동을 함.");
  const string blank = draft(self_, "autonomy", std::nullopt, " \u3000\n\t");
  const string gone = draft(self_, "behavior", std::nullopt, "성실함.");
  delete_draft(gone);
  const char* kPerClass =
      "「과목별 세부능력 및 특기사항」은(는) 반마다 따로 쓰는 항목입니다. 반(동아리)을 고른 "
      "화면에서 다시 저장하세요.";
  // Section names are matched by exact case. For a per-class section a blank class counts as none,
  // while c9 is accepted as a class and fails only because no draft has it.
  struct Case {
    const char* name;
    json key;
    string sentence;
  } const kCases[] = {
      {"unknown section", key(self_, "Career"), "알 수 없는 학교생활기록부 항목입니다: Career"},
      {"per-class section without class", key(self_, "subject_detail"), kPerClass},
      {"per-class section with a blank class", key(self_, "subject_detail", "  "), kPerClass},
      {"no draft of that class", key(self_, "subject_detail", "c9"), kNoDraft},
      {"an absent class finds only a draft without class", key(self_, "career"), kNoDraft},
      {"an empty class is not an absent one", key(self_, "career", ""), kNoDraft},
      {"a deleted draft", key(self_, "behavior"), kNoDraft},
      {"another student", key("someone", "career", "c1"), kNoDraft},
      {"blank text", key(self_, "autonomy"), "빈 글은 확정할 수 없습니다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused("draft_finalize", {{"key", c.key}}), c.sentence);
  }
  // U+FEFF is not white space to the blank check.
  draft(self_, "autonomy", std::nullopt, "\uFEFF");
  EXPECT_EQ(finalize_status(key(self_, "autonomy")), "final");
  // The full key does find the career draft, so the refusals above were due to the key. No class
  // c1 was ever saved, which does not stop the draft from being finalized.
  EXPECT_EQ(finalize_status(key(self_, "career", "c1")), "final");
}

TEST_F(FinalizeCommandsTest, SemestersOfACommonSubjectShareTheLimit) {
  const string first = klass("subject", "공통국어1", {self_});
  const string second = klass("subject", "공통국어2", {self_});
  const string plain = klass("subject", "국어", {self_});
  const string own = draft(self_, "subject_detail", first, repeat("a", 800));
  const string other = draft(self_, "subject_detail", second, repeat("b", 750));
  // Each text fits alone, but 800 + 750 = 1,550 is over the shared 1,500.
  EXPECT_EQ(refused_keeping(key(self_, "subject_detail", first), own),
            "공통과목 1·2 합산 500자(1,500바이트)를 넘습니다(이 과목 800바이트 + 같은 과목 다른 "
            "학기 750바이트 = 1,550바이트, 한도 1,500바이트). 줄인 뒤 확정하세요.");

  draft(self_, "subject_detail", second, repeat("b", 700));  // exactly 1,500 together
  EXPECT_EQ(finalize_status(key(self_, "subject_detail", first)), "final");

  // Puts the pair over the limit again, so that the plain subject passing next shows it is not
  // counted with them.
  draft(self_, "subject_detail", second, repeat("b", 750));
  const string other_plain = draft(self_, "subject_detail", plain, repeat("c", 800));
  EXPECT_EQ(finalize_status(key(self_, "subject_detail", plain)), "final");  // 국어: no group

  delete_draft(other);
  // The first draft is already final, yet it is checked anew: 800 + 750 would be refused, so
  // passing shows that the deleted draft no longer counts. Deleting the other class further down
  // has the same effect.
  EXPECT_EQ(finalize_status(key(self_, "subject_detail", first)), "final");
  draft(self_, "subject_detail", second, repeat("b", 750));  // stored again, live
  ok("class_delete", {{"id", second}});
  EXPECT_EQ(finalize_status(key(self_, "subject_detail", first)), "final");
}

TEST_F(FinalizeCommandsTest, BudgetGroupWithoutNoteSaysSharedLimit) {
  {
    // The inner block ends the write lock before klass() runs its commands. Clearing the note
    // leaves the group itself in place, so only the wording of the refusal changes.
    auto locked = harness_.store().write();
    for (auto& section : locked->catalogs.sections.at(2026)) {
      if (section.budget_group) section.budget_group->note.reset();
    }
  }
  const string first = klass("subject", "통합과학1", {self_});
  // The space before the 2 does not keep the two subjects from being paired. Each text has 300
  // syllables, 900 bytes, and together they reach 1,800.
  const string second = klass("subject", "통합과학 2", {self_});
  const string own = draft(self_, "subject_detail", first, repeat("가", 300));
  draft(self_, "subject_detail", second, repeat("나", 300));
  EXPECT_EQ(refused_keeping(key(self_, "subject_detail", first), own),
            "합산 한도를 넘습니다(이 과목 900바이트 + 같은 과목 다른 학기 900바이트 = 1,800바이트, "
            "한도 1,500바이트). 줄인 뒤 확정하세요.");
}

// Finalizing compares a draft sentence by sentence with those of classmates. shared_ is the
// sentence planted in several drafts, and clipped_ is how the refusal quotes it, cut and ended
// with an ellipsis.
class ClassmateSentencesTest : public FinalizeCommandsTest {
 protected:
  // 45 characters; the first 40 end in a space, which the clip keeps.
  const string shared_ =
      "모둠 토의에서 친구들의 의견을 끝까지 경청하고 정리하여 발표하는 모습을 보여 줌.";
  const string clipped_ =
      "모둠 토의에서 친구들의 의견을 끝까지 경청하고 정리하여 발표하는 모습을 …";
};

TEST_F(ClassmateSentencesTest, ListsEveryClassmateNumberAndQuotesTheFirstSentence) {
  const string twelve = student(12);
  const string three = student(3);
  const string deleted = student(20);
  ok("student_delete", {{"id", deleted}});
  // Number 12 is listed twice and before number 3, and ghost is no student. The sentence must
  // still name 3 and 12 once each, in rising order.
  klass("homeroom", std::nullopt, {self_, twelve, "ghost", three, twelve, deleted});
  const string own = draft(self_, "behavior", std::nullopt, "수업에 성실함. " + shared_);
  // This copy has an extra comma and no full stop, yet it counts as the same sentence, because
  // punctuation is left out of the comparison.
  draft(twelve, "behavior", std::nullopt,
        "모둠 토의에서, 친구들의 의견을 끝까지 경청하고 "
        "정리하여 발표하는 모습을 보여 줌");
  // The short sentence is shared as well and comes first in the draft being finalized, but it is
  // too short to count, so the refusal quotes the long one.
  draft(three, "behavior", std::nullopt, "첫 문장. " + shared_ + "\n수업에 성실함.");
  draft(deleted, "behavior", std::nullopt, "작은 일도 꼼꼼히 챙김.");
  EXPECT_EQ(refused_keeping(key(self_, "behavior"), own),
            "같은 반 3번, 12번 학생의 글과 똑같은 문장이 있어 확정할 수 없습니다: 「" + clipped_ +
                "」. 이 학생의 장면으로 바꾸세요.");

  // A shared sentence of 7 folded characters is not a copy; a deleted classmate is skipped.
  draft(self_, "behavior", std::nullopt, "수업에 늘 성실함. 작은 일도 꼼꼼히 챙김.");
  draft(three, "behavior", std::nullopt, "수업에 늘 성실함!");
  draft(twelve, "behavior", std::nullopt, "다른 글.");
  EXPECT_EQ(finalize_status(key(self_, "behavior")), "final");
}

TEST_F(ClassmateSentencesTest, PerClassSectionsCompareOnlyTheirClass) {
  const string mate = student(4);
  const string club_a = klass("club", std::nullopt, {self_, mate});
  const string club_b = klass("club", std::nullopt, {self_, mate});
  const string own = draft(self_, "club", club_a, shared_);
  // The same two students are in both clubs. A copy in the other club does not block; only the one
  // in club_a does.
  draft(mate, "club", club_b, shared_);
  EXPECT_EQ(finalize_status(key(self_, "club", club_a)), "final");
  draft(mate, "club", club_a, shared_);
  // rfind with position 0 tests the start of the sentence, so the quoted text after it is left
  // open here.
  EXPECT_EQ(refused_keeping(key(self_, "club", club_a), own).rfind("같은 반 4번 학생의 글과", 0),
            0u);

  // A per-year section compares a classmate's drafts of any class.
  klass("homeroom", std::nullopt, {self_, mate});
  const string career = draft(self_, "career", std::nullopt, shared_);
  draft(mate, "career", club_b, shared_);
  EXPECT_EQ(refused_keeping(key(self_, "career"), career).rfind("같은 반 4번 학생의 글과", 0), 0u);
}

TEST_F(ClassmateSentencesTest, TheClassRoomOfADraftWithoutClass) {
  const string in_homeroom = student(5);
  const string in_subject = student(6);
  const string lonely = student(8);
  // The student is in both classes, and the subject class is saved first. Still only the homeroom
  // counts for a section without class: the copy by number 6 passes, the one by number 5 blocks.
  klass("subject", string("수학"), {self_, in_subject});
  klass("homeroom", std::nullopt, {in_homeroom, self_});
  draft(self_, "behavior", std::nullopt, shared_);
  draft(in_subject, "behavior", std::nullopt, shared_);
  EXPECT_EQ(finalize_status(key(self_, "behavior")), "final");
  const string own = draft(self_, "behavior", std::nullopt, shared_);
  draft(in_homeroom, "behavior", std::nullopt, shared_);
  EXPECT_EQ(refused_keeping(key(self_, "behavior"), own).rfind("같은 반 5번 학생의 글과", 0), 0u);

  // In no class at all, or in a deleted class: nothing to compare.
  draft(lonely, "behavior", std::nullopt, shared_);
  EXPECT_EQ(finalize_status(key(lonely, "behavior")), "final");
  const string gone = klass("club", std::nullopt, {self_, in_homeroom});
  // Both members hold the same sentence under the same class, so this would be refused if the
  // class were not deleted before finalizing.
  draft(self_, "club", gone, shared_);
  draft(in_homeroom, "club", gone, shared_);
  ok("class_delete", {{"id", gone}});
  EXPECT_EQ(finalize_status(key(self_, "club", gone)), "final");
}

TEST_F(FinalizeCommandsTest, ErrorsOfTheLintBlockAndWarningsDoNot) {
  const string id =
      draft(self_, "autonomy", std::nullopt, "금지1 금지2 금지3 금지4 금지5 금지6 금지7 매우");
  {
    auto locked = harness_.store().write();
    storage::Draft record = locked->drafts.at(id);
    // Ignoring a rule on the draft does not lift the block: its seven hits are still counted
    // below.
    record.ignored_lint_ids = std::vector<string>{"numbered"};
    ASSERT_TRUE(storage::save_draft(locked.state(), record, std::nullopt));
  }
  // Five hits are quoted and the other two given as a number. The eighth match, a warning, is not
  // counted.
  EXPECT_EQ(refused_keeping(key(self_, "autonomy"), id),
            "학교생활기록부에 쓸 수 없는 표현 7건이 있어 확정할 수 없습니다: 「금지1」(금지), "
            "「금지2」(금지), 「금지3」(금지), 「금지4」(금지), 「금지5」(금지), 외 2건");
  draft(self_, "autonomy", std::nullopt, "금지9 활동에 매우 열심히 참여함.");
  EXPECT_EQ(refused_keeping(key(self_, "autonomy"), id),
            "학교생활기록부에 쓸 수 없는 표현 1건이 있어 확정할 수 없습니다: 「금지9」(금지)");
  draft(self_, "autonomy", std::nullopt, "활동에 매우 매우 열심히 참여함.");
  EXPECT_EQ(finalize_status(key(self_, "autonomy")), "final");
}

// With the built-in 2026 rules in force, a behaviour text is refused for what teachers really
// write about parents' jobs, test scores, universities, contests and illnesses, and finalised
// when it only mentions another author's book or a historical movement.
TEST_F(FinalizeCommandsTest, BuiltinRulesRefuseABehaviourTextWithForbiddenExpressions) {
  auto rules = lint::read_lint_rule_set(storage::embedded_file("rules/forbidden-2026.json")->contents());
  ASSERT_TRUE(rules);
  auto compiled = lint::compile_lint_rules(*rules);
  // Replaces the fixture's small rule set for the same year, so the texts below meet the built-in
  // rules alone.
  harness_.store().write()->catalogs.lint_rules[2026] =
      std::make_shared<const lint::CompiledLintRuleSet>(std::move(compiled.rules));
  struct Case {
    const char* text;
    const char* category;  // of the error that refuses it; none: the text is finalised
  };
  const Case cases[] = {
      {"아버지가 의사라서 생명을 소중히 여기는 태도가 몸에 뱀.", "부모 지위"},
      {"부모님이 대학 교수여서 탐구하는 습관이 일찍 자리 잡음.", "부모 지위"},
      {"TOEIC900점을 넘기려고 꾸준히 노력함.", "공인어학시험"},
      {"한양대 공학 캠프에서 배운 내용을 친구들에게 나눔.", "대학·기관·상호"},
      {"교내 해커톤 대상을 받을 만큼 문제 해결력이 뛰어남.", "대회·수상"},
      {"당뇨가 있어 급식 시간마다 스스로 식단을 조절함.", "민감 정보"},
      {"앨빈 토플러의 『제3의 물결』을 읽고 미래 사회를 전망함.", nullptr},
      {"작가가 최근 출간한 소설을 읽고 감상을 나눔.", nullptr},
      {"학원 민주화 운동을 다룬 소설을 읽고 시대를 이해함.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const string id = draft(self_, "behavior", std::nullopt, c.text);
    if (c.category == nullptr) {
      EXPECT_EQ(finalize_status(key(self_, "behavior")), "final");
      continue;
    }
    const string sentence = refused_keeping(key(self_, "behavior"), id);
    EXPECT_TRUE(sentence.starts_with("학교생활기록부에 쓸 수 없는 표현"))
        << sentence;
    // Looks for the category in brackets, the form in which the refusal names the rule behind each
    // quoted hit, so a refusal for some other category does not pass.
    EXPECT_NE(sentence.find(string("(") + c.category + ")"), string::npos) << sentence;
  }
}

TEST_F(FinalizeCommandsTest, APassingDraftIsSavedFinalWithoutANewVersion) {
  const string id = draft(self_, "career", std::nullopt, "진로 탐색 활동에 참여함.");
  {
    // Gives the draft an earlier version first, so that the count of one further down shows that
    // finalizing added none.
    auto locked = harness_.store().write();
    storage::Draft record = locked->drafts.at(id);
    storage::DraftVersion version;
    version.id = "01V";
    version.at = "2026-03-02T00:00:00.000Z";
    version.text = "초안";
    record.versions.push_back(version);
    ASSERT_TRUE(storage::save_draft(locked.state(), record, std::nullopt));
  }
  const storage::Draft before = harness_.store().read()->drafts.at(id);
  const ordered_json saved = ok("draft_finalize", {{"key", key(self_, "career")}});
  EXPECT_EQ(saved.at("status"), "final");
  EXPECT_EQ(saved.at("rev"), before.meta.rev + 1);
  EXPECT_EQ(saved.at("current"), before.current);
  EXPECT_EQ(saved.at("versions").size(), 1u);

  const storage::Draft after = harness_.store().read()->drafts.at(id);
  // Starts from the old record and changes just the status, revision and update time. Equality
  // then proves that no other field was touched.
  storage::Draft expected = before;
  expected.status = storage::DraftStatus::kFinal;
  expected.meta.rev = after.meta.rev;
  expected.meta.updated_at = after.meta.updated_at;
  EXPECT_EQ(after, expected);
  EXPECT_EQ(reload()->read()->drafts.at(id), after);

  // Finalizing a final draft is allowed and saves once more, so the revision moves on again.
  const ordered_json again = ok("draft_finalize", {{"key", key(self_, "career")}});
  EXPECT_EQ(again.at("status"), "final");
  EXPECT_EQ(again.at("rev"), before.meta.rev + 2);
}

TEST_F(FinalizeCommandsTest, AFailedWriteAnswersTheStoresSentenceAndKeepsTheDraft) {
  const string id = draft(self_, "career", std::nullopt, "진로 탐색 활동에 참여함.");
  const storage::Draft before = harness_.store().read()->drafts.at(id);
  using Files = platform::FaultInjectingFileSystem;
  // The check itself passes for this text, so the refusal can only come from the store failing to
  // create a file.
  harness_.files().inject_failure(Files::Operation::kCreate, ENOSPC);
  const string sentence = refused_keeping(key(self_, "career"), id);
  harness_.files().clear();
  EXPECT_EQ(sentence.rfind("저장하지 못했습니다(drafts/" + id + "): ", 0), 0u) << sentence;
  // The draft in memory must be as before too, not just the file; otherwise the store would show a
  // final draft that was never saved. With the fault cleared, the same draft can be finalized.
  EXPECT_EQ(harness_.store().read()->drafts.at(id), before);
  EXPECT_EQ(finalize_status(key(self_, "career")), "final");
}

TEST_F(FinalizeCommandsTest, AMalformedKeyIsRefusedByTheDispatcher) {
  // Both refusals come before the command looks at a draft: first the key is missing, then it
  // lacks the student. The second is matched only by its start, leaving the parser's reason open.
  EXPECT_EQ(refused("draft_finalize"), "command draft_finalize missing required key key");
  EXPECT_EQ(refused("draft_finalize", {{"key", {{"sectionKey", "career"}}}})
                .rfind("invalid args `key` for command `draft_finalize`", 0),
            0u);
}

}  // namespace
}  // namespace mireudam::commands::test
