/*
 * Writes the text an agent turn gives the model, either about one student or about a whole class.
 * Both forms are blocks parted by blank lines: a header, the records or the roster, the materials,
 * the recent conversation, and the teacher's words last. Stored and typed text passes through
 * canonical, which also records the labels it finds in the caller's alias table, so building a
 * context changes that table. Labels the code itself writes, such as 학생A or a roster code, are
 * added outside canonical so that they still read as labels.
 */
#include "chat/context/internal/agent_context.h"

#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/mention_count.h"
#include "chat/context/internal/peer_drafts.h"
#include "chat/memory/internal/memory_texts.h"
#include "chat/prompts/internal/prompt_text.h"
#include "deid/alias_labels.h"
#include "domain/conversation_workers.h"
#include "domain/finalize_gate.h"
#include "lint/neis_length.h"
#include "storage/records/material_record.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat::context {
namespace {

constexpr std::string_view kLogTarget = "mireudam::chat::context";
constexpr std::string_view kNone = "- 없음";
constexpr std::size_t kRecentWindow = 10;
// Byte limit shown for a section that neither the store nor the built-in section list knows.
constexpr std::uint32_t kFallbackLimit = 1500;

// The separator depends on the text so far, not on the position: empty parts at the start add
// none, while a later empty part still does. With ", " the parts "", "a", "", "b" give "a, , b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The lines of a block, or "- 없음" (or `none`) without any.
std::string block(std::string_view head, const std::vector<std::string>& lines,
                  std::string_view none = kNone) {
  return std::string(head) + "\n" + (lines.empty() ? std::string(none) : joined(lines, "\n"));
}

// The text with its alias mentions rewritten so they read as no label; the labels are kept as
// typed in the table.
std::string canonical(deid::AliasTable& aliases, std::string_view text) {
  deid::CanonicalAliases rewritten = deid::canonicalize_aliases(text);
  aliases.add_typed_aliases(rewritten.labels);
  return std::move(rewritten.text);
}

// RE2 reports a bad pattern through ok() instead of throwing. Null is also the answer for a
// section without a hint, so a broken pattern makes section_evidence_count fall back to counting
// all evidence.
const re2::RE2* compiled(const re2::RE2& pattern) {
  if (!pattern.ok()) {
    log::error(kLogTarget, "hint regex");
    return nullptr;
  }
  return &pattern;
}

// The hint pattern of a section, or none for a section without one.
const re2::RE2* section_hint(std::string_view key) {
  // Function-local statics, so each pattern is compiled once, on the first call, and shared by
  // later calls; matching on a const RE2 is thread-safe.
  static const re2::RE2 club_hint("동아리|부원|부장|실험|탐구반");
  static const re2::RE2 career_hint("진로|직업|꿈|관심|상담|강연|견학|탐색");
  static const re2::RE2 autonomy_hint(
      "학급|회의|임원|회장|부회장|선거|부스|축제|체육대회|1인 ?1역|역할|담당|행사|캠페인|청소");
  if (key == "club") return compiled(club_hint);
  if (key == "career") return compiled(career_hint);
  if (key == "autonomy") return compiled(autonomy_hint);
  return nullptr;
}

bool matches(const re2::RE2& pattern, std::string_view text) {
  // PartialMatch finds the pattern anywhere in the text, so one hint word inside a longer sentence
  // is enough. The StringPiece only points at the text, without copying it.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

std::string_view kind_label(storage::MaterialKind kind) {
  switch (kind) {
    case storage::MaterialKind::kPdf:
      return "PDF";
    case storage::MaterialKind::kHwp:
    case storage::MaterialKind::kHwpx:
      return "한글";
    case storage::MaterialKind::kDocx:
      return "워드";
    case storage::MaterialKind::kSheet:
      return "표";
    case storage::MaterialKind::kTxt:
      return "글";
    case storage::MaterialKind::kImage:
      return "사진";
    case storage::MaterialKind::kOther:
      return "파일";
  }
  return "파일";
}

std::string memo_line(const storage::Note& note) {
  return "- " + parse_date_prefix(note.date) + " " + note_display_text(note);
}

// "\n [자료: {rest}]" from the first tag that begins with "자료:", when its rest is not blank.
std::string material_suffix(const storage::Note& note) {
  constexpr std::string_view kTag = "자료:";
  for (const std::string& tag : note.tags) {
    if (!tag.starts_with(kTag)) continue;
    const std::string_view rest = text::trim_white_space(std::string_view(tag).substr(kTag.size()));
    // The first tag with the prefix decides: when its rest is blank the search ends, even if a
    // later tag names a material.
    if (rest.empty()) return std::string();
    return "\n [자료: " + std::string(rest) + "]";
  }
  return std::string();
}

std::string scene_line(const storage::Note& note, const storage::Class* chat_class) {
  // With a class given, each scene is filed under subject_detail whatever sections the note itself
  // names; only without one does the note's primary section count.
  const std::string_view key = chat_class != nullptr ? std::string_view("subject_detail")
                                                     : storage::primary_section_key(note);
  return "- (" + std::string(key) + ") " + std::string(text::trim_white_space(note.activity)) +
         ": " + std::string(text::trim_white_space(note.evidence)) + material_suffix(note);
}

std::string student_header(const StudentChatContext& context, deid::AliasTable& aliases) {
  if (const storage::Class* chat_class = context.requested_class.get()) {
    // Only the subject is rewritten, before it is put into the header. Passing the finished header
    // through canonical would also rewrite the 학생A that the other blocks refer to.
    const std::string subject = canonical(aliases, class_subject_label(chat_class).value_or(""));
    return "[과목] " + subject + "\n[학생] 학생A · " + subject + " 수업";
  }
  const std::string class_name =
      canonical(aliases, context.context_class ? context.context_class->name : std::string());
  const storage::ChatProfile& profile = context.profile;
  // The three profile values become one suffix before the rewriting, with absent ones passed as
  // empty text.
  const std::string suffix =
      canonical(aliases, profile_suffix(profile.role.value_or(""), profile.club.value_or(""),
                                        profile.career.value_or("")));
  return "[학생] 학생A · " + class_name + " " + std::to_string(context.student.no) + "번" + suffix;
}

std::vector<MaterialWithText> with_texts(const std::vector<LabelledMaterial>& materials) {
  std::vector<MaterialWithText> out;
  out.reserve(materials.size());
  for (const LabelledMaterial& item : materials) out.push_back({item.material, item.text});
  return out;
}

// Decides the shape of the room context: a subject class has one section and shows grade and home
// class per student, other classes have four sections and show the roster number and profile.
bool is_subject(const storage::Class& the_class) {
  return the_class.kind == storage::ClassKind::kSubject;
}

std::string room_header(const storage::Class& the_class, std::size_t roster_size) {
  const std::string count = std::to_string(roster_size);
  if (is_subject(the_class)) {
    return "[과목] " + class_subject_label(&the_class).value_or("") + "\n[교과 반] " +
           the_class.name + " · " + count +
           "명 (여러 반이 섞여 있을 수 있다. 학생 코드는 명단 순서)";
  }
  return "[반] " + the_class.name + " · " + count + "명\n\n[반 행사·활동] " +
         joined(class_event_hints(&the_class), ", ");
}

// "역할: …", "동아리: …", "진로 관심: …" of the student's own conversation profile.
void add_profile_parts(std::vector<std::string>& parts, const storage::RecordStore& store,
                       const storage::Student& student, deid::AliasTable& aliases) {
  // The target is made from the student id alone, so the profile does not depend on the room being
  // described.
  const storage::ChatProfile profile =
      domain::profile_for_target(store, storage::ChatTarget::student(student.meta.id));
  const std::pair<std::string_view, const std::optional<std::string>*> fields[] = {
      {"역할", &profile.role}, {"동아리", &profile.club}, {"진로 관심", &profile.career}};
  for (const auto& [label, value] : fields) {
    if (!*value || text::trim_white_space(**value).empty()) continue;
    parts.push_back(std::string(label) + ": " + canonical(aliases, **value));
  }
}

// What one roster line needs beyond the student: the class, the listed sections and the
// materials.
struct RoomView {
  // These members are references, so the roster, materials, class and store must outlive the view;
  // only the section keys are owned.
  const storage::RecordStore& store;
  const storage::Class& the_class;
  const std::vector<storage::Student>& roster;
  const std::vector<MaterialWithText>& materials;
  std::vector<std::string> section_keys;
};

std::string roster_line(const RoomView& room, const storage::Student& student,
                        deid::AliasTable& aliases) {
  const bool subject = is_subject(room.the_class);
  const storage::Class* chat_class = subject ? &room.the_class : nullptr;
  const std::string code = aliases.alias_of_student(student.meta.id).value_or("");
  if (!code.empty()) aliases.reserve_alias(code);
  std::vector<std::string> parts;
  // A subject class may mix students of several home classes, where a roster number alone would be
  // ambiguous, so it shows grade and home class, as in "(2-3반)"; a homeroom shows the number, as
  // in "(7번)".
  parts.push_back(subject ? code + " (" + std::to_string(student.grade) + "-" +
                                std::to_string(student.ban) + "반)"
                          : code + " (" + std::to_string(student.no) + "번)");
  if (!subject) add_profile_parts(parts, room.store, student, aliases);
  const ContextNotes notes = notes_for_context(room.store, student.meta.id, chat_class);
  parts.push_back("메모 " + std::to_string(notes.memo_notes.size()));
  parts.push_back("기록 " + std::to_string(notes.notes.size()));
  const std::vector<MaterialLines> lines = student_lines_in_materials(
      room.materials, student.name, unique_given_name(student, room.roster));
  // Adds up the lines over all materials: three lines in one file and two in another give 5.
  // Evidence counting below works per material instead, so the two figures can differ.
  std::size_t line_count = 0;
  for (const MaterialLines& item : lines) line_count += item.lines.size();
  parts.push_back("자료 등장 " + std::to_string(line_count) + "줄");

  std::vector<std::string> written;
  std::vector<std::string> ready;
  for (const std::string& key : room.section_keys) {
    const std::string latest = latest_draft_text(chat_class, room.store, student.meta.id, key);
    // A section with text is listed with its size and never judged for readiness, so a key lands
    // in at most one list. An unwritten section needs 3 pieces of evidence for behavior and 2 for
    // the others; with 2 pieces each, club is ready and behavior appears in neither list.
    if (!text::trim_white_space(latest).empty()) {
      written.push_back(key + " " + std::to_string(lint::neis_length(latest).bytes) + "B");
    } else if (section_evidence_count(notes, lines, key) >= (key == "behavior" ? 3u : 2u)) {
      ready.push_back(key);
    }
  }
  parts.push_back("글: " + (written.empty() ? std::string("없음") : joined(written, ", ")));
  if (!ready.empty()) parts.push_back("기록이 넉넉한 칸: " + joined(ready, ", "));
  return "- " + joined(parts, " · ");
}

std::string conversation_block(const std::optional<storage::Conversation>& conversation) {
  // Without a stored conversation the block is still written, with the placeholder for a first
  // turn, so the context keeps its shape.
  if (!conversation) return recent_conversation_block({}, std::nullopt);
  return recent_conversation_block(conversation->messages, conversation->memory);
}

std::optional<storage::Conversation> room_conversation(const storage::RecordStore& store,
                                                       const storage::ChatTarget& room) {
  auto locked = store.read();
  const storage::Conversation* found = storage::find_conversation(locked.state(), room);
  if (found == nullptr) return std::nullopt;
  // Returns a copy, because the pointer found refers into the store's state and may be used only
  // while the read lock is held.
  return *found;
}

}  // namespace

// The order here is the order in which sections appear in the text block and in the roster lines.
// No class at all is treated like a homeroom.
std::vector<std::string> chat_section_list(const storage::Class* chat_class) {
  if (chat_class != nullptr && is_subject(*chat_class)) return {"subject_detail"};
  return {"behavior", "autonomy", "career", "club"};
}

std::string recent_conversation_block(const std::vector<storage::ChatMessage>& messages,
                                      const std::optional<storage::ChatMemory>& memory) {
  std::vector<std::string> lines;
  for (const storage::ChatMessage* turn : unsummarised_turns(messages, memory, kRecentWindow)) {
    lines.push_back(history_line(*turn));
  }
  const std::string recent = block("[최근 대화]", lines, "(처음)");
  const std::optional<std::string> rules = writing_rules_block(memory);
  // Writing rules come before the recent turns and stand even when there are no turns; without
  // rules the block starts directly with the conversation.
  return rules ? *rules + "\n\n" + recent : recent;
}

std::string material_context_line(const LabelledMaterial& material) {
  const storage::Material& body = material.material;
  // A page count of zero is left out rather than shown: a PDF with 3 pages reads "(PDF, 3쪽, …자)",
  // one with 0 reads "(PDF, …자)".
  const std::string pages = body.pages > 0 ? ", " + std::to_string(body.pages) + "쪽" : "";
  return "- " + material.label + " · " + body.name + " (" + std::string(kind_label(body.kind)) +
         pages + ", " + domain::format_thousands(text::count_chars(material.text)) + "자)";
}

// Counts in one of three ways. subject_detail takes all memos and notes but no materials. A
// section without a hint pattern, such as behavior, takes all memos and notes plus one per
// material entry. The rest count only what fits the section: notes filed under it, and memos and
// materials that match its hint words. For club, one note filed there, one memo with 부원 and one
// material with three matching lines make 3.
std::size_t section_evidence_count(const ContextNotes& notes,
                                   const std::vector<MaterialLines>& lines, std::string_view key) {
  if (key == "subject_detail") return notes.memo_notes.size() + notes.notes.size();
  const re2::RE2* hint = section_hint(key);
  if (hint == nullptr) return lines.size() + notes.memo_notes.size() + notes.notes.size();
  std::size_t count = 0;
  for (const storage::Note& note : notes.notes) {
    // Any of the note's sections counts, not just the primary one, so one note can be evidence for
    // several sections. The hint words are not tried on notes.
    const std::vector<std::string> keys = storage::note_section_keys(note);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) ++count;
  }
  for (const storage::Note& memo : notes.memo_notes) {
    if (matches(*hint, note_display_text(memo))) ++count;
  }
  for (const MaterialLines& item : lines) {
    for (const std::string& line : item.lines) {
      if (!matches(*hint, line)) continue;
      ++count;
      // One matching line settles the material; without the break a single long file could make a
      // section look well covered by itself.
      break;
    }
  }
  return count;
}

