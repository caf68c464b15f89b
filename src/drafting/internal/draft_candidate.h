// The draft an AI stage works on and the critique's findings about it: a candidate's sentences
// with the evidence numbers they cite, and the issues a critique raised, each with its fixed
// Korean label. Plain value types; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_read.h"

namespace mireudam::ai {

struct DraftSentence {
  std::string text;
  std::vector<std::string> evidence;  // the evidence numbers cited ("E1", "E3")
  std::optional<std::vector<std::string>> note_ids;

  bool operator==(const DraftSentence&) const = default;
};

struct DraftCandidate {
  std::string focus;     // one line naming what this candidate stresses
  std::string skeleton;  // the id of the skeleton it follows
  std::vector<DraftSentence> sentences;
  bool insufficient = false;  // a skeleton step had no evidence at all

  bool operator==(const DraftCandidate&) const = default;
};

enum class CritiqueIssueType {
  kUnsupported,
  kGeneric,
  kListing,
  kStandardRepeat,
  kAdjective,
  kForbidden,
  kStyle,
  kOther,
};

struct CritiqueIssue {
  std::uint32_t sentence = 0;  // the sentence number, from 1
  CritiqueIssueType type = CritiqueIssueType::kOther;
  std::string note;

  bool operator==(const CritiqueIssue&) const = default;
};

// The label the teacher and the revising prompt see: "근거에 없는 내용" …
std::string_view critique_issue_label(CritiqueIssueType type);

}  // namespace mireudam::ai

namespace mireudam::json {

template <>
struct EnumNames<ai::CritiqueIssueType> {
  static constexpr std::array<std::pair<ai::CritiqueIssueType, std::string_view>, 8> kNames{{
      {ai::CritiqueIssueType::kUnsupported, "unsupported"},
      {ai::CritiqueIssueType::kGeneric, "generic"},
      {ai::CritiqueIssueType::kListing, "listing"},
      {ai::CritiqueIssueType::kStandardRepeat, "standard_repeat"},
      {ai::CritiqueIssueType::kAdjective, "adjective"},
      {ai::CritiqueIssueType::kForbidden, "forbidden"},
      {ai::CritiqueIssueType::kStyle, "style"},
      {ai::CritiqueIssueType::kOther, "other"},
  }};
};

}  // namespace mireudam::json
