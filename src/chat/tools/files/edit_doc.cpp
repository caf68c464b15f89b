/*
 * Runs a list of edit actions over a Word document held in memory and stores the result as the
 * next version of its material. The entry function resolves the file, turns away kinds other than
 * Doc, loads the original and hands one shared call state to a handler per action. Handlers add to
 * the counters and the list of misses; a miss lets the run go on, while the first error ends the
 * call with nothing stored, which also drops the edits made before it. When something changed, a
 * file that received personal text is marked first and its version saved afterwards.
 */
#include "chat/tools/files/edit_doc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/context/internal/peer_drafts.h"
#include "chat/tools/files/file_basics.h"
#include "chat/tools/files/file_versions.h"
#include "chat/tools/read_tools.h"
#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "deid/arg_text.h"
#include "domain/material_workers.h"
#include "office/docx/docx_document.h"
#include "office/docx/docx_edits.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// The loop stops after this many actions; later ones in the array are not run.
constexpr std::size_t kActionsRun = 20;
// Bounds how much of an unknown `do` value is repeated in the error sentence.
constexpr std::size_t kEchoedChars = 20;

// What one call keeps while its actions run over the document in memory.
struct DocCall {
  // The three references point at objects owned by edit_doc or its caller, so this state must not
  // outlive the call.
  ToolContext& context;
  const storage::Material& material;
  office::DocxDocument& document;
  // Zero at the end means that no version is made. Each append or insert adds 1 and a replace adds
  // its replaced count, so 3 replacements and one append give 4.
  std::uint64_t changes = 0;
  // Sum of the skipped counts of the replace actions; the answer reports it as
  // "complex_paragraphs_left".
  std::uint64_t complex = 0;
  // Holds the action's name for a replace or insert that matched nothing, and the student's
  // reference for a record without text.
  json not_found = json::array();
  bool wrote_personal = false;  // record texts or students' names went into the file
};

// For texts that are written to or searched in the document. `do` and `student` are read with
// deid::arg_as_text instead, since `student` has to stay the reference that the alias table looks
// up.
std::string arg_text(DocCall& call, const json& action, std::string_view key) {
  return tool_arg_text(call.context, tool_arg_value(action, key));
}

// Once true the flag stays true, and the name check is no longer run for later texts.
void note_written(DocCall& call, std::string_view text) {
  call.wrote_personal = call.wrote_personal || holds_student_name(call.context, text);
}

Result<void> append_action(DocCall& call, const json& action) {
  const std::string text = arg_text(call, action, "text");
  // Blank text is neither an error nor a change, so the following actions still run.
  if (text::is_blank(text)) return {};
  if (auto appended = office::docx_append(call.document, text); !appended) {
    return fail(appended.error());
  }
  ++call.changes;
  note_written(call, text);
  return {};
}

Result<void> replace_action(DocCall& call, const json& action) {
  const std::string find = arg_text(call, action, "find");
  const std::string with = arg_text(call, action, "with");
  auto counts = office::docx_replace_text(call.document, find, with);
  if (!counts) return fail(counts.error());
  call.changes += counts->replaced;
  call.complex += counts->skipped;
  // A match that was only skipped still counts as found; it shows up in `complex` instead of here.
  if (counts->replaced == 0 && counts->skipped == 0) call.not_found.push_back("replace");
  // The new text matters for the personal mark only if it really went into the document.
  if (counts->replaced > 0) note_written(call, with);
  return {};
}

Result<void> insert_after_action(DocCall& call, const json& action) {
  const std::string find = arg_text(call, action, "find");
  const std::string text = arg_text(call, action, "text");
  auto found = office::docx_insert_after(call.document, find, text);
  if (!found) return fail(found.error());
  // Two results are nested here: the outer one is a failure that ends the call, the inner false
  // only means that `find` matched nothing.
  if (!*found) {
    call.not_found.push_back("insert_after");
    return {};
  }
  ++call.changes;
  note_written(call, text);
  return {};
}

// Who may be appended and from which class's drafts: the students the file may be filled with
// (the file's class, else the conversation's); with none of them, the conversation's own student.
struct AppendScope {
  std::vector<std::string> student_ids;
  bool subject = false;
  // Held by value, so the pointer that append_record_action takes from it stays valid as long as
  // the scope.
  std::optional<storage::Class> subject_class;
};

// A failure of fill_record_students is not passed on; it switches to the conversation's class. If
// either way yields no students, a conversation about one student supplies that student. In other
// conversations the list stays empty and append_record_action then refuses every reference.
Result<AppendScope> append_scope(const DocCall& call) {
  AppendScope scope;
  if (auto students = fill_record_students(call.context, call.material)) {
    for (const storage::Student& student : students->students) {
      scope.student_ids.push_back(student.meta.id);
    }
    scope.subject = students->subject;
    scope.subject_class = std::move(students->subject_class);
  } else {
    auto chat_class = student_chat_class(call.context);
    if (!chat_class) return fail(chat_class.error());
    scope.subject = chat_class->has_value();
    scope.subject_class = std::move(*chat_class);
  }
  if (scope.student_ids.empty()) {
    if (const auto* own = std::get_if<StudentToolTarget>(&call.context.target)) {
      scope.student_ids.push_back(own->student.meta.id);
    }
  }
  return scope;
}

