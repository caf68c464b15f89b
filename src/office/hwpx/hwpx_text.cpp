#include "office/hwpx/hwpx_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "office/internal/number_text.h"
#include "office/package/internal/zip_package.h"
#include "office/xml/internal/xml_text.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

// The section number of "Contents/section<u32>.xml" (an optional "+"), or none.
std::optional<std::uint32_t> section_number(std::string_view name) {
  constexpr std::string_view kPrefix = "Contents/section";
  constexpr std::string_view kSuffix = ".xml";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  return parse_u32(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()),
                   true);
}

std::string section_text(std::string text) {
  std::string lines;
  std::size_t at = 0;
  for (std::size_t found = text.find("</hp:p>"); found != std::string::npos;
       found = text.find("</hp:p>", at)) {
    lines.append(text, at, found - at).append("\n");
    at = found + 7;
  }
  lines.append(text, at, std::string::npos);
  static const RE2 kTag("<[^>]+>");
  RE2::GlobalReplace(&lines, kTag, "");
  return unescape_xml(lines);
}

}  // namespace

void sort_hwpx_sections(std::vector<std::pair<std::uint32_t, std::string>>& sections) {
  std::stable_sort(sections.begin(), sections.end());
}

Result<std::string> read_hwpx_text(std::string_view bytes) {
  auto parts = read_package(bytes);
  if (!parts) return fail(std::move(parts).error().text);
  std::vector<std::pair<std::uint32_t, std::string>> sections;
  for (const PackagePart& part : *parts) {
    if (auto number = section_number(part.name)) sections.emplace_back(*number, part.name);
  }
  if (sections.empty()) return fail("한글 문서 내용을 찾지 못했어요.");
  sort_hwpx_sections(sections);
  std::string text;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto part = std::find_if(parts->begin(), parts->end(), [&](const PackagePart& p) {
      return p.name == sections[i].second;
    });
    if (!text::is_valid_utf8(part->bytes)) {
      return fail(inconsistent_archive_text());
    }
    if (i > 0) text += '\n';
    text += section_text(part->bytes);
  }
  return text;
}

}  // namespace mireudam::office