std::vector<std::string> section_text_lines(const storage::Class* chat_class,
                                            const storage::RecordStore& store,
                                            std::string_view student_id,
                                            const std::vector<std::string>& section_keys) {
  std::vector<std::string> lines;
  for (const std::string& key : section_keys) {
    const std::string latest = latest_draft_text(chat_class, store, student_id, key);
    // Unwritten sections are left out, so an empty result makes the caller's block show its "없음"
    // line.
    if (text::trim_white_space(latest).empty()) continue;
    // The store's own definition wins over the built-in one, and the fallback stands only when
    // both are missing. A career text of 640 bytes with a limit of 1500 starts "- career
    // (640/1500B): ".
    std::uint32_t limit = kFallbackLimit;
    if (const auto def = store.section_def_by_key(key)) {
      limit = def->limit.bytes;
    } else if (const auto known = storage::section_spec(key)) {
      limit = known->byte_limit;
    }
    lines.push_back("- " + key + " (" + std::to_string(lint::neis_length(latest).bytes) + "/" +
                    std::to_string(limit) + "B): " + latest);
  }
  return lines;
}

// Blocks are rewritten one at a time rather than as a whole, since the header and the material
// list contain 학생A as a real label.
std::string agent_student_context(const storage::RecordStore& store,
                                  const StudentChatContext& context,
                                  const std::vector<storage::Student>& roster,
                                  const std::vector<LabelledMaterial>& materials,
                                  std::string_view teacher_message, deid::AliasTable& aliases) {
  const storage::Class* chat_class = context.requested_class.get();
  std::vector<std::string> blocks;
  blocks.push_back(student_header(context, aliases));

  std::vector<std::string> memos;
  for (const storage::Note& note : context.memo_notes) memos.push_back(memo_line(note));
  blocks.push_back(canonical(aliases, block("[학기 중 메모]", memos)));
  std::vector<std::string> scenes;
  for (const storage::Note& note : context.notes) scenes.push_back(scene_line(note, chat_class));
  blocks.push_back(canonical(aliases, block("[끌어낸 기록]", scenes)));
  blocks.push_back(canonical(
      aliases,
      block("[지금 생기부 글]", section_text_lines(chat_class, store, context.student.meta.id,
                                                   chat_section_list(chat_class)))));

  const std::optional<std::string> given = unique_given_name(context.student, roster);
  std::vector<std::string> listed;
  for (const LabelledMaterial& material : materials) {
    const std::size_t mentions = student_mention_count(material.text, context.student.name, given);
    // The material line is rewritten before the mention count is added; in the other order the 학생A
    // in the count would lose its meaning as a label.
    listed.push_back(canonical(aliases, material_context_line(material)) + " · 학생A 등장 " +
                     std::to_string(mentions) + "번");
  }
  // Not passed through canonical again, for the same reason; the lines inside are already
  // rewritten.
  blocks.push_back(block("[반 자료 목록]", listed, "- 없음(자료가 없으면 교사에게 묻는다)"));
  blocks.push_back(canonical(aliases, conversation_block(context.conversation)));
  blocks.push_back(canonical(aliases, "[교사의 말]\n" + std::string(teacher_message)));
  return joined(blocks, "\n\n");
}

