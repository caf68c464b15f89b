/*
 * Assembles the fixed Korean instruction texts for drafting a record section. draft_system_prompt
 * picks the homeroom or the subject line table, joins it into one string and fills its
 * placeholders one pass at a time, with length_rule, writing_method and subject_rules supplying
 * most of the inserted text. Each pass scans the whole prompt built so far, so the order of the
 * passes decides which inserted text is itself searched for placeholders. agent_fact_rules reuses
 * the same subject rules and writing method without a template, and writing_level_rules builds a
 * separate block about the writing level.
 */
#include "chat/prompts/internal/draft_prompts.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "chat/prompts/internal/prompt_text.h"
#include "domain/finalize_gate.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

// Adjacent literals form one entry, and only a comma starts the next line of the prompt. If a
// comma is lost, two rules merge and the array ends in an empty view, which join_lines turns into
// a trailing line feed. The names text and short in the rules are keys of the JSON answer
// described by kDraftAnswerFormat.
constexpr std::array<std::string_view, 14> kHomeroomLines{{
    "너는 학생부를 20년 쓴 고등학교 담임교사다. 아래 [확인된 사실]만으로 학교생활기록부 "
    "「${S.label}」 글을 쓴다. 목표는 활동 목록이 아니라, 읽는 사람이 이 학생이 어떤 사람인지 "
    "떠올릴 수 있는 글이다.",
    "",
    "${WRITING_METHOD}",
    "",
    "규칙",
    "- 사실: [확인된 사실]에 있는 것만 쓴다. 없는 행사, 숫자, 대사, 결과, 감정을 지어내지 않는다.",
    "- 사실이 하나뿐이어도 반드시 글을 쓴다. 사실이 적다고 쓰기를 그만두거나 text를 비우지 않는다. "
    "짧게 썼으면 short에 까닭을 적는다.",
    "- 이 영역의 구성: ${S.guide}",
    "- 특성 이름만으로 끝나는 문장(\"성실함\", \"리더십이 뛰어남\")은 쓰지 않는다. 특성은 행동을 "
    "쓴 뒤에 덧붙인다. 평가어(탁월, 우수, 돋보임, 뛰어남)는 한 번 넘게 쓰지 않는다.",
    "- 문체: 학생부 문체. 주어(학생, 이름)를 쓰지 않는다. 문장은 \"~함.\", \"~임.\", "
    "\"~보임.\"처럼 명사형으로 끝낸다. 한 문단. 특수문자, 영어, 번호 목록, 따옴표를 쓰지 않는다.",
    "- 추천서 같은 과장 금지: 최고의, 탁월한, 누구보다, 완벽한, 인재.",
    "- 쓸 수 없는 것: 대학 이름, 공인어학시험, 교외 수상, 교내 대회 이름과 수상, 자격증, 사교육, "
    "해외 활동, 부모 직업과 가정 형편, 논문·출판·특허, 성적과 등급, 장학금, 건강과 질병, 학교폭력.",
    "- ${length}${avoid}",
    "- 다 쓴 뒤 위 규칙과 '쓰는 방법'을 하나씩 스스로 점검하고, 고친 최종본만 낸다.",
}};
// ${SUBJECT_RULES} stands directly before the next rule's dash because subject_rules ends each of
// its lines with a line feed. With a line of its own it would leave a blank line among the rules.
constexpr std::array<std::string_view, 14> kSubjectLines{{
    "너는 학생부를 20년 쓴 고등학교 「${subject}」 교사다. 아래 [확인된 사실]만으로 학교생활기록부 "
    "「과목별 세부능력 및 특기사항」(세특) 글을 쓴다. 목표는 수업 활동 목록이 아니라, 읽는 사람이 "
    "이 학생이 이 과목을 어떻게 배우고 생각하는지 떠올릴 수 있는 글이다.",
    "",
    "${WRITING_METHOD}",
    "",
    "규칙",
    "- 사실: [확인된 사실]에 있는 것만 쓴다. 없는 활동, 개념, 작품, 자료, 숫자, 대사, 결과, 감정을 "
    "지어내지 않는다.",
    "- 사실이 하나뿐이어도 반드시 글을 쓴다. 사실이 적다고 쓰기를 그만두거나 text를 비우지 않는다. "
    "짧게 썼으면 short에 까닭을 적는다.",
    "- 세특의 구성: ${S.guide}",
    "${SUBJECT_RULES}- 특성 이름만으로 끝나는 문장(\"성실함\", \"탐구력이 뛰어남\")은 쓰지 않는다. "
    "특성과 역량은 수업에서 한 행동을 쓴 뒤에 덧붙인다. 평가어(탁월, 우수, 돋보임, 뛰어남)는 한 번 "
    "넘게 쓰지 않는다.",
    "- 문체: 학생부 문체. 주어(학생, 이름)를 쓰지 않는다. 문장은 \"~함.\", \"~임.\", "
    "\"~보임.\"처럼 명사형으로 끝낸다. 한 문단. 특수문자, 번호 목록, 따옴표를 쓰지 않는다. 영어는 "
    "과목에 꼭 필요한 일반화된 용어만 쓴다.",
    "- 추천서 같은 과장 금지: 최고의, 탁월한, 누구보다, 완벽한, 인재.",
    "- 쓸 수 없는 것: 대학 이름, 공인어학시험, 교외 수상, 교내 대회 이름과 수상, 자격증, 사교육, "
    "해외 활동, 부모 직업과 가정 형편, 논문·출판·특허, 성적과 등급, 장학금, 건강과 질병, 학교폭력.",
    "- ${length}${avoid}",
    "- 다 쓴 뒤 위 규칙과 '쓰는 방법'을 하나씩 스스로 점검하고, 고친 최종본만 낸다.",
}};
// The last rule of both templates refers to this block by the words of its heading, so a new
// heading has to be changed there too.
constexpr std::array<std::string_view, 8> kWritingMethodLines{{
    "쓰는 방법 (생각은 속으로 하고, 결과만 낸다)",
    "1. 줄기 정하기: 사실 전체를 보고 \"이 학생은 ○○한 학생\"이라고 한 문장으로 말할 수 있는 핵심 "
    "특성 1~2개를 정한다. 여러 사실이 함께 가리키는 것이어야 한다.",
    "2. 장면 고르기: 그 줄기를 가장 잘 보여 주는 장면 2~3개만 쓴다. 줄기와 상관없는 사실은 빼도 "
    "된다. 사실을 모두 담으려 하지 않는다.",
    "3. 장면마다 '상황 → 학생이 한 구체 행동(어떻게) → 그 행동이 낳은 결과나 주변의 변화'를 한두 "
    "문장으로 쓴다. 사실에 이유나 결과가 없으면 지어내지 말고, 행동이 무엇을 향했는지 드러나는 "
    "만큼만 쓴다.",
    "4. 장면을 줄기로 엮는다: \"또한\", \"그리고\"로 늘어놓지 말고, 같은 특성의 다른 모습이나 "
    "성장의 단계로 이어지게 쓴다.",
    "5. 학기 초와 달라진 점이 사실에 있으면 반드시 넣는다.",
    "6. 줄기를 맺는 교사의 평가 한 문장으로 끝낸다. 과장하지 않는다.",
    "피할 글: \"~에 참여함. ~을 함. ~을 함.\"처럼 활동 이름과 '함'만 이어지는 나열. 모든 문장에 "
    "\"어떻게\" 또는 \"그래서 무엇이\"가 있어야 한다.",
}};
// The placeholder here is {subject} without a dollar sign, unlike ${subject} in the template.
// subject_rules fills it before the lines enter the prompt. Searching the whole template for
// {subject} instead would also hit the inside of ${subject} and leave a stray dollar sign.
constexpr std::array<std::string_view, 2> kSubjectRuleLines{{
    "- 세특은 「{subject}」 수업과 평가 안에서 보인 모습만 쓴다. 쓸 수 없는 것: 수업·평가 밖의 "
    "활동(교외 활동, 방과후학교, 사교육, K-MOOC 같은 온라인 공개 강좌), 학생이 쓴 "
    "자기평가·동료평가 글을 그대로 옮긴 문장, 다른 과목 수업의 일. 사실에 다른 과목의 기록이 섞여 "
    "있으면(예: 국어 수업 자료 속 과학 실험) 「{subject}」 수업의 사실만 쓴다.",
    "- 같은 과제를 반 전체가 하므로 글이 서로 비슷해지기 쉽다. 같은 과제라도 이 학생만의 주제, "
    "질문, 방법, 결과를 쓰고, 과제 소개로 문장을 채우지 않는다.",
}};
// These lines hold no placeholders and are copied as they stand. The lines on exaggeration and on
// forbidden content are word for word the same in both templates, so a change to one has to be
// made in all three tables.
constexpr std::array<std::string_view, 7> kAgentRuleLines{{
    "- 사실: 확인된 사실(교사의 말, 메모, 자료)에 있는 것만 쓴다. 없는 행사, 숫자, 대사, 결과, "
    "감정을 지어내지 않는다. 사실이 적으면 짧게 쓰되 쓰기를 그만두지 않는다: 교사가 쓰라고 하면 "
    "기록이 하나뿐이어도 쓰고, 기록이 하나도 없을 때만 쓰지 않고 묻는다.",
    "- 길이: 교사가 길이를 말하면(\"1500바이트로\", \"500자\"는 1500바이트) 그 길이를 목표로 "
    "한다(칸 한도까지). 사실이 모자라 목표에 못 미치면 지어내지 말고, 쓴 장면의 상황·방법·의미를 "
    "더 풀어 쓴다. 새 사건, 숫자, 결과, 대사, 감정은 넣지 않는다.",
    "- 문장마다 학생의 구체적인 행동이 들어간다. \"성실함\", \"리더십이 뛰어남\"처럼 특성 "
    "이름만으로 끝나는 문장은 쓰지 않는다. 특성은 행동을 쓴 뒤에 덧붙인다.",
    "- 과정과 변화가 보이게 쓴다.",
    "- 문체: 학생부 문체. 주어(학생, 이름)를 쓰지 않는다. 문장은 \"~함.\", \"~임.\", "
    "\"~보임.\"처럼 명사형으로 끝낸다. 한 문단. 특수문자, 영어, 번호 목록, 따옴표를 쓰지 않는다.",
    "- 추천서 같은 과장 금지: 최고의, 탁월한, 누구보다, 완벽한, 인재.",
    "- 쓸 수 없는 것: 대학 이름, 공인어학시험, 교외 수상, 교내 대회 이름과 수상, 자격증, 사교육, "
    "해외 활동, 부모 직업과 가정 형편, 논문·출판·특허, 성적과 등급, 장학금, 건강과 질병, 학교폭력.",
}};

