// The two enumerations of an AI prompt template file: what the template does (`kind`) and the form
// of the answer it asks for (`format`). Read as their exact text, or as an object whose one key is
// the text and whose value is null; any other text is a data error of the file. Constant data.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "util/json_read.h"

namespace mireudam::storage {

enum class TemplateKind { kPolish, kDraft, kSummarize };
enum class TemplateFormat { kText, kJson };

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::TemplateKind> {
  static constexpr std::array<std::pair<storage::TemplateKind, std::string_view>, 3> kNames{
      {{storage::TemplateKind::kPolish, "polish"},
       {storage::TemplateKind::kDraft, "draft"},
       {storage::TemplateKind::kSummarize, "summarize"}}};
};

template <>
struct EnumNames<storage::TemplateFormat> {
  static constexpr std::array<std::pair<storage::TemplateFormat, std::string_view>, 2> kNames{
      {{storage::TemplateFormat::kText, "text"}, {storage::TemplateFormat::kJson, "json"}}};
};

}  // namespace mireudam::json
