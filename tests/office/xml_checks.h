// Checks the office tests share: that a text's tokens tile it, and that a part the program wrote
// is well-formed XML for an independent parser (pugixml, without any DTD processing).
#pragma once

#include <string>
#include <string_view>

namespace mireudam::testing {

// Empty when the tokens of `xml` tile it; otherwise what is wrong (also when it has no tokens).
std::string tiling_fault(std::string_view xml);
// Empty when `xml` parses as a well-formed document; otherwise the parser's description.
std::string well_formed_fault(std::string_view xml);

}  // namespace mireudam::testing
