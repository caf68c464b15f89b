/*
 * Turns the tool call's JSON arguments into question cards on the context and answers with a fixed
 * sentence. Blank elements are skipped and not reported as errors, and a missing or non-array list
 * leaves an empty set of cards.
 */
#include "chat/tools/ask_teacher.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "chat/tools/tool_args.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {

const std::string_view kCardsShown = "화면에 띄웠습니다. 짧게 한 문장으로 차례를 마치세요.";

namespace {

constexpr std::size_t kMaxCards = 3;
constexpr std::size_t kMaxOptions = 6;
constexpr std::string_view kNotSure = "잘 모르겠어요";

std::string restored_trimmed(ToolContext& context, const nlohmann::json* value) {
  return std::string(text::trim_white_space(tool_arg_text(context, value)));
}

std::vector<std::string> card_options(ToolContext& context, const nlohmann::json* value) {
  std::vector<std::string> options;
  if (value == nullptr || !value->is_array()) return options;
  for (const nlohmann::json& element : *value) {
    if (options.size() == kMaxOptions) break;
    std::string option = restored_trimmed(context, &element);
    // Skipped options do not use up a place: eight entries with two blank ones still give six.
    if (option.empty() || option == kNotSure) continue;
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace

ToolAnswer ask_teacher(ToolContext& context, const nlohmann::json& arguments) {
  std::vector<storage::ChatQuestion> cards;
  const nlohmann::json* questions = tool_arg_value(arguments, "questions");
  if (questions != nullptr && questions->is_array()) {
    // The cap applies before blank questions are skipped, so with four questions and a blank
    // second one the first and third become cards and the fourth is never read.
    const std::size_t count = std::min(questions->size(), kMaxCards);
    for (std::size_t i = 0; i < count; ++i) {
      const nlohmann::json& element = (*questions)[i];
      std::string text = restored_trimmed(context, tool_arg_value(element, "text"));
      if (text.empty()) continue;
      storage::ChatQuestion card;
      card.text = std::move(text);
      card.options = card_options(context, tool_arg_value(element, "options"));
      card.multi = truth_arg(tool_arg_value(element, "multi"));
      cards.push_back(std::move(card));
    }
  }
  // Counted before the move on the next line, after which the vector's size can no longer be
  // relied on.
  context.steps.push_back("질문 카드 " + std::to_string(cards.size()) + "개");
  context.questions = std::move(cards);
  return ToolAnswer::plain(std::string(kCardsShown));
}

}  // namespace mireudam::chat::tools
