// log_frontend: one line of the page's own log, written under the target "frontend" at its
// level (the log filter decides whether it reaches the file). Fast pool.
#include "base/log.h"

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "commands/all_commands.h"
#include "json/json_read.h"
#include "state/app_state.h"
#include "storage/settings_enums.h"
#include "text/utf8.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

// The page's lines are cut to this many characters.
constexpr std::size_t kFrontendMessageChars = 2000;

struct FrontendLogEntry {
  storage::FrontendLogLevel level = storage::FrontendLogLevel::kInfo;
  std::string message;
};

const json::StructReader<FrontendLogEntry>& describe(std::type_identity<FrontendLogEntry>) {
  static const auto reader = json::StructReader<FrontendLogEntry>("FrontendLogEntry")
                                 .required("level", &FrontendLogEntry::level)
                                 .required("message", &FrontendLogEntry::message);
  return reader;
}

log::Level level_of(storage::FrontendLogLevel level) {
  switch (level) {
    case storage::FrontendLogLevel::kDebug:
      return log::Level::kDebug;
    case storage::FrontendLogLevel::kInfo:
      return log::Level::kInfo;
    case storage::FrontendLogLevel::kWarn:
      return log::Level::kWarn;
    case storage::FrontendLogLevel::kError:
      break;
  }
  return log::Level::kError;
}

}  // namespace

void register_log_commands(dispatch::CommandRegistry& registry) {
  registry.add("log_frontend", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto entry = call.required<FrontendLogEntry>("entry");
    if (!entry) return fail(entry.error());
    log::write(level_of(entry->level), "frontend",
               text::truncate_chars(entry->message, kFrontendMessageChars));
    return nlohmann::ordered_json(nullptr);
  });
}

}  // namespace mireudam::commands