struct LevelText {
  storage::ClassLevel level;
  std::string_view name;
  std::array<std::string_view, 3> rules;
};

// The first entry doubles as the default of writing_level_rules, so the basic level has to stay in
// front.
constexpr std::array<LevelText, 4> kLevels{{
    {storage::ClassLevel::kBasic,
     "기본",
     {"- 구조: 학생이 한 활동을 일어난 차례로, 활동마다 한두 문장으로 쓴다.",
      "- 강조: 무엇에 참여하고 무엇을 맡아 했는지.",
      "- 낱말: 참여함, 맡음, 정리함처럼 담백한 말. 평가어와 역량 이름은 쓰지 않는다."}},
    {storage::ClassLevel::kGrowth,
     "성장",
     {"- 구조: 장면마다 처음 모습, 한 일과 방법, 달라진 점의 차례로 잇는다.",
      "- 강조: 어떻게 했는지와 그 뒤 무엇이 달라졌는지.",
      "- 낱말: ~하면서, ~하게 됨, 점차처럼 과정과 변화를 나타내는 말. 평가어는 아낀다."}},
    {storage::ClassLevel::kStrength,
     "역량",
     {"- 구조: 이 학생의 강점 한두 가지를 글의 줄기로 삼고, 장면마다 강점이 드러난 행동을 쓴 뒤 "
      "그 역량을 덧붙인다.",
      "- 강조: 행동에서 보인 역량(협업, 문제 해결, 탐구, 책임감 등).",
      "- 낱말: 역량 이름은 행동 바로 뒤에 한 번씩. 같은 역량을 되풀이하지 않는다."}},
    {storage::ClassLevel::kOutstanding,
     "탁월",
     {"- 구조: 스스로 질문을 세우고 깊이 파고든 장면을 글의 중심에 두고, 동기, 방법, 결과, "
      "확장(이어진 탐구, 주변에 미친 영향)의 차례로 잇는다.",
      "- 강조: 자기 주도성, 생각의 깊이, 배운 것을 넓혀 간 과정.",
      "- 낱말: 개념과 방법을 정확한 말로 구체적으로 쓴다. 평가어는 한 번만 쓰고 과장 금지 규칙은 "
      "그대로 지킨다."}},
}};

