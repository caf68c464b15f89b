/*
 * Finds lines in the turn's materials and reads materials out in pages. Both tools take their text
 * from tool_material_text, shorten what they answer to fixed character limits and leave a step
 * line for the teacher. The kind of conversation sets the limits, and in a student conversation
 * read_file first narrows a personal material to that student's part. The no-mask flag is touched
 * only on the way to a successful answer, so an error or an empty search leaves it as it was.
 */
#include "chat/tools/read_tools.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "chat/tools/student_part.h"
#include "chat/tools/text_page.h"
#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "deid/arg_text.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {

const std::string_view kNoSuchFile =
    "그런 파일이 없습니다. [반 자료 목록]의 자료1 같은 번호를 쓰세요.";

namespace {

using nlohmann::json;

constexpr std::size_t kStudentHits = 30;
constexpr std::size_t kOtherHits = 40;
constexpr std::size_t kHitChars = 200;
// read_text_page works to the budget and the finished answer is then cut at the larger limit,
// which leaves a margin of 500. The student pair below works the same way.
constexpr std::size_t kPageBudget = 9000;
constexpr std::size_t kPageCut = 9500;
constexpr std::size_t kStudentPageBudget = 7500;
constexpr std::size_t kStudentPageCut = 8000;
// The message in read_file for a material without this student spells the alias out again, so the
// two must change together.
constexpr std::string_view kStudentAlias = "학생A";

// A mark that was not set counts as personal: only an explicit false opens the material.
bool not_personal(const storage::Material& material) {
  return material.personal.has_value() && !*material.personal;
}

std::string trailing_line_feeds_removed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

ToolAnswer search_files(ToolContext& context, const json& arguments) {
  const json* query_value = tool_arg_value(arguments, "query");
  // The argument is matched as the AI wrote it, because the texts searched are the masked ones the
  // AI sees. The tool_arg_text form further down serves the step line alone.
  const std::string query(text::trim_white_space(deid::arg_as_text(query_value)));
  if (query.empty()) return ToolAnswer::error("query가 비었습니다.");
  const std::size_t limit =
      target_kind(context.target) == ToolTargetKind::kStudent ? kStudentHits : kOtherHits;
  json hits = json::array();
  bool all_open = true;
  // The limit is tested here as well as in the inner loop, so no further material is opened once
  // the list is full.
  for (std::size_t i = 0; i < context.materials.size() && hits.size() < limit; ++i) {
    auto text = tool_material_text(context, i);
    if (!text) continue;
    // Starts empty for each material, so a page number cannot carry over from the one before; hits
    // ahead of the first page head get no "page".
    std::optional<std::uint32_t> page;
    for (const std::string_view line : split_text_lines(text->text)) {
      // Read before the match, so a hit in the page head itself reports its own page.
      if (const auto head = page_head_of(line)) page = head->number;
      if (line.find(query) == std::string_view::npos) continue;
      json hit = {{"file", context.materials[i].labelled.label},
                  {"line", std::string(text::truncate_chars(text::trim_white_space(line),
                                                            kHitChars))}};
      if (page) hit["page"] = *page;
      hits.push_back(std::move(hit));
      // One hit from a personal material turns this false for the whole answer, however many open
      // ones stand beside it.
      all_open = all_open && not_personal(context.materials[i].labelled.material);
      if (hits.size() >= limit) break;
    }
  }
  const std::string shown(text::trim_white_space(tool_arg_text(context, query_value)));
  context.steps.push_back("자료 찾기 「" + shown + "」 · " + std::to_string(hits.size()) + "줄");
  if (hits.empty()) return ToolAnswer::plain("찾은 줄이 없습니다.");
  context.no_mask = all_open;
  return ToolAnswer::of_json(std::move(hits));
}

ToolAnswer read_file(ToolContext& context, const json& arguments) {
  const auto index = find_material_by_label(context.materials, tool_arg_value(arguments, "file"));
  if (!index) return ToolAnswer::error(std::string(kNoSuchFile));
  auto text = tool_material_text(context, *index);
  if (!text) return ToolAnswer::error(text.error());
  const storage::Material& material = context.materials[*index].labelled.material;
  const bool open = not_personal(material);
  // line_number_arg can exceed size_t where that is 32 bits wide; the clamp keeps a huge number
  // past the end instead of wrapping to an early line.
  const std::size_t from = static_cast<std::size_t>(
      std::min<std::uint64_t>(line_number_arg(tool_arg_value(arguments, "from")),
                              std::numeric_limits<std::size_t>::max()));

  const auto* student = std::get_if<StudentToolTarget>(&context.target);
  if (student == nullptr) {
    const std::string page = read_text_page(text->text, from, kPageBudget);
    context.steps.push_back("읽음: " + material.name +
                            (from > 0 ? " (" + std::to_string(from) + "줄부터)" : "") + " · " +
                            (open ? "가리지 않음" : "이름 가림"));
    context.no_mask = open;
    return ToolAnswer::plain(std::string(text::truncate_chars(page, kPageCut)));
  }

  const json* part_value = tool_arg_value(arguments, "part");
  // A material marked as not personal is read whole without asking for it; otherwise "part" must
  // be exactly the string "all".
  const bool whole = open || (part_value != nullptr && part_value->is_string() &&
                              part_value->get_ref<const std::string&>() == "all");
  std::string page;
  if (whole) {
    page = read_text_page(text->text, from, kStudentPageBudget);
  } else {
    // The session reserves this alias for the conversation's own student.
    const std::string part =
        student_part(text->text, material.batch, student->student.meta.id, kStudentAlias);
    if (text::is_blank(part)) {
      page = "(이 파일에는 학생A가 나오지 않습니다.)";
    } else {
      // Here `from` counts lines of the student's part, not of the file.
      page = read_text_page(part, from, kStudentPageBudget);
      // The part itself is not blank, so a blank page means that `from` lies past its end; the AI
      // is told to stop instead of getting an empty answer.
      page = text::is_blank(page) ? "(이 학생 부분은 여기까지입니다.)"
                                  : trailing_line_feeds_removed(std::move(page));
    }
  }
  if (open) {
    context.steps.push_back("읽음: " + material.name + " · 가리지 않음");
    context.no_mask = true;
  } else {
    context.steps.push_back("읽음: " + material.name + (whole ? "" : " (이 학생 부분)") +
                            " · 이름 등 " + std::to_string(text->masked) + "곳 가림");
  }
  return ToolAnswer::plain(std::string(text::truncate_chars(page, kStudentPageCut)));
}

}  // namespace mireudam::chat::tools