// Checks run in the order scope, student, section, draft, and each but the last ends the whole
// call when it fails. The record text is read from the store, so the action itself carries only a
// reference and a section key.
Result<void> append_record_action(DocCall& call, const json& action) {
  static constexpr std::string_view kNoSuchStudent =
      "그런 학생이 없습니다. [학생 목록]의 학생07 같은 이름을 쓰세요.";
  // Whether this file may receive record texts at all comes first: a general conversation's
  // table names no student, so the student would never be found there.
  auto scope = append_scope(call);
  if (!scope) return fail(scope.error());
  const std::string reference = deid::arg_as_text(tool_arg_value(action, "student"));
  const std::optional<std::string> id =
      call.context.aliases ? call.context.aliases->student_of_reference(reference) : std::nullopt;
  if (!id) return fail(std::string(kNoSuchStudent));
  // A reference can resolve to a student outside the scope; this keeps that student's text out of
  // the file and gives the same sentence as an unknown reference.
  if (std::find(scope->student_ids.begin(), scope->student_ids.end(), *id) ==
      scope->student_ids.end()) {
    return fail(std::string(kNoSuchStudent));
  }
  const std::vector<std::string> keys = fill_section_keys(scope->subject);
  const json* section = tool_arg_value(action, "section");
  if (section == nullptr || !section->is_string() ||
      std::find(keys.begin(), keys.end(), section->get_ref<const std::string&>()) == keys.end()) {
    return fail("section이 이 반의 칸이 아닙니다.");
  }
  // Null asks for the drafts outside a subject class, so it must agree with the section keys
  // chosen from `scope->subject` above.
  const storage::Class* subject_class =
      scope->subject && scope->subject_class ? &*scope->subject_class : nullptr;
  const std::string text = context::latest_draft_text(subject_class, *call.context.store, *id,
                                                      section->get_ref<const std::string&>());
  // A missing draft does not stop the run. It is reported under the reference the AI used, such as
  // "학생07: 글 없음".
  if (text::is_blank(text)) {
    call.not_found.push_back(reference + ": 글 없음");
    return {};
  }
  if (auto appended = office::docx_append(call.document, text); !appended) {
    return fail(appended.error());
  }
  ++call.changes;
  // Set without a name check, because a stored record text counts as personal even when it names
  // nobody.
  call.wrote_personal = true;
  return {};
}

// The comparison is exact, and an unknown or missing `do` is an error that ends the call.
Result<void> run_action(DocCall& call, const json& action) {
  const std::string what = deid::arg_as_text(tool_arg_value(action, "do"));
  if (what == "append") return append_action(call, action);
  if (what == "replace") return replace_action(call, action);
  if (what == "insert_after") return insert_after_action(call, action);
  if (what == "append_record") return append_record_action(call, action);
  return fail("do는 replace·insert_after·append·append_record 중 하나입니다(" +
              std::string(text::truncate_chars(what, kEchoedChars)) + ").");
}

}  // namespace

ToolAnswer edit_doc(ToolContext& context, const json& arguments) {
  const auto index = resolve_file_ref(context.materials, tool_arg_value(arguments, "file"));
  if (!index) return ToolAnswer::error(std::string(kNoSuchFile));
  auto kind = file_edit_kind(context, *index);
  if (!kind) return ToolAnswer::error(kind.error());
  switch (kind->kind.kind) {
    case office::EditKind::Kind::Sheet:
    case office::EditKind::Kind::Csv:
      return ToolAnswer::error("표 파일이에요. edit_sheet를 쓰세요.");
    case office::EditKind::Kind::ReadOnly:
      return ToolAnswer::error(kind->kind.message);
    case office::EditKind::Kind::Doc:
      break;
  }
  auto original =
      domain::require_material_original(*context.store, kind->material.meta.id, std::nullopt);
  if (!original) return ToolAnswer::error(original.error());
  auto document = office::read_docx(original->bytes);
  if (!document) return ToolAnswer::error(document.error());

  DocCall call{context, kind->material, *document};
  const json* actions = tool_arg_value(arguments, "actions");
  // Missing or non-array `actions` run nothing and end in the "changed": false answer below.
  if (actions != nullptr && actions->is_array()) {
    for (std::size_t i = 0; i < actions->size() && i < kActionsRun; ++i) {
      if (auto ran = run_action(call, (*actions)[i]); !ran) return ToolAnswer::error(ran.error());
    }
  }
  // A replace whose matches were all skipped also ends here; its count still reaches the AI
  // through "complex_paragraphs_left".
  if (call.changes == 0) {
    return ToolAnswer::of_json({{"changed", false},
                                {"complex_paragraphs_left", call.complex},
                                {"not_found", std::move(call.not_found)},
                                {"note", "바뀐 곳이 없어 고친 파일을 만들지 않았습니다."}});
  }
  // Writing the bytes comes before the personal mark, so a document that cannot be written leaves
  // the mark untouched.
  auto bytes = office::docx_to_bytes(*document);
  if (!bytes) return ToolAnswer::error(bytes.error());
  const std::string label = edit_label(context, arguments, "고침");
  // The mark must come before the save: if marking fails, no version with personal text is stored.
  if (call.wrote_personal) {
    if (auto marked = make_personal_again(context, *index, kind->material); !marked) {
      return ToolAnswer::error(marked.error());
    }
  }
  // Bytes and plain text come from the same edited document, so the stored text matches the stored
  // file.
  auto version =
      save_edit_as_version(context, *index, *bytes, office::lines_to_text(*document), label);
  if (!version) return ToolAnswer::error(version.error());
  return ToolAnswer::of_json({{"changed", true},
                              {"changes", call.changes},
                              {"complex_paragraphs_left", call.complex},
                              {"label", label},
                              {"not_found", std::move(call.not_found)},
                              {"version", *version}});
}

}  // namespace mireudam::chat::tools
