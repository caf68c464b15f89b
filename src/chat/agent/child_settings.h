// Two settings of the command-line tool that an agent run starts as its child: the proxy
// exceptions that keep its requests to the run's tool server on 127.0.0.1 away from any proxy,
// and the JSON string literal in which the Codex command line takes a text setting.
// Thread rule: pure but for reading the process environment; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"

namespace mireudam::chat {

// The proxy exception list of the child: the entries of "NO_PROXY" (or of "no_proxy" when that
// one is unset or not valid UTF-8), split at ",", trimmed, empty ones dropped, then "127.0.0.1"
// and "localhost" each appended unless an entry equals it exactly; joined with ",".
std::string add_local_no_proxy(const platform::VariableLookup& variable);
std::string add_local_no_proxy();

// The variables the child gets: the list under both "NO_PROXY" and "no_proxy", since the tools'
// run times on Linux read the lower-case name first.
std::vector<std::pair<std::string, std::string>> local_no_proxy_environment();

// `text` as a JSON string literal with its double quotes: quote, backslash, tab, line feed and
// carriage return as two-character escapes; other characters below U+0020, U+007F and U+0080 to
// U+009F as "\u" and four upper-case hexadecimal digits (the Codex argument check refuses those
// on a command line); everything else as itself in UTF-8. Invalid UTF-8 becomes U+FFFD.
std::string quote_json_string(std::string_view text);

// The UTF-16 code units of `text` (a character above U+FFFF counts two).
std::size_t utf16_units(std::string_view text);

}  // namespace mireudam::chat
