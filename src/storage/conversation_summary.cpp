#include "storage/conversation_summary.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "storage/chat_target.h"
#include "storage/conversation_body.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

using nlohmann::ordered_json;

bool has_entries(const ordered_json& message, std::string_view key) {
  auto found = message.find(key);
  return found != message.end() && found->is_array() && !found->empty();
}

bool has_value(const ordered_json& message, std::string_view key) {
  auto found = message.find(key);
  return found != message.end() && !found->is_null();
}

void add_section(std::vector<std::string>& sections, const ordered_json& holder) {
  auto key = optional_text(holder, "sectionKey");
  if (!key || std::find(sections.begin(), sections.end(), *key) != sections.end()) return;
  sections.push_back(std::move(*key));
}

struct ThreadContents {
  std::vector<std::string> sections;
  std::set<std::string> has;  // sorted by bytes
};

ThreadContents thread_contents(const ordered_json& messages) {
  ThreadContents out;
  for (const ordered_json& message : messages) {
    if (!message.is_object()) continue;
    const std::string role = message_role(message).value_or("");
    if (role == "draft") {
      out.has.insert("draft");
      add_section(out.sections, message);
    } else if (role == "wrote") {
      out.has.insert("draft");
      auto items = message.find("items");
      if (items == message.end() || !items->is_array()) continue;
      for (const ordered_json& item : *items) {
        if (item.is_object()) add_section(out.sections, item);
      }
    } else if (role == "me" && has_entries(message, "files")) {
      out.has.insert("file");
    } else if (role == "note" && !has_value(message, "retry")) {
      out.has.insert("memo");
    } else if (role == "ai" && has_entries(message, "questions")) {
      out.has.insert("question");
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
  if (cut != std::string_view::npos && chars_before > 11) head = head.substr(0, cut);
  std::string out(text::trim_white_space(head));
  out += "…";
  return out;
}

std::string conversation_title(const Conversation& record) {
  if (auto title = optional_text(*record.body, "title")) {
    const std::string_view trimmed = text::trim_white_space(*title);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  auto messages = record.body->find("messages");
  if (messages == record.body->end() || !messages->is_array()) return {};
  for (const ordered_json& message : *messages) {
    if (message_role(message) != "me") continue;
    const std::string joined = collapse_white_space(message_text(message).value_or(""));
    if (!joined.empty()) return clip_title(joined);
  }
  return {};
}

ordered_json conversation_contents(const Conversation& record) {
  const ConversationBody body = read_conversation_body(record);
  ThreadContents contents = thread_contents(body.messages);
  ordered_json out = ordered_json::object();
  out["id"] = record.meta.id;
  out["target"] = chat_target_json(target_of_conversation(record));
  out["title"] = conversation_title(record);
  out["pinned"] = body.pinned;
  out["createdAt"] = record.meta.created_at;
  out["updatedAt"] = record.meta.updated_at;
  out["count"] = static_cast<std::uint32_t>(
      std::min<std::size_t>(body.messages.size(), std::numeric_limits<std::uint32_t>::max()));
  out["sections"] = contents.sections;
  out["has"] = std::vector<std::string>(contents.has.begin(), contents.has.end());
  return out;
}

}  // namespace mireudam::storage