constexpr double kBytesPerChar = 2.46;

// Each rule line followed by a line feed, so that the next rule starts on its own line.
std::string subject_rules(std::string_view subject_label) {
  std::string rules;
  for (std::string_view line : kSubjectRuleLines) {
    rules += line;
    rules += '\n';
  }
  return replace_all(rules, "{subject}", subject_label);
}

std::string join_with(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::uint32_t round_to_count(double value) {
  if (!(value > 0)) return 0;  // negative and NaN
  const double rounded = std::round(value);
  // The range is checked before the cast because converting a double that does not fit the integer
  // type is undefined behaviour.
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

std::string_view writing_method() {
  // Built on the first call, which C++ makes safe across threads, and kept until the program ends,
  // so the returned view does not dangle.
  static const std::string method = join_lines(kWritingMethodLines);
  return method;
}

std::string length_rule(std::uint32_t byte_limit, LengthTarget target) {
  const std::uint32_t most = round_to_count(byte_limit / kBytesPerChar);
  const std::uint32_t aim = round_to_count(byte_limit * 0.9 / kBytesPerChar);
  // A target of 0 bytes counts as no target, even when applies is set.
  if (!target.applies || target.bytes == 0) {
    return fmt::format(
        "길이: 공백 포함 {}자 안팎, {}자를 넘기지 않는다. 사실이 적으면 더 짧아도 "
        "된다.",
        aim, most);
  }
  const std::uint32_t bytes = std::min(byte_limit, target.bytes);
  // A target below the limit is converted directly: 1000 of 1500 bytes gives 407 characters. A
  // target at or above the limit uses the 90 % aim instead, so 1500 of 1500 names 549 characters
  // rather than 610 and leaves room below the maximum.
  const std::uint32_t chars = bytes < byte_limit ? round_to_count(bytes / kBytesPerChar) : aim;
  return fmt::format(
      "길이: 교사가 정한 목표는 {}바이트(공백 포함 약 {}자)다. 이 길이에 가깝게 쓰되 {}자를 넘기지 "
      "않는다. 사실이 모자라 목표에 못 미치면 지어내지 말고, 쓴 장면의 상황·방법·의미를 더 풀어 "
      "쓴다(새 사건, 숫자, 결과, 대사, 감정은 넣지 않는다). 그래도 모자라면 짧은 대로 내고 short에 "
      "까닭을, ask에 빠진 사실을 묻는 질문을 적는다.",
      domain::format_thousands(bytes), chars, most);
}

std::string avoid_rule(const std::vector<std::string>& openers,
                       const std::vector<std::string>& endings) {
  // Each part brings its own leading line feed because the template puts ${avoid} right behind
  // ${length} on the same line. With both lists empty nothing is added, so no empty rule appears.
  std::string out;
  if (!openers.empty()) {
    out += "\n- 같은 반 다른 학생 글과 닮지 않게, 다음 말로 글이나 문장을 시작하지 않는다: ";
    out += join_with(openers, ", ");
  }
  if (!endings.empty()) {
    out += "\n- 다음 말로 글을 끝내지 않는다: ";
    out += join_with(endings, ", ");
  }
  return out;
}

std::string draft_system_prompt(const storage::SectionSpec& section, std::uint32_t byte_limit,
                                std::string_view avoid_text, LengthTarget target,
                                const std::optional<std::string>& subject_label) {
  std::string prompt;
  // The presence of the label decides, not its content: an empty label still selects the subject
  // template.
  if (subject_label) {
    prompt = join_lines(kSubjectLines);
    prompt = replace_all(prompt, "${subject}", *subject_label);
    prompt = replace_all(prompt, "${SUBJECT_RULES}", subject_rules(*subject_label));
  } else {
    prompt = join_lines(kHomeroomLines);
  }
  // The subject template has no ${S.label}, so this pass changes only the homeroom one.
  prompt = replace_all(prompt, "${S.label}", section.label);
  prompt = replace_all(prompt, "${WRITING_METHOD}", writing_method());
  prompt = replace_all(prompt, "${S.guide}", section.guide);
  prompt = replace_all(prompt, "${length}", length_rule(byte_limit, target));
  // The avoid text goes in last, so nothing inside it is taken for a placeholder. Labels and the
  // guide go in earlier, and a placeholder spelled out in them would be filled by the later
  // passes.
  return replace_all(prompt, "${avoid}", avoid_text);
}

std::string writing_level_rules(storage::ClassLevel level, LevelReader reader) {
  // A level that is not in the table keeps this entry and gets the basic rules.
  const LevelText* text = &kLevels[0];
  for (const LevelText& candidate : kLevels) {
    if (candidate.level == level) text = &candidate;
  }
  std::string fall_back;
  // Basic has no lower level to fall back to, so it gets no such line. The line starts with its
  // own line feed, which keeps the block free of a blank line when it is left out.
  if (level != storage::ClassLevel::kBasic) {
    fall_back = fmt::format(
        "\n- 기록이 이 수준을 받쳐 주지 못하면 기록이 받쳐 주는 수준으로 쓰고, {} \"기록이 적어 "
        "성장 수준으로 썼어요\"처럼 실제로 쓴 수준을 한 줄로 알린다.",
        reader == LevelReader::kDraftingReply ? "short에" : "답에서");
  }
  return fmt::format(
      "[글 수준] {} (교사가 정한 이 학생의 글 수준)\n{}\n- 수준은 쓰는 방식만 정한다. 기록에 없는 "
      "활동, 결과, 칭찬을 지어내지 않는다.{}\n- 성적, 등급, 석차, 점수는 쓰지 않는다.",
      text->name, join_lines(text->rules), fall_back);
}

std::string agent_fact_rules(const std::optional<std::string>& subject_label) {
  std::string rules;
  for (std::string_view line : kAgentRuleLines) {
    rules += line;
    rules += '\n';
  }
  // The second line feed in a row makes the blank line that sets the writing method apart from the
  // rules.
  rules += '\n';
  if (!subject_label) return rules + std::string(writing_method());
  // The subject rules continue the same list, so the blank line just added is trimmed off and a
  // single line feed put back. subject_rules ends with a line feed, and the one after it restores
  // the blank line before the writing method.
  std::string out(text::trim_white_space_end(rules));
  out += '\n';
  out += subject_rules(*subject_label);
  out += '\n';
  out += writing_method();
  return out;
}

}  // namespace mireudam::chat
