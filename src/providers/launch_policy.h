// The rules under which every AI tool child is started: programs that are never run (shells and
// scripts), the identity a located Claude Code or Codex launcher must have, and the environment
// the child sees (an allowlist, never the program's whole environment, never a variable that
// carries a key or token). On Linux environment names are case-sensitive, so the allowlist and the
// addable names match exactly; only the denied-name test ignores ASCII case (the safe direction).
// Thread rule: plain functions without shared state.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/ai_error.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

// One variable of a child's environment: name and value, in the order the child gets them.
using ChildEnv = std::vector<std::pair<std::string, std::string>>;

// Where the program's own environment is read from; tests inject their own so that nothing
// changes the test process's environment.
class EnvironmentSource {
 public:
  virtual ~EnvironmentSource() = default;
  virtual std::optional<std::string> get(const std::string& name) const = 0;
  // Every variable, in the environment's own order.
  virtual ChildEnv all() const = 0;
};

// The environment of this process.
const EnvironmentSource& process_environment();

// A fixed environment (tests).
class FixedEnvironment final : public EnvironmentSource {
 public:
  explicit FixedEnvironment(ChildEnv entries) : entries_(std::move(entries)) {}
  std::optional<std::string> get(const std::string& name) const override;
  ChildEnv all() const override { return entries_; }

 private:
  ChildEnv entries_;
};

// Nothing, or PROCESS_FAILED "보안 규칙상 이 프로그램은 실행하지 않습니다(셸·스크립트 금지)." with the
// lower-cased file name as detail (retryable, retry): shells and script hosts by name, the
// extensions cmd, bat, ps1, vbs, com and sh, and any file that begins with "#!".
Result<void, AiError> refuse_shell_program(const std::filesystem::path& program);

// The identity of one command-line tool.
struct CliProgramRule {
  std::vector<std::string_view> executable_names;  // the first one is named in sentences
  std::string_view package_folder;                 // "node_modules/@anthropic-ai/claude-code"
  std::string_view script;                         // "cli.js"
};

// The setup of `provider`; providers without a tool of their own get Claude Code's.
const CliProgramRule& cli_program_rule(storage::ProviderId provider);

// A located launcher: the tool's own executable without leading arguments, or node with the
// tool's script as its one leading argument.
struct CliLauncher {
  std::filesystem::path program;
  std::vector<std::string> leading_args;
};

// Nothing when `launcher` is the tool of `setup`, else the Korean reason.
Result<void> check_cli_program(const CliProgramRule& setup, const CliLauncher& launcher);

// The first `count` bytes of the file (fewer when it is shorter or unreadable).
std::string file_start(const std::filesystem::path& path, std::size_t count);
// Whether `path` leads (links followed) to a regular file that begins like an ELF program.
bool is_regular_elf(const std::filesystem::path& path);

bool is_denied_env_name(std::string_view name);
bool is_extra_env_name(std::string_view name);
// Removes every entry named `name`, then appends (name, value).
void upsert_env(ChildEnv& env, std::string_view name, std::string_view value);

// The allowlisted variables of `source` in table order, then the permitted additions in name
// order (others dropped with a warning naming the key), then NO_COLOR=1.
ChildEnv build_child_env(const std::map<std::string, std::string>& additions,
                         const EnvironmentSource& source);

// Every variable of `source` whose name is not denied, sorted stably by the Unicode upper-case
// form of the name (for the console a teacher signs in through).
ChildEnv console_env(const EnvironmentSource& source);

}  // namespace mireudam::ai