std::string agent_room_context(const storage::RecordStore& store, const storage::ChatTarget& room,
                               const storage::Class& the_class,
                               const std::vector<storage::Student>& roster,
                               deid::AliasTable& aliases,
                               const std::vector<LabelledMaterial>& materials,
                               std::string_view teacher_message) {
  // Copied out once for all roster lines. The view below refers to this vector, so it has to stay
  // alive until the last line is written.
  const std::vector<MaterialWithText> texts = with_texts(materials);
  std::vector<std::string> blocks;
  blocks.push_back(canonical(aliases, room_header(the_class, roster.size())));

  const RoomView view{store, the_class, roster, texts, chat_section_list(&the_class)};
  std::vector<std::string> students;
  for (const storage::Student& student : roster) {
    students.push_back(roster_line(view, student, aliases));
  }
  // Left out of canonical because each line starts with the student's code, which the model needs
  // as a label; the profile values inside were rewritten when added.
  blocks.push_back(block("[학생 목록]", students));

  // Worked out once per student, in roster order, because each answer depends on the whole roster;
  // the material loop reads it by the same index as the roster.
  std::vector<std::optional<std::string>> given_names;
  for (const storage::Student& student : roster) {
    given_names.push_back(unique_given_name(student, roster));
  }
  std::vector<std::string> listed;
  for (const LabelledMaterial& material : materials) {
    std::size_t present = 0;
    for (std::size_t i = 0; i < roster.size(); ++i) {
      // Counts students, not mentions: a file naming one student five times and another once gives
      // 2.
      if (student_mention_count(material.text, roster[i].name, given_names[i]) > 0) ++present;
    }
    // An unset flag counts as not read by AI, so the warning about wrong letters appears only when
    // the flag is stored as true.
    const bool ai_read = material.material.ai_read.value_or(false);
    listed.push_back(
        material_context_line(material) + " · 등장 학생 " + std::to_string(present) + "명" +
        (ai_read ? " · 사진·스캔본을 AI가 받아 적은 글이라 틀린 글자가 있을 수 있음" : ""));
  }
  // This list can be rewritten as a whole, unlike the student form: its lines end in a number of
  // students and add no label of their own.
  blocks.push_back(canonical(aliases, block("[반 자료 목록]", listed)));
  blocks.push_back(canonical(aliases, conversation_block(room_conversation(store, room))));
  blocks.push_back(canonical(aliases, "[교사의 말]\n" + std::string(teacher_message)));
  return joined(blocks, "\n\n");
}

}  // namespace mireudam::chat::context
