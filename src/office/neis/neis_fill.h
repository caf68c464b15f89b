// Filling record texts into a copy of a NEIS workbook: only the text cells of the filled rows
// change, edited in place by byte ranges of the sheet XML, and every other entry of the package
// keeps its compressed bytes. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "office/neis/neis_kind.h"
#include "util/result.h"

namespace mireudam::office {

// A cell holds at most this many characters (UTF-16 units), as every spreadsheet program reads.
inline constexpr std::size_t kMaxCellLength = 32'767;
inline constexpr const char* kCellTooLongSentence =
    "엑셀 칸 하나에 넣을 수 있는 글자 수(32,767자)보다 긴 글이 있어서 채우지 않았어요.";

struct NeisCell {
  std::uint32_t row = 0;
  std::string text;
};

struct NeisFillOutput {
  std::string bytes;
  std::size_t filled = 0;   // distinct rows that received a text
  std::size_t skipped = 0;  // cells of the request minus filled
};

// The filled workbook, or the sentence of the reader, "파일 내용이 바뀌었어요. 다시 골라 주세요.",
// "엑셀 파일이 깨졌어요.", "엑셀 파일 안의 글을 읽지 못했어요.", "이 엑셀 파일은 특이한 형식이라
// 고칠 수 없어요. 엑셀에서 다시 저장한 뒤 넣어 주세요.", "양식에 없는 줄이 있어요. 다시 골라
// 주세요.", kCellTooLongSentence or the ZIP writer's text.
Result<NeisFillOutput> fill_neis_workbook(std::string_view source, NeisKind kind,
                                          const std::vector<NeisCell>& cells);
// The sheet XML with each row of `texts` given an inline-string cell in `column`.
Result<std::string> fill_sheet_xml(std::string_view xml, std::uint32_t column,
                                   const std::map<std::uint32_t, std::string>& texts);
// `<c r="E12" s="3" t="inlineStr"><is><t xml:space="preserve">…</t></is></c>`.
std::string inline_text_cell(std::uint32_t row, std::uint32_t column,
                             const std::optional<std::string>& style, std::string_view text);
// The package with the entry named `part_name` (ASCII case folded) holding `content`, deflated at
// level 6 under its stored name and date; every other entry copied raw. "엑셀 파일이 깨졌어요." or
// the ZIP writer's text.
Result<std::string> replace_package_part(std::string_view source, std::string_view part_name,
                                         std::string_view content);

}  // namespace mireudam::office
