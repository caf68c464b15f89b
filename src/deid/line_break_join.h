// Names broken over a line break: a scanned or converted document may split "홍길동" into "홍길"
// at the end of one line and "동" at the start of the next. Given the spans where name terms were
// found in a normalised text (the matcher works on the folded copy, which has no white space, so a
// span can enclose a line break), this rewrites each span that holds a line break so the name stands
// whole. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mireudam::deid {

// `spans` are byte ranges [start, end) of `normalized`, on character boundaries, ascending and not
// overlapping. Inside a span that holds a CR or LF, every run of white space holding a line break
// is dropped (a run without one is kept, a run at the span's end is dropped); spans without a line
// break and the text between spans are copied unchanged.
std::string join_names_across_line_breaks(
    std::string_view normalized, const std::vector<std::pair<std::size_t, std::size_t>>& spans);

}  // namespace mireudam::deid
