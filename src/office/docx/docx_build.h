// A new minimal Word document from plain text: a line whose first non-blank character is "#" is
// a bold 14-point heading, every other line one unformatted paragraph, on an A4 page. Three
// entries in a fixed order, deflated, dated 1980-01-01. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::office {

// The package bytes, or the archive library's text.
Result<std::string> build_simple_docx(std::string_view text);

}  // namespace mireudam::office
