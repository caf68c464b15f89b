// The conversation list's view of a conversation: its display title and its list item
// (`ConversationSummary`). List item keys, in this order and always written: `id`, `target`
// (the derived target), `title` (possibly empty), `pinned`, `createdAt`, `updatedAt`, `count`
// (messages), `sections` (section keys of the thread's drafts in order of first appearance) and
// `has` (sorted, of "draft", "file", "memo", "question"). Characters are Unicode scalar values.
// Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "storage/records/chat_record.h"

namespace mireudam::storage {

inline constexpr std::size_t kClippedTitleChars = 24;

// The text with every run of Unicode white space made one space and both ends trimmed.
std::string collapse_white_space(std::string_view text);

// A title made from a message text: the trimmed text when it has at most 24 characters; else its
// first 24, cut back at their last space when more than 11 characters stand before it, trimmed
// at the end and followed by "…".
std::string clip_title(std::string_view text);

// The stored title trimmed when it is not blank; else clip_title of the first "me" message whose
// text is not blank (white space collapsed); else the empty text.
std::string conversation_title(const Conversation& record);

// The list item of a stored conversation.
nlohmann::ordered_json conversation_contents(const Conversation& record);

}  // namespace mireudam::storage
