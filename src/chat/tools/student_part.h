// Page heads of a material text ("[3쪽]", "[3쪽 · caption]") and the part of a masked material
// that concerns the conversation's student: the pages the teacher assigned to the student whole,
// and elsewhere the lines that name the student with their neighbours. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/records/scan_fields.h"

namespace mireudam::chat::tools {

// A page head line (matched on its trimmed text).
struct PageHead {
  std::optional<std::uint32_t> number;  // none when the digits do not fit 32 bits
  std::optional<std::string> caption;
};

// The head the line is, or none.
std::optional<PageHead> page_head_of(std::string_view line);

// The student's part of the masked `text`, where the conversation's student is `alias`: the
// segments at page heads owned by the batch page of the head's number (the student's id, another
// id, none) or else by the caption; the lines taken each once, in text order, joined by line
// feeds. Empty when nothing is taken.
std::string student_part(std::string_view text, const std::optional<storage::ScanBatch>& batch,
                         std::string_view student_id, std::string_view alias);

}  // namespace mireudam::chat::tools
