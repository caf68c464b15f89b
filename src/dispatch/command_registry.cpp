/*
 * Gives command bodies read access to one call's arguments, headers and raw body, and keeps the
 * table of registered commands. Registration checks a name against the fixed command list and
 * files it under its length; a lookup then compares only names of that length. Absent values come
 * back as null or an empty optional, and failures as error values whose texts name the command.
 */
#include "dispatch/command_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "base/panic.h"
#include "dispatch/command_call.h"

namespace mireudam::dispatch {

CommandReply CommandReply::rejected_sentence(std::string_view sentence) {
  return rejected(CommandError<std::string>::to_json_text(std::string(sentence)));
}

// The sentence becomes a JSON string, so it gains quotes and any quote inside it is escaped.
std::string CommandError<std::string>::to_json_text(const std::string& sentence) {
  return json::to_compact_text(nlohmann::json(sentence));
}

// --- CommandContext ---------------------------------------------------------------------------

std::string_view CommandContext::command() const { return call_.name; }

std::string_view CommandContext::window() const { return call_.window; }

const nlohmann::json* CommandContext::argument(std::string_view key) const {
  if (!call_.args.is_object()) return nullptr;
  auto found = call_.args.find(key);
  if (found == call_.args.end()) return nullptr;
  // Points into the call's own arguments, so it is valid only while they live unchanged.
  return &*found;
}

// Treats {"id": null} like {}: both give nullptr. Use argument() where the two must differ.
const nlohmann::json* CommandContext::non_null_argument(std::string_view key) const {
  const nlohmann::json* value = argument(key);
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

CallError CommandContext::missing_key(std::string_view key) const {
  return CallError{fmt::format("command {} missing required key {}", call_.name, key)};
}

CallError CommandContext::invalid_argument(std::string_view key,
                                           const json::ReadError& error) const {
  return CallError{
      fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, error.message)};
}

Result<CommandEnvironment*, CallError> CommandContext::state(std::string_view field) const {
  if (environment_ == nullptr) {
    return fail(CallError{fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before "
        "using this command",
        field, call_.name)});
  }
  return environment_;
}

std::string_view CommandContext::raw_body() const { return call_.raw_body; }

bool CommandContext::has_json_body() const { return call_.json_body; }

std::optional<std::string_view> CommandContext::header(std::string_view name) const {
  auto same = [name](const CallHeader& header) {
    // The four-iterator form also compares lengths, so "x-token" does not match "x-token-2". When
    // a header is repeated, the first one wins.
    return std::equal(header.name.begin(), header.name.end(), name.begin(), name.end(),
                      [](char a, char b) {
                        auto lower = [](char c) {
                          return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                        };
                        return lower(a) == lower(b);
                      });
  };
  auto found = std::find_if(call_.headers.begin(), call_.headers.end(), same);
  if (found == call_.headers.end()) return std::nullopt;
  return std::string_view(found->value);
}

// --- CommandRegistry --------------------------------------------------------------------------

std::string detail::location_text(const std::source_location& where) {
  return describe_location(where);
}

void CommandRegistry::add_handler(std::string_view name, Pool pool, CommandHandler handler,
                                  CommandReply internal_failure, std::string location) {
  auto index = command_index(name);
  assert(index && "a command must be one of the command list");
  assert(find(name) == nullptr && "a command is added once");
  // With asserts compiled out, an unlisted or repeated name is dropped here and the first
  // registration stays.
  if (!index || find(name) != nullptr) return;
  // Stores the list's own view, which has static lifetime, so the caller's string may go away.
  std::string_view listed = command_names()[*index];
  by_length_[listed.size()].push_back(RegisteredCommand{
      listed, pool, std::move(handler), std::move(internal_failure), std::move(location)});
}

const RegisteredCommand* CommandRegistry::find(std::string_view name) const {
  // Must come before the indexing below, because the name may have any length.
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  for (const RegisteredCommand& command : by_length_[name.size()]) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::vector<std::string_view> CommandRegistry::names() const {
  std::vector<std::string_view> names;
  for (const auto& bucket : by_length_) {
    for (const RegisteredCommand& command : bucket) names.push_back(command.name);
  }
  // Buckets yield names by length, "app_info" before "ai_connect"; sorting restores byte order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mireudam::dispatch
