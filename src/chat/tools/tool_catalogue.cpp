/*
 * Builds the tool definitions offered to the AI from small schema helpers and fixed Korean texts.
 * agent_tool_definitions picks the list for the target kind, passes it the section keys of a
 * homeroom or subject class, then appends the file tools and, on request, permit.
 * enabled_tool_names builds the matching names from separate hand-kept lists; nothing ties the two
 * together at run time, so a tool added, removed or moved in one has to be changed in the other.
 */
#include "chat/tools/tool_catalogue.h"

#include <string_view>
#include <utility>

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// These help texts are shared by several schemas, so rewording one changes what the AI reads in
// each tool that uses it.
constexpr std::string_view kStudentNameHelp = "학생07 같은 이름";
constexpr std::string_view kSceneHelp = "장면 이름(10자 이내)";
constexpr std::string_view kDetailHelp = "사실 한 문장";
constexpr std::string_view kSourceHelp = "근거 파일 번호, 없으면 빈 문자열";

// nlohmann turns a braced list into an object when each element is a pair that starts with a
// string, and into an array otherwise. The double braces here therefore give {"type": "string"},
// not an array.
json typed(std::string_view type) { return json{{"type", type}}; }

json described(std::string_view type, std::string_view description) {
  return json{{"description", description}, {"type", type}};
}

json array_of(json items) { return json{{"items", std::move(items)}, {"type", "array"}}; }

// The description is taken as std::string so that callers can append text built at run time, as
// the fact tools do with section_hint.
json definition(std::string_view name, std::string description, json schema) {
  return json{
      {"description", std::move(description)}, {"inputSchema", std::move(schema)}, {"name", name}};
}

// Shared by the three search_files definitions, which differ in their descriptions alone.
json query_schema() {
  return object_schema(json{{"query", described("string", "찾을 낱말")}}, {"query"});
}

// Used for read_file in room and general conversations. The student version builds its own schema
// because it also offers `part`.
json paged_read_schema() {
  return object_schema(json{{"file", typed("string")}, {"from", typed("number")}}, {"file"});
}

// Each list repeats, in the same order, the names in the definitions function for its kind. The
// vectors are static so that a reference to them can be returned.
const std::vector<std::string>& own_tool_names(ToolTargetKind kind) {
  static const std::vector<std::string> student = {"search_files", "read_file", "save_fact",
                                                   "write_draft", "ask_teacher"};
  static const std::vector<std::string> room = {"search_files", "read_file",   "get_student",
                                                "save_facts",   "write_draft", "start_batch_drafts",
                                                "ask_teacher"};
  static const std::vector<std::string> general = {"search_files", "read_file"};
  switch (kind) {
    case ToolTargetKind::kStudent:
      return student;
    case ToolTargetKind::kRoom:
      return room;
    case ToolTargetKind::kGeneral:
      break;
  }
  return general;
}

// The order here is the order in which the AI sees the keys, both in the enum and in the hint
// sentence.
const std::vector<std::string> kHomeroomKeys = {"behavior", "autonomy", "career", "club"};
const std::vector<std::string> kSubjectKeys = {"subject_detail"};

}  // namespace

json object_schema(json properties, const std::vector<std::string>& required) {
  // Starting from an explicit array matters when nothing is required: a default json would stay
  // null and serialise as null instead of []. The names are not checked against the properties, so
  // a misspelt one would ask for a member the schema doesn't describe.
  json names = json::array();
  for (const std::string& name : required) names.push_back(name);
  return json{
      {"properties", std::move(properties)}, {"required", std::move(names)}, {"type", "object"}};
}

// Limits the argument to the keys of the conversation's class. section_arg compares exactly, so
// the spelling here has to equal the keys it checks against.
json section_property(const std::vector<std::string>& keys) {
  json values = json::array();
  for (const std::string& key : keys) values.push_back(key);
  return json{{"enum", std::move(values)}, {"type", "string"}};
}

// One key gives "section은 subject_detail."; the four homeroom keys give "section은
// behavior·autonomy·career·club 중 가장 맞는 것." The single key gets its own wording because there is
// nothing to choose from.
std::string section_hint(const std::vector<std::string>& keys) {
  if (keys.size() == 1) return "section은 " + keys.front() + ".";
  std::string joined;
  for (const std::string& key : keys) {
    if (!joined.empty()) joined += "·";
    joined += key;
  }
  return "section은 " + joined + " 중 가장 맞는 것.";
}

