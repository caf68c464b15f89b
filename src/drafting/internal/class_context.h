// The class around a request about one student and record section: the class the request is
// about, its members in roster order, what each classmate already wrote for the section (the
// sentences a new text must not repeat, the trait orders, the skeleton followed), the student's
// place in the roster and the skeleton of the student just before. Reads the store through its
// read-only interface; never fails, writes nothing. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/record_store_read.h"
#include "storage/section_catalog.h"
#include "storage/taxonomy.h"

namespace mireudam::ai::pipeline {

struct ClassmateText {
  std::string student_id;
  std::vector<std::string> sentences;  // current text's, then the latest AI version's, each once
  std::vector<storage::DraftSentence> draft_sentences;  // of the latest AI version
  std::vector<std::string> tokens;                      // evidence tokens of all their notes
  std::vector<std::string> current_sentences;
  std::optional<std::string> skeleton;  // of the latest AI version
  std::uint32_t no = 0;

  bool operator==(const ClassmateText&) const = default;
};

struct ClassContext {
  std::vector<storage::Student> members;  // roster order
  std::vector<ClassmateText> classmates;  // roster order
  std::optional<storage::Class> chosen_class;
  std::size_t position = 0;  // the student's index in members; 0 when not a member
  std::optional<std::string> previous_skeleton;
};

// The class of `class_id` when it is live (member or not); else the student's first class of the
// wanted kind (club for the section "club", else the section's scope), else the first homeroom
// class, else the first class; else none.
std::optional<storage::Class> pick_section_class(const storage::RecordStoreRead& records,
                                                 std::string_view student_id,
                                                 const storage::SectionDef& section,
                                                 const std::optional<std::string>& class_id);

// The live members, each once (a member listed twice keeps its first place), by number, then
// name, then id. Empty without a class.
std::vector<storage::Student> load_class_members(const storage::RecordStoreRead& records,
                                                 const std::optional<storage::Class>& chosen);

// The student's texts of one draft; tokens left empty.
ClassmateText classmate_text_entry(const storage::Student& student, const storage::Draft& draft);

// One entry per member other than the student that has a live draft of the section (per-class
// sections: of the filter's class, absent matching absent only), with the tokens of the member's
// notes.
std::vector<ClassmateText> collect_classmate_texts(const storage::RecordStoreRead& records,
                                                   std::string_view student_id,
                                                   const storage::SectionDef& section,
                                                   const std::vector<storage::Student>& members,
                                                   const std::optional<std::string>& class_filter);

ClassContext gather_class_context(const storage::RecordStoreRead& records,
                                  std::string_view student_id, const storage::SectionDef& section,
                                  const std::optional<std::string>& class_id);

// The sentences of every draft of the student for the section, in id order, concatenated.
std::vector<std::string> own_previous_sentences(const storage::RecordStoreRead& records,
                                                const storage::Student& student,
                                                const storage::SectionDef& section);

// The trait labels of the notes the sentences cite, first seen first, joined by " → "; none for
// fewer than two labels.
std::optional<std::string> trait_order_of_sentences(
    const storage::RecordStoreRead& records, const std::vector<storage::DraftSentence>& sentences,
    const storage::Taxonomy* cards);

// The trait order of each classmate's AI sentences, where there is one.
std::vector<std::string> classmate_trait_orders(const storage::RecordStoreRead& records,
                                                const std::vector<ClassmateText>& classmates,
                                                const storage::Taxonomy* cards);

// The id after `current` in `ids` (wrapping), the first id when `current` is not there, "" for
// no ids.
std::string next_skeleton_id(const std::vector<std::string>& ids, std::string_view current);

}  // namespace mireudam::ai::pipeline
