// The enumerations of an AI prompt template file: what the template does (`kind`), the form of the
// answer it asks for (`format`) and the step of the drafting pipeline it serves (`stage`; the same
// stage names travel with pending requests and usage-log lines). Read as their exact text, or as an
// object whose one key is the text and whose value is null; any other text is a data error of the
// file. Constant data.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/json_read.h"

namespace mireudam::storage {

enum class TemplateKind { kPolish, kDraft, kSummarize };
enum class TemplateFormat { kText, kJson };
enum class AiStage { kDraft, kPolish, kCritique, kRevise, kShorten, kSummarize };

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

template <>
struct EnumNames<storage::AiStage> {
  static constexpr std::array<std::pair<storage::AiStage, std::string_view>, 6> kNames{
      {{storage::AiStage::kDraft, "draft"},
       {storage::AiStage::kPolish, "polish"},
       {storage::AiStage::kCritique, "critique"},
       {storage::AiStage::kRevise, "revise"},
       {storage::AiStage::kShorten, "shorten"},
       {storage::AiStage::kSummarize, "summarize"}}};
};

}  // namespace mireudam::json