// These texts speak of 학생A, the one student of the conversation, so no tool here takes a student
// argument; the room versions do.
std::vector<json> student_tool_definitions(const std::vector<std::string>& keys) {
  std::vector<json> out;
  out.push_back(definition(
      "search_files",
      "반 자료 전체에서 낱말이 들어간 줄을 찾는다. 이름은 가려져 있어 \"학생A\"로 찾으면 지금 "
      "학생이 나오는 줄이 나온다. 결과는 {file, line} 목록(최대 30개). 사진·스캔 자료의 줄에는 "
      "page(쪽)가 붙는다. 그 쪽의 글 전체는 read_file로 읽는다.",
      query_schema()));
  // The inner braces hold two plain strings rather than pairs, so they become the array
  // ["student", "all"]. The schema states no default: that "student" applies when `part` is left
  // out is told to the AI in the description alone.
  json part = {{"enum", {"student", "all"}}, {"type", "string"}};
  out.push_back(definition(
      "read_file",
      "반 자료 파일 하나를 읽는다. file은 자료1 같은 번호. part가 \"student\"(기본)면 학생A "
      "부분만 읽는다: 사진·스캔 자료는 학생A의 쪽 전체(교사가 학생A에게 정한 쪽, 없으면 학생A가 "
      "나오는 쪽), 다른 자료는 학생A가 나오는 줄과 그 앞뒤 줄. \"all\"이면 처음부터 읽는다. "
      "결과가 길면 끝에 적힌 from 번호를 같은 part와 함께 넘겨 이어 읽는다. 이름은 가려져 있다.",
      object_schema(
          json{{"file", typed("string")}, {"from", typed("number")}, {"part", std::move(part)}},
          {"file"})));
  // `scene` and `file` stay out of the required list, so a fact can be sent with just its section
  // and detail.
  out.push_back(
      definition("save_fact",
                 "학생A에 대해 확인된 사실 하나를 기록에 저장한다. 자료나 교사의 말에 있는 것만. " +
                     section_hint(keys),
                 object_schema(json{{"section", section_property(keys)},
                                    {"scene", described("string", kSceneHelp)},
                                    {"detail", described("string", kDetailHelp)},
                                    {"file", described("string", kSourceHelp)}},
                               {"section", "detail"})));
  // The description sets the order of work: search the materials, record with save_fact, then
  // write, and turn to ask_teacher when the materials hold nothing. It also spells out the
  // result's member names, so renaming one in the tool's answer means changing this text and the
  // room version too.
  out.push_back(definition(
      "write_draft",
      "생기부 칸(section)에 글을 쓴다. 기록이 적어도 쓴다. 기록이 하나도 없으면 먼저 자료에서 "
      "학생A 부분을 찾아 save_fact로 기록한 뒤 쓰고, 자료에도 없을 때만 쓰지 않고 ask_teacher로 "
      "묻는다. 이전 글은 버전으로 남는다. 결과로 bytes, limit, over, forbidden, "
      "duplicate_sentences를 돌려준다. 문제가 있으면 고쳐서 다시 부른다.",
      object_schema(json{{"section", section_property(keys)}, {"text", typed("string")}},
                    {"section", "text"})));
  out.push_back(ask_teacher_definition());
  return out;
}

