// Web pages as the agent's answer lists them: the result items of a web search the AI tool
// reported, the links the AI wrote in its answer, and the host of a link for short displays.
// Pure functions; any thread (the link patterns are compiled once and shared).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/chat_message_parts.h"

namespace mireudam::chat::tools {

// One source for each element of `items` (a JSON array; anything else gives none) that is an
// object whose `url` is a string, in order: the title trimmed (empty when not a string), the url
// unchanged, the snippet from the first of `snippet`, `text`, `content`, `description` that is a
// string, made one line (none when that text is blank).
std::vector<storage::WebSource> collect_web_results(const nlohmann::json& items);

// The links of `text`: every markdown link [title](http…) with its title, then every bare link
// not listed yet, titled with its host. Trailing "." and "," leave the links.
std::vector<storage::WebSource> links_from_text(std::string_view text);

// The host of a link (with its port, without a user part): after the first "://" (or from the
// start), up to the first "/", "?" or "#", after the last "@". Never lower-cased.
std::string url_host(std::string_view url);

}  // namespace mireudam::chat::tools
