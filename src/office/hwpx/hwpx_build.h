// A new minimal HWPX document (the OWPML package of the HWP word processor) from a title and
// paragraphs: one section, one paragraph style, a plain and a bold title character style, A4
// portrait pages. Eight entries in a fixed order, "mimetype" first and stored, every entry dated
// 1980-01-01. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace mireudam::office {

// The package bytes, or the archive library's text.
Result<std::string> build_simple_hwpx(const std::string& title,
                                      const std::vector<std::string>& paragraphs);

}  // namespace mireudam::office