// Follows the student list but names the student in the arguments, since a room covers many. The
// lines about 학생07 rely on the numbered aliases, unlike the lettered one in the student texts.
std::vector<json> room_tool_definitions(const std::vector<std::string>& keys) {
  std::vector<json> out;
  out.push_back(definition(
      "search_files",
      "반 자료 전체에서 낱말이 들어간 줄을 찾는다. 이름은 학생07처럼 가려져 있어 \"학생07\"로 "
      "찾으면 그 학생이 나오는 줄이 나온다. 결과는 {file, line} 목록(최대 40개).",
      query_schema()));
  out.push_back(definition("read_file",
                           "반 자료 파일 하나를 읽는다. file은 자료1 같은 번호. 긴 파일은 결과 "
                           "끝에 적힌 from 줄 번호로 이어 읽는다. 이름은 가려져 있다.",
                           paged_read_schema()));
  out.push_back(definition(
      "get_student",
      "학생 한 명의 자세한 정보를 본다: 메모, 끌어낸 기록, 지금 생기부 글, 반 자료에서 그 학생이 "
      "나오는 줄.",
      object_schema(json{{"student", described("string", kStudentNameHelp)}}, {"student"})));
  // The schema of one array element. Each fact carries its own student and section, so one
  // save_facts call can cover several students.
  json fact = object_schema(json{{"student", described("string", kStudentNameHelp)},
                                 {"section", section_property(keys)},
                                 {"scene", described("string", kSceneHelp)},
                                 {"detail", described("string", kDetailHelp)},
                                 {"file", described("string", kSourceHelp)}},
                            {"student", "section", "detail"});
  out.push_back(definition(
      "save_facts",
      "학생별로 확인된 사실을 한꺼번에 기록한다. 자료나 교사의 말에 있는 것만, 그 학생의 것만. " +
          section_hint(keys),
      object_schema(json{{"facts", array_of(std::move(fact))}}, {"facts"})));
  out.push_back(definition(
      "write_draft",
      "학생 한 명의 생기부 칸(section)에 글을 직접 쓴다. 기록이 적어도 쓴다. 이전 글은 버전으로 "
      "남는다. 결과로 bytes, limit, over, forbidden, duplicate_sentences를 돌려준다. 문제가 "
      "있으면 고쳐서 다시 부른다. 여러 학생을 쓸 때는 start_batch_drafts가 낫다.",
      object_schema(json{{"student", typed("string")},
                         {"section", section_property(keys)},
                         {"text", typed("string")}},
                    {"student", "section", "text"})));
  // Only the section is required. The description gives an empty `students` a meaning of its own,
  // students with at least one record and no text yet, so it is not the same as choosing nobody.
  out.push_back(definition(
      "start_batch_drafts",
      "여러 학생의 한 칸(section) 초안 쓰기를 시작한다. 학생마다 그 학생의 기록만으로 따로 쓰고, "
      "같은 반 글과 문장이 겹치지 않게 한다. 진행 카드가 화면에 나오고 이 차례가 끝난 뒤에도 계속 "
      "돈다. students를 비우면 기록이 하나라도 있고 아직 글이 없는 학생 모두(기록이 적은 학생도 "
      "쓴다). 기록이 하나도 없는 학생은 건너뛰고 결과의 need_interview로 알려 준다. overwrite가 "
      "true면 이미 글이 있는 학생도 다시 쓴다.",
      object_schema(json{{"section", section_property(keys)},
                         {"students", array_of(typed("string"))},
                         {"overwrite", typed("boolean")}},
                    {"section"})));
  out.push_back(ask_teacher_definition());
  return out;
}

// Takes no section keys, because neither tool here writes to a record section.
std::vector<json> general_tool_definitions() {
  std::vector<json> out;
  out.push_back(definition(
      "search_files",
      "이 대화가 볼 수 있는 파일 전체에서 낱말이 들어간 줄을 찾는다. 개인정보가 든 파일의 사람 "
      "이름은 학생A처럼 가려져 있다. 결과는 {file, line} 목록(최대 40개).",
      query_schema()));
  out.push_back(definition("read_file",
                           "파일 하나를 읽는다. file은 자료1 같은 번호. 긴 파일은 결과 끝에 적힌 "
                           "from 줄 번호로 이어 읽는다. 개인정보가 든 파일의 사람 이름은 가려져 "
                           "있다.",
                           paged_read_schema()));
  return out;
}

// Offered in student and room conversations from this one definition. The arguments are a list of
// questions, each with its own text and options; `multi` may be left out.
json ask_teacher_definition() {
  json question = object_schema(json{{"text", typed("string")},
                                     {"options", array_of(typed("string"))},
                                     {"multi", typed("boolean")}},
                                {"text", "options"});
  return definition(
      "ask_teacher",
      "교사에게 보기 카드 질문을 띄운다. 부른 뒤에는 짧게 한 문장으로 차례를 마친다.",
      object_schema(json{{"questions", array_of(std::move(question))}}, {"questions"}));
}

