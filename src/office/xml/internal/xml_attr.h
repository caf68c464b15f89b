// Reading, setting and removing one attribute in the text of a tag, byte for byte elsewhere.
// Names are compared exactly, prefix included ("r:id" is not "id"). Pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mireudam::office {

// The unescaped value of `name` in a tag's attribute text, or none: absent, unterminated, or an
// unquoted value met before it (which ends the search).
std::optional<std::string> xml_attr(std::string_view attrs, std::string_view name);
// The values of `names` as xml_attr finds them, still escaped, in one pass over `attrs`: each
// entry of `values` (as many as `names`, all none on entry) is set at its name's first occurrence.
void raw_xml_attrs(std::string_view attrs, std::span<const std::string_view> names,
                   std::span<std::optional<std::string_view>> values);
// `tag` (without its closing ">" or "/>") with the first `name` attribute's value replaced by the
// escaped `value`, or with ` name="value"` appended when there is none.
std::string set_xml_attr(std::string_view tag, std::string_view name, std::string_view value);
// `tag` without every `name` attribute, each with the one white-space character before it.
std::string remove_xml_attr(std::string_view tag, std::string_view name);

}  // namespace mireudam::office
