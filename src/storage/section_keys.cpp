/*
 * Resolves the words and subjects attached to notes into section keys, and holds the built-in
 * section table. A note's keys come from its stored list or, failing that, from its domain word
 * through section_key_from_word; primary_section_key then reduces them to one key by a fixed
 * priority. budget_subject_match separately finds the shared-limit group of a subject after
 * normalizing its name. The tables are constant, and nothing is kept between calls.
 */
#include "storage/section_keys.h"

#include <algorithm>
#include <array>

#include "text/utf8.h"

namespace mireudam::storage {
namespace {

// Adjacent literals join into one string without a separator, so the space at the end of a piece
// is part of the text and has to survive rewrapping.
constexpr std::array<SectionSpec, 5> kSpecs{{
    {"behavior", "행동특성 및 종합의견", "행동특성 및 종합의견",
     "1년 동안 꾸준히 보인 핵심 특성(줄기)으로 시작해, 그것이 드러난 대표 장면 2~3개(상황 → 행동 → "
     "결과)를 줄기로 엮고, 학기 중 달라진 점을 넣은 뒤, 줄기를 맺는 담백한 평가 한 문장으로 "
     "끝낸다. "
     "3~5문장.",
     900},
    {"autonomy", "자율·자치활동", "자율·자치활동",
     "학급·학교 자치 활동(학급 회의, 임원, 1인 1역, 행사 준비와 운영)에서 학생이 맡은 역할과 "
     "행동으로 "
     "문장을 시작한다(활동 이름을 문장 머리에 늘어놓지 않는다). 활동마다 역할 → 과정에서 한 구체 "
     "행동과 태도(갈등 해결, 노력) → 결과나 변화. 활동 2~3개를 학생의 일관된 모습으로 엮는다.",
     1500},
    {"career", "진로활동", "진로활동",
     "진로 탐색 과정이 보이게: 관심이 생긴 계기 → 스스로 한 탐색(강연, 상담, 견학, 독서 등)에서 "
     "구체적으로 한 일 → 알게 된 점과 생각의 변화 → 다음 계획. 활동 1~2개에 집중한다. 특정 "
     "대학·학과 "
     "이름은 쓰지 않는다.",
     1500},
    {"club", "동아리활동", "동아리활동",
     "동아리에서 맡은 일 → 구체적 활동과 탐구 과정(시도 → 결과 → 다시 시도) → 친구들과의 협업 → "
     "성장한 점. 대회와 수상은 쓰지 않는다.",
     1500},
    {"subject_detail", "과목별 세부능력 및 특기사항", "과목별 세부능력 및 특기사항",
     "수업 활동으로 시작하되 그 활동에서 다룬 과목의 개념이 드러나게 쓰고, 과제 설명은 한 구절로 "
     "짧게 "
     "줄인다. 이어서 학생의 생각과 탐구 과정(학생이 던진 질문, 찾아본 자료, 고른 방법, 시행착오)을 "
     "쓰고, 그 결과물과 거기서 드러난 교과 역량(개념을 이해하고 적용한 모습)을 쓴 뒤, 성장이나 "
     "발전 "
     "가능성을 담백하게 한 문장으로 맺는다. 활동은 2~3개로, 이 학생이 이 과목을 배우는 일관된 "
     "모습으로 엮는다(줄기 예: 근거를 끝까지 따져 묻는 학생). 교과 개념·작품·주제·자료의 이름은 "
     "사실에 있을 때만 쓴다.",
     1500},
}};

struct WordKey {
  std::string_view word;
  std::string_view key;
};

// Several words may lead to one key. Words are compared exactly after trimming, so letter case
// matters and a new spelling needs its own row.
constexpr std::array<WordKey, 11> kWords{{
    {"behavior", "behavior"},
    {"행동", "behavior"},
    {"행특", "behavior"},
    {"autonomy", "autonomy"},
    {"자율", "autonomy"},
    {"자치", "autonomy"},
    {"자율·자치", "autonomy"},
    {"career", "career"},
    {"진로", "career"},
    {"club", "club"},
    {"동아리", "club"},
}};

// Order is priority, and the first entry doubles as the fallback of primary_section_key.
constexpr std::array<std::string_view, 4> kPrimaryOrder{"behavior", "autonomy", "career", "club"};

bool ends_with(std::string_view text, std::string_view tail) {
  // The size test has to come first: with a shorter text the subtraction would wrap around and
  // substr would throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Drops one trailing semester mark: the digit 1 or 2, else Ⅰ (U+2160) or Ⅱ (U+2161).
std::string without_semester_mark(std::string text) {
  // Just one mark goes: "수학1" becomes "수학", but "수학12" becomes "수학1". Removing a single byte
  // cannot split a character, since in UTF-8 an ASCII digit is never part of a longer sequence.
  if (!text.empty() && (text.back() == '1' || text.back() == '2')) {
    text.pop_back();
  } else if (ends_with(text, "\u2160") || ends_with(text, "\u2161")) {
    // Both numerals take three bytes in UTF-8, so the length of one serves for either.
    text.resize(text.size() - std::string_view("\u2160").size());
  }
  return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
  // again. `from` must not be empty, as an empty pattern would match without end.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::span<const SectionSpec> section_specs() { return kSpecs; }

std::optional<SectionSpec> section_spec(std::string_view key) {
  for (const auto& entry : kSpecs) {
    if (entry.key == key) return entry;
  }
  return std::nullopt;
}

std::vector<std::string> section_key_from_word(std::string_view word,
                                               std::optional<std::string_view> subject) {
  std::string_view trimmed = text::trim_white_space(word);
  // The subject word has no fixed key: " 교과 " with subject " 수학 " gives "subject:수학". An absent or
  // blank subject gives an empty list.
  if (trimmed == "subject" || trimmed == "교과") {
    if (!subject) return {};
    std::string_view name = text::trim_white_space(*subject);
    if (name.empty()) return {};
    return {"subject:" + std::string(name)};
  }
  for (const auto& entry : kWords) {
    if (entry.word == trimmed) return {std::string(entry.key)};
  }
  return {};
}

std::vector<std::string> note_section_keys(const Note& note) {
  // A stored list wins even when it is empty; the domain word counts only if no list was stored.
  if (note.fields.section_keys) return *note.fields.section_keys;
  std::optional<std::string_view> subject;
  if (note.class_id) subject = *note.class_id;
  return section_key_from_word(note.domain, subject);
}

std::string_view primary_section_key(const Note& note) {
  const std::vector<std::string> keys = note_section_keys(note);
  for (std::string_view key : kPrimaryOrder) {
    // Returns the table's view, not the matching element of `keys`, which is destroyed on return.
    // Keys {"club", "autonomy"} give "autonomy"; a note with only a "subject:" key gives
    // "behavior".
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return key;
  }
  return kPrimaryOrder.front();
}

std::optional<std::string> budget_subject_match(const SectionDef& section,
                                                std::optional<std::string_view> subject) {
  if (!section.budget_group || !subject) return std::nullopt;
  // Spaces go first so that one after the semester mark cannot hide it. A subject that is nothing
  // but a mark, such as "1", ends up empty and matches no group.
  const std::string wanted = without_semester_mark(text::strip_spaces(*subject));
  if (wanted.empty()) return std::nullopt;
  for (const auto& listed : section.budget_group->subjects) {
    // Listed names lose their spaces but not a semester mark. The first match decides: for "국어2",
    // a listed "국어" and the template "g:{subject}" give "g:국어", so both semesters get the same
    // group key.
    if (text::strip_spaces(listed) == wanted) {
      return replace_all(section.budget_group->key, "{subject}", wanted);
    }
  }
  return std::nullopt;
}

}  // namespace mireudam::storage