// Added for each target kind. The order must match the name list in enabled_tool_names: file_info,
// edit_sheet, edit_doc, make_file.
std::vector<json> file_tool_definitions() {
  std::vector<json> out;
  out.push_back(definition(
      "file_info",
      "파일의 짜임새를 본다(고치기 전에 먼저 부른다). 엑셀·CSV는 시트, 머리 줄, 열(A·B…)마다 "
      "제목과 종류, 앞 몇 줄의 예시(이름은 가려져 있음)를, 워드는 문단 수와 앞 문단을 돌려준다. "
      "고칠 수 없는 파일이면 editable=false와 까닭.",
      object_schema(json{{"file", described("string", "자료1 같은 번호")},
                         {"sheet", described("string", "시트 이름(엑셀, 없으면 첫 시트)")},
                         {"header_row", described("number", "머리 줄 번호(없으면 앱이 찾음)")}},
                    {"file"})));
  // The schema says no more than that `actions` is an array of objects, so this description is the
  // one place here where the AI learns the shape of each action. A new action or a renamed member
  // has to be written into the text, or the AI won't know of it.
  out.push_back(definition(
      "edit_sheet",
      "엑셀·CSV 파일을 고친다. 앱이 이 PC에서 실제 이름으로 고치고, 같은 폴더에 고친 파일로 따로 "
      "남긴다(원래 파일은 그대로). actions는 차례대로: {do:\"fill_record\", column, section, "
      "name_column, number_column?} = 학생마다 저장된 학교생활기록부 글을 그대로 넣는다(column이 "
      "없는 제목이면 새 열을 만든다; 글을 직접 쓰지 않는다), {do:\"set\", cell:\"B3\", value}, "
      "{do:\"add_column\", header}, {do:\"sort\", column, desc?}, {do:\"mark_blanks\", column, "
      "text?}, {do:\"byte_count\", column, header?}. column은 A 같은 열 글자나 머리 줄의 제목. "
      "결과로 고친 파일 번호, 채운 수, 맞는 학생을 못 찾은 줄, 글이 없는 학생을 돌려준다.",
      object_schema(json{{"file", typed("string")},
                         {"sheet", typed("string")},
                         {"header_row", typed("number")},
                         {"label", described("string", "고친 파일의 짧은 이름(예: 번호순 정렬)")},
                         {"actions", array_of(typed("object"))}},
                    {"file", "actions"})));
  // The same arrangement as edit_sheet: the actions are described in prose, not in the schema.
  // `label` is optional in both tools.
  out.push_back(definition(
      "edit_doc",
      "워드(docx) 파일을 고친다(고친 파일로 따로 남김). actions: {do:\"replace\", find, with}, "
      "{do:\"insert_after\", find, text}, {do:\"append\", text}, {do:\"append_record\", student, "
      "section} = 그 학생의 저장된 학교생활기록부 글을 끝에 그대로 붙인다. 한글(hwp·hwpx)·PDF는 "
      "고칠 수 없다.",
      object_schema(json{{"file", typed("string")},
                         {"label", typed("string")},
                         {"actions", array_of(typed("object"))}},
                    {"file", "actions"})));
  // The enum holds the format to three values, and the description explains how `content` is read
  // for docx and xlsx; a new format needs both.
  out.push_back(definition(
      "make_file",
      "이 대화 폴더에 새 파일을 만든다. format은 docx(문단, \"# 제목\"은 굵게)·xlsx(마크다운 표나 "
      "탭으로 나눈 줄)·txt. 교사가 파일로 만들어 달라고 할 때만 쓴다.",
      object_schema(json{{"name", described("string", "확장자 없는 파일 이름")},
                         {"format", json{{"enum", {"docx", "xlsx", "txt"}}, {"type", "string"}}},
                         {"content", typed("string")}},
                    {"name", "format", "content"})));
  return out;
}

// Present for the app's permission check and not for the AI's use, which is why the description
// tells it not to call the tool. `tool_use_id` may be absent.
json permit_definition() {
  return definition("permit", "앱 안에서만 쓰는 권한 확인입니다. 부르지 않습니다.",
                    object_schema(json{{"tool_name", typed("string")},
                                       {"input", typed("object")},
                                       {"tool_use_id", typed("string")}},
                                  {"tool_name", "input"}));
}

// A room without the web flag gets 7 + 4 = 11 definitions; a student conversation with it gets 5 +
// 4 + 1 = 10. The class kind changes the section keys but never which tools are listed, which is
// why enabled_tool_names needs no such argument.
std::vector<json> agent_tool_definitions(ToolTargetKind kind, bool subject_class, bool claude_web) {
  const std::vector<std::string>& keys = subject_class ? kSubjectKeys : kHomeroomKeys;
  std::vector<json> out;
  switch (kind) {
    case ToolTargetKind::kStudent:
      out = student_tool_definitions(keys);
      break;
    case ToolTargetKind::kRoom:
      out = room_tool_definitions(keys);
      break;
    case ToolTargetKind::kGeneral:
      out = general_tool_definitions();
      break;
  }
  // The temporary vector lives until the loop ends, so its elements can be moved out rather than
  // copied.
  for (json& file_tool : file_tool_definitions()) out.push_back(std::move(file_tool));
  if (claude_web) out.push_back(permit_definition());
  return out;
}

// Only whether a subject class is present counts here, not its value.
std::vector<json> agent_tool_definitions(const ToolContext& context) {
  return agent_tool_definitions(target_kind(context.target), context.subject_class.has_value(),
                                context.claude_web);
}

std::vector<std::string> enabled_tool_names(ToolTargetKind kind, bool claude_web) {
  // A copy is taken on purpose: the source is a shared static list, and appending to it directly
  // would make it grow with each call.
  std::vector<std::string> names = own_tool_names(kind);
  for (const char* name : {"file_info", "edit_sheet", "edit_doc", "make_file"}) {
    names.emplace_back(name);
  }
  if (claude_web) names.emplace_back("permit");
  return names;
}

std::vector<std::string> enabled_tool_names(const ToolContext& context) {
  return enabled_tool_names(target_kind(context.target), context.claude_web);
}

}  // namespace mireudam::chat::tools
