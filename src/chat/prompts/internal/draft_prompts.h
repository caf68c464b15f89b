// The fixed Korean texts that tell the AI how to write one record section: the drafting system
// prompt (a homeroom and a subject template with the writing method, the subject rules, the
// section's label and guide, the length rule and the avoid rule), the writing-level block and the
// agent's writing rules. The texts are sent as they stand; placeholders are replaced as plain
// text, every occurrence, no escaping. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/class_record.h"
#include "storage/section_keys.h"

namespace mireudam::chat {

// What a drafting request asks of the length: the teacher's byte target, when one applies.
struct LengthTarget {
  bool applies = false;
  std::uint32_t bytes = 0;  // already no larger than the limit
};

// The system prompt of a drafting request: the subject template when `subject_label` is given,
// else the homeroom template, filled with the section's label and guide, the writing method, the
// length rule of `byte_limit` and `target`, and `avoid_text` (empty or starting with a line feed).
std::string draft_system_prompt(const storage::SectionSpec& section, std::uint32_t byte_limit,
                                std::string_view avoid_text, LengthTarget target,
                                const std::optional<std::string>& subject_label);

// The length line: about 90 % of the limit in characters (2.46 bytes each) and the most allowed;
// with a target above 0, the target in bytes and its character estimate.
std::string length_rule(std::uint32_t byte_limit, LengthTarget target);

// The avoid lines of the openers and of the endings, each only when its list is not empty; the
// result is empty or begins with a line feed.
std::string avoid_rule(const std::vector<std::string>& openers,
                       const std::vector<std::string>& endings);

// Who reads the writing-level block: a drafting request answers in JSON with a `short` field,
// the agent answers freely.
enum class LevelReader { kDraftingReply, kFreeAnswer };

// The "[글 수준]" block of a writing level: its name, its three rule lines and, above `basic`, the
// line that lets the AI fall back to the level the record supports.
std::string writing_level_rules(storage::ClassLevel level, LevelReader reader);

// The writing rules the agent works by; with a subject label, the subject rules filled with it
// stand between the rules and the writing method.
std::string agent_fact_rules(const std::optional<std::string>& subject_label);

// The writing method block, shared by both templates and the agent's rules.
std::string_view writing_method();

// n rounded half away from zero and held within 0 … 4,294,967,295.
std::uint32_t round_to_count(double value);

}  // namespace mireudam::chat
