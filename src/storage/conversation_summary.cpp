/*
 * Builds the conversation list item from a stored record, reading it without changing it.
 * conversation_contents drives the work: thread_contents walks the messages once for draft
 * sections and kinds of content, while conversation_title picks the title. Without a usable stored
 * title, the first non-blank message goes through collapse_white_space and then clip_title, so
 * clipping sees single spaces only.
 */
#include "storage/conversation_summary.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "storage/chat_target.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

// The linear search keeps the keys in order of first appearance, which a set would lose. A missing
// key is skipped.
void add_section(std::vector<std::string>& sections, const std::optional<std::string>& key) {
  if (!key || std::find(sections.begin(), sections.end(), *key) != sections.end()) return;
  sections.push_back(*key);
}

struct ThreadContents {
  std::vector<std::string> sections;
  std::set<std::string> has;  // sorted by bytes
};

template <class T>
bool has_entries(const std::optional<std::vector<T>>& list) {
  return list && !list->empty();
}

ThreadContents thread_contents(const std::vector<ChatMessage>& messages) {
  ThreadContents out;
  for (const ChatMessage& message : messages) {
    switch (message.role) {
      case ChatRole::kDraft:
        out.has.insert("draft");
        add_section(out.sections, message.section_key);
        break;
      case ChatRole::kWrote:
        // Counts as a draft even when `items` is missing or empty; only the section keys depend on
        // the items.
        out.has.insert("draft");
        for (const ChatWroteItem& item : message.items.value_or(std::vector<ChatWroteItem>{})) {
          add_section(out.sections, item.section_key);
        }
        break;
      case ChatRole::kMe:
        if (has_entries(message.files)) out.has.insert("file");
        break;
      case ChatRole::kNote:
        // A note with `retry` set adds no "memo".
        if (!message.retry) out.has.insert("memo");
        break;
      case ChatRole::kAi:
        if (has_entries(message.questions)) out.has.insert("question");
        break;
      case ChatRole::kJob:
        break;
    }
  }
  return out;
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (text::is_unicode_white_space(c.value)) {
      // White space only marks a gap; the space is written when a further character follows.
      // Leading white space finds `out` empty and trailing white space is never followed, so "  a
      // \n b " becomes "a b" with no trimming step.
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

std::string clip_title(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  // Exactly 24 characters still fit and get no "…".
  if (text::count_chars(trimmed) <= kClippedTitleChars) return std::string(trimmed);
  std::string_view head = text::truncate_chars(trimmed, kClippedTitleChars);
  // The last space and how many characters stand before it.
  std::size_t cut = std::string_view::npos;
  std::size_t chars_before = 0;
  std::size_t index = 0;
  for (std::size_t pos = 0; pos < head.size(); ++index) {
    const text::Utf8Char c = text::decode_utf8_at(head, pos);
    if (c.value == U' ') {
      cut = pos;
      chars_before = index;
    }
    pos += c.length;
  }
  // The loop overwrites `cut` at each space, so it holds the last one. With that space at index 15
  // the title is 15 characters plus "…"; at index 8 the cut would leave too little, so all 24
  // stay. Only U+0020 counts as a place to cut.
  if (cut != std::string_view::npos && chars_before > 11) head = head.substr(0, cut);
  // The cut drops one space; white space standing before it would otherwise be left in front of
  // the "…".
  std::string out(text::trim_white_space(head));
  out += "…";
  return out;
}

std::string conversation_title(const Conversation& record) {
  if (record.title) {
    const std::string_view trimmed = text::trim_white_space(*record.title);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  for (const ChatMessage& message : record.messages) {
    if (message.role != ChatRole::kMe) continue;
    const std::string joined = collapse_white_space(message.text.value_or(""));
    if (!joined.empty()) return clip_title(joined);
  }
  return {};
}

ordered_json conversation_contents(const Conversation& record) {
  ThreadContents contents = thread_contents(record.messages);
  // The ordered object keeps insertion order, so the order of these assignments is the key order
  // of the list item.
  ordered_json out = ordered_json::object();
  out["id"] = record.meta.id;
  out["target"] = chat_target_json(target_of_conversation(record));
  out["title"] = conversation_title(record);
  out["pinned"] = record.pinned;
  out["createdAt"] = record.meta.created_at;
  out["updatedAt"] = record.meta.updated_at;
  // Caps the count at the largest 32-bit value, since a plain cast would wrap round to a small
  // number.
  out["count"] = static_cast<std::uint32_t>(
      std::min<std::size_t>(record.messages.size(), std::numeric_limits<std::uint32_t>::max()));
  out["sections"] = contents.sections;
  out["has"] = std::vector<std::string>(contents.has.begin(), contents.has.end());
  return out;
}

}  // namespace mireudam::storage
