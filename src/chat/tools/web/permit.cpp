/*
 * Decides whether a web search or page read may go ahead. permit turns every call away while the
 * web is off, then hands the input to fetch or search by exact tool name. These check the texts
 * first and only then write to the turn's steps and sources, so a blocked page never becomes a
 * source. An allowed call gets its own input back in the answer.
 */
#include "chat/tools/web/permit.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "chat/tools/tool_args.h"
#include "chat/tools/web/web_checks.h"
#include "chat/tools/web/web_links.h"

namespace mireudam::chat::tools {

const std::string_view kWebOffDenial = "이 대화에서는 웹을 쓸 수 없습니다.";
const std::string_view kWebAddressDenial = "웹 주소만 읽을 수 있습니다.";
const std::string_view kToolNotAllowedDenial = "앱이 허락하지 않은 도구입니다.";

namespace {

ToolAnswer deny(std::string_view message) { return ToolAnswer::of_json(permit_deny_json(message)); }

ToolAnswer allow(nlohmann::json input) {
  return ToolAnswer::of_json({{"behavior", "allow"}, {"updatedInput", std::move(input)}});
}

// The member as text: a string itself, anything else nothing.
std::string text_member(const nlohmann::json& input, std::string_view name) {
  const nlohmann::json* value = tool_arg_value(input, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool is_web_address(const nlohmann::json& input) {
  const nlohmann::json* url = tool_arg_value(input, "url");
  if (url == nullptr || !url->is_string()) return false;
  const std::string_view text = url->get_ref<const std::string&>();
  return text.starts_with("https://") || text.starts_with("http://");
}

ToolAnswer fetch(ToolContext& context, nlohmann::json input) {
  if (!is_web_address(input)) return deny(kWebAddressDenial);
  const std::string url = text_member(input, "url");
  auto checked = check_web_text(context, url);
  // The prompt is checked only when the address passed, so `checked` holds the first failure.
  if (checked) checked = check_web_text(context, text_member(input, "prompt"));
  if (!checked) {
    // The step leaves out the address, since that may be what holds the name.
    context.steps.emplace_back("페이지 읽기 막음: 학생 이름이 들어 있음");
    return deny(checked.error());
  }
  std::string host = url_host(url);
  context.steps.push_back("페이지 읽음: " + host);
  // A page already listed gets another step but no second source.
  if (!source_listed(context.sources, url)) {
    context.sources.push_back({std::move(host), url, std::nullopt});
  }
  return allow(std::move(input));
}

ToolAnswer search(ToolContext& context, nlohmann::json input) {
  const std::string query = text_member(input, "query");
  auto checked = check_web_text(context, query);
  if (!checked) {
    context.steps.emplace_back("웹 검색 막음: 학생 이름이 들어 있음");
    return deny(checked.error());
  }
  context.steps.push_back("웹 검색: " + query);
  return allow(std::move(input));
}

}  // namespace

ToolAnswer permit(ToolContext& context, const nlohmann::json& arguments) {
  if (!context.web) return deny(kWebOffDenial);
  const nlohmann::json* given = tool_arg_value(arguments, "input");
  // Copied because `arguments` is const, while fetch and search move the input into the allowing
  // answer.
  nlohmann::json input =
      given == nullptr || given->is_null() ? nlohmann::json::object() : *given;
  const std::string tool_name = text_member(arguments, "tool_name");
  if (tool_name == "WebFetch") return fetch(context, std::move(input));
  if (tool_name == "WebSearch") return search(context, std::move(input));
  // A tool name that is missing or not a string also ends here.
  return deny(kToolNotAllowedDenial);
}

}  // namespace mireudam::chat::tools
