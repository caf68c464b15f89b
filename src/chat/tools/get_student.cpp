/*
 * Gathers what is stored about one room student into a JSON object and answers with it. Each free
 * text from the store passes through one ObjectMasker, which remembers its first failure, so the
 * building code runs straight on and get_student asks failed() once before anything is returned.
 * The lines from the materials are added after that check, as they are searched in text that is
 * already masked. Whether the context has a subject class decides which identifying fields, facts
 * and drafts are read.
 */
#include "chat/tools/get_student.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/context_builders.h"
#include "chat/context/internal/peer_drafts.h"
#include "chat/prompts/internal/prompt_text.h"
#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "deid/alias_hits.h"
#include "lint/neis_length.h"
#include "storage/chat_target.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// Counted in characters, not bytes, for one matching line.
constexpr std::size_t kLineChars = 200;
// Shared by the lines of all materials together; twelve full lines of 200 already take 2400
// characters before labels and separators.
constexpr std::size_t kFileLinesChars = 2500;
constexpr std::string_view kNoSuchStudent =
    "그런 학생이 없습니다. [학생 목록]의 학생07 같은 이름을 쓰세요.";

// Masks the texts of one student's object under one label; the first failure is kept.
class ObjectMasker {
 public:
  ObjectMasker(ToolContext& context, std::string label)
      : context_(context), label_(std::move(label)) {}

  // After a failure it returns "" without masking again, so the object fills with empty strings
  // that must not be sent. The caller therefore has to ask failed() after its last call.
  std::string operator()(const std::string& text) {
    if (failed_) return "";
    auto masked = mask_tool_result_for_ai(context_, text, label_);
    if (!masked) {
      failed_ = true;
      return "";
    }
    return std::move(masked->text);
  }
  bool failed() const { return failed_; }

 private:
  // Held by reference, so the masker must not outlive the context.
  ToolContext& context_;
  std::string label_;
  bool failed_ = false;
};

// Returns the profile by value, so nothing points into the store's state after `locked` goes out
// of scope. Empty when the student has no conversation of their own.
std::optional<storage::ChatProfile> own_profile(const ToolContext& context,
                                                const storage::Student& student) {
  auto locked = context.store->read();
  const storage::Conversation* chat =
      storage::find_conversation(locked.state(), storage::ChatTarget::student(student.meta.id));
  if (chat == nullptr) return std::nullopt;
  return chat->profile;
}

// "({label}) {line} / {line}" per material whose masked text names the alias at a boundary.
std::string file_lines(ToolContext& context, const std::string& alias) {
  std::string out;
  for (std::size_t i = 0; i < context.materials.size(); ++i) {
    auto text = tool_material_text(context, i);
    // A material without readable text is passed over; the others still count.
    if (!text) continue;
    const std::string& whole = text->text;
    std::string joined;
    // The last line ends at size(), which moves start to size() + 1 and ends the loop. For "a\nb"
    // (size 3) start goes 0, 2, 4. An empty text gives one empty line, dropped below.
    for (std::size_t start = 0; start <= whole.size();) {
      std::size_t end = whole.find('\n', start);
      if (end == std::string::npos) end = whole.size();
      const std::string_view line =
          text::trim_white_space(std::string_view(whole).substr(start, end - start));
      // The alias is looked for in the whole line before the cut, so a line naming it after
      // character 200 is still taken, though the shown part lacks the name.
      if (!line.empty() && deid::find_in_text_at_boundary(line, alias)) {
        if (!joined.empty()) joined += " / ";
        joined += text::truncate_chars(line, kLineChars);
      }
      start = end + 1;
    }
    if (joined.empty()) continue;
    if (!out.empty()) out += '\n';
    out += "(" + context.materials[i].labelled.label + ") " + joined;
  }
  // The cut falls at the end, so later materials lose their lines first.
  return std::string(text::truncate_chars(out, kFileLinesChars));
}

}  // namespace

ToolAnswer get_student(ToolContext& context, const json& arguments) {
  const auto student = find_room_student(context, tool_arg_value(arguments, "student"));
  if (!student) return ToolAnswer::error(std::string(kNoSuchStudent));
  ObjectMasker mask(context, student->name + "의 정보");
  const storage::Class* subject = context.subject_class ? &*context.subject_class : nullptr;
  const context::ContextNotes notes =
      context::notes_for_context(*context.store, student->meta.id, subject);

  const std::string alias = context.aliases->alias_of_student(student->meta.id).value_or("");
  json object = {{"student", alias}};
  if (subject != nullptr) {
    // Grade 2 and ban 3 give "2-3반".
    object["class"] = std::to_string(student->grade) + "-" + std::to_string(student->ban) + "반";
  } else {
    object["no"] = student->no;
    // Without a conversation the three keys are missing; with one, a field that is not set still
    // gets its key.
    if (const auto profile = own_profile(context, *student)) {
      object["role"] = mask(profile->role.value_or(""));
      object["club"] = mask(profile->club.value_or(""));
      object["career"] = mask(profile->career.value_or(""));
    }
  }
  json memos = json::array();
  for (const storage::Note& note : notes.memo_notes) {
    memos.push_back(
        mask(parse_date_prefix(note.date) + " " + context::note_display_text(note)));
  }
  object["memos"] = std::move(memos);
  json facts = json::array();
  for (const storage::Note& note : notes.notes) {
    const std::string section =
        subject != nullptr ? "subject_detail" : std::string(storage::primary_section_key(note));
    facts.push_back(mask("(" + section + ") " + std::string(text::trim_white_space(note.activity)) +
                         ": " + std::string(text::trim_white_space(note.evidence))));
  }
  object["facts"] = std::move(facts);
  json drafts = json::object();
  for (const std::string& key : tool_section_keys(context)) {
    const std::string text =
        context::latest_draft_text(subject, *context.store, student->meta.id, key);
    // A section without text gets no key in drafts.
    if (text::is_blank(text)) continue;
    // The bytes are counted on the real text, since an alias may differ in length from the name it
    // replaces.
    drafts[key] = {{"bytes", lint::neis_length(text).bytes}, {"text", mask(text)}};
  }
  object["drafts"] = std::move(drafts);
  // Stands after the last mask call, so one failed text anywhere above withholds the whole object.
  if (mask.failed()) return ToolAnswer::error(std::string(kUnsentResult));
  object["file_lines"] = file_lines(context, alias);
  context.steps.push_back("학생 정보: " + student->name);
  return ToolAnswer::of_json(std::move(object));
}

}  // namespace mireudam::chat::tools
