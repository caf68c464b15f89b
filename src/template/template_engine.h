// Our own renderer for prompt templates in Jinja syntax: the forms listed in
// ai/template_syntax.h, rendered the way Jinja renders them with strict undefined values and no
// escaping. Printing, iterating or testing for truth a name or attribute the context lacks is an
// error; `is defined` / `is undefined` accept it. Values print as Python prints them (none as
// "None", true as "True", lists and maps in Python's brackets), and a value's text is never read
// as template source. Every call parses its source anew; nothing is cached. Pure; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::ai {

// A template that cannot be parsed or rendered: what went wrong and on which line.
struct TemplateError {
  std::string message;  // e.g. "'dict object' has no attribute 'nickname'"
  std::size_t line = 0;

  // "<message> (line <n>)".
  std::string text() const;
};

// Renders `source` over `context`, an object whose keys are the names the template may use (a
// context that is not an object has no names).
Result<std::string, TemplateError> render_template_text(std::string_view source,
                                                        const nlohmann::ordered_json& context);

}  // namespace mireudam::ai
