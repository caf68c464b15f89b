/*
 * Decides which programs may run as an AI tool child and which variables that child sees.
 * refuse_shell_program rejects a program by its name, extension and first two bytes, while
 * check_cli_program accepts a launcher only when it fits the rule that cli_program_rule picks for
 * the provider. build_child_env starts from an empty list and copies in listed names, whereas
 * console_env starts from the whole environment and drops the denied ones. Both depend on
 * is_denied_env_name, so a name refused there reaches neither result.
 */
#include "providers/launch_policy.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

#include "base/log.h"
#include "platform/environment.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::launch";

// Compared with the whole lower-cased file name, so entries must be lower case and carry ".exe"
// where the program does.
constexpr std::array<std::string_view, 15> kRefusedNames{
    "cmd.exe", "pwsh.exe", "conhost.exe", "powershell.exe", "sh", "bash", "dash", "zsh",
    "ksh",     "mksh",     "csh",         "tcsh",           "fish", "busybox", "env"};
// Written without the dot and matched against the text after the last one: "setup.old.ps1" is
// tested as "ps1".
constexpr std::array<std::string_view, 6> kRefusedExtensions{"cmd", "bat", "ps1", "vbs", "com", "sh"};

// Table order is the order in the child. The array size must equal the number of names: a larger
// one would add empty names, which build_child_env would look up too.
constexpr std::array<std::string_view, 29> kAllowlist{
    "PATH",          "HOME",           "USER",           "LOGNAME",        "LANG",
    "LC_ALL",        "LC_CTYPE",       "LC_MESSAGES",    "TZ",             "TMPDIR",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "CODEX_HOME",
    "CLAUDE_CONFIG_DIR", "NO_COLOR",   "TERM",           "HTTP_PROXY",     "http_proxy",
    "HTTPS_PROXY",   "https_proxy",    "NO_PROXY",       "no_proxy",       "ALL_PROXY",
    "all_proxy",     "NODE_EXTRA_CA_CERTS", "SSL_CERT_FILE", "SSL_CERT_DIR"};

// The denied test runs before this table, so an entry ending in "_TOKEN" or "_API_KEY" would have
// no effect. MAX_THINKING_TOKENS passes because it ends in "_TOKENS".
constexpr std::array<std::string_view, 10> kExtraNames{
    "CI",
    "TERM",
    "NO_COLOR",
    "NO_PROXY",
    "no_proxy",
    "DISABLE_TELEMETRY",
    "DISABLE_AUTOUPDATER",
    "MAX_THINKING_TOKENS",
    "CLAUDE_CODE_DISABLE_CLAUDE_MDS",
    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"};

// Names, folder and script must be lower case, since check_cli_program lower-cases what it
// compares with them. The folder has no trailing slash; the check adds it.
const CliProgramRule kClaudeCode{{"claude", "claude.exe"}, "node_modules/@anthropic-ai/claude-code",
                                 "cli.js"};
const CliProgramRule kCodex{{"codex"}, "node_modules/@openai/codex", "codex.js"};

// Changes only A to Z, independent of the locale; bytes of multi-byte UTF-8 characters stay as
// they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string file_start(const std::filesystem::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // Cuts the zero-filled buffer to what was really read, so a missing file gives an empty string
  // and a two-byte file asked for four gives two bytes.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

bool is_regular_elf(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_regular_file(resolved, error)) return false;
  // The literal is split because "E" is a hex digit: written in one piece, the escape would
  // swallow it.
  return file_start(resolved, 4) == "\x7F" "ELF";
}

namespace {

bool has_dot_component(std::string_view path) {
  std::size_t start = 0;
  // The bound includes the size itself so that an empty path or a trailing slash ends cleanly. For
  // "a/.." the parts are "a" and "..", the second with its end capped at 4. Whole parts are
  // compared, so "..a" passes.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string upper_name(std::string_view name) {
  const std::string valid = text::to_utf8_lossy(name);
  std::string out;
  // The root locale keeps the result the same under every user locale, such as one with its own
  // rule for "i". toUTF8String appends, so out must start empty.
  icu::UnicodeString::fromUTF8(valid).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string> FixedEnvironment::get(const std::string& name) const {
  for (const auto& [key, value] : entries_) {
    // With duplicate names the first entry wins.
    if (key == name) return value;
  }
  return std::nullopt;
}

namespace {
class ProcessEnvironment final : public EnvironmentSource {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    return platform::environment_variable(name.c_str());
  }
  ChildEnv all() const override { return platform::environment_entries(); }
};
}  // namespace

const EnvironmentSource& process_environment() {
  // Built on first use and kept until the program ends, so callers may hold the reference.
  static const ProcessEnvironment environment;
  return environment;
}

// The tests run from cheap to costly: the file is opened only when its name and extension have
// passed.
Result<void, AiError> refuse_shell_program(const std::filesystem::path& program) {
  const std::string name = ascii_lower(program.filename().string());
  bool refused = std::find(kRefusedNames.begin(), kRefusedNames.end(), name) != kRefusedNames.end();
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: "run.sh" is tested as "sh", while ".sh"
  // has no extension here.
  if (!refused && dot != std::string::npos && dot != 0) {
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    refused = std::find(kRefusedExtensions.begin(), kRefusedExtensions.end(), extension) !=
              kRefusedExtensions.end();
  }
  // A script would run through its interpreter: a shell by another name.
  if (!refused && file_start(program, 2) == "#!") refused = true;
  if (!refused) return {};
  return fail(AiError{AiErrorCode::kProcessFailed,
                      "보안 규칙상 이 프로그램은 실행하지 않습니다(셸·스크립트 금지).", name, true,
                      AiAction::kRetry});
}

const CliProgramRule& cli_program_rule(storage::ProviderId provider) {
  return provider == storage::ProviderId::kCodexCli ? kCodex : kClaudeCode;
}

Result<void> check_cli_program(const CliProgramRule& setup, const CliLauncher& launcher) {
  const std::string name = ascii_lower(launcher.program.filename().string());
  if (std::find(setup.executable_names.begin(), setup.executable_names.end(), name) !=
      setup.executable_names.end()) {
    // Leading arguments would come before the caller's own and could change what the tool does.
    if (!launcher.leading_args.empty()) {
      return fail(fmt::format("{}에 붙은 인수는 허용되지 않습니다", name));
    }
    // The right name alone is not enough: a wrapper script called "claude" stops here.
    if (!is_regular_elf(launcher.program)) {
      return fail(fmt::format("{}은(는) 스크립트라 직접 실행하지 않습니다", name));
    }
    return {};
  }
  if (name == "node") {
    const std::string refusal =
        fmt::format("node로는 {}/…/{}만 실행합니다", setup.package_folder, setup.script);
    if (launcher.leading_args.size() != 1) return fail(refusal);
    const std::string& script = launcher.leading_args.front();
    // Tested on the text as given, because canonical would resolve such parts away before they
    // could be seen.
    if (has_dot_component(script)) return fail(refusal);
    std::error_code error;
    // Follows links, so the tests below apply to the real file and not to a link's name.
    const std::filesystem::path resolved = std::filesystem::canonical(script, error);
    if (error) return fail(refusal);
    const std::string lowered = ascii_lower(resolved.string());
    // The added slashes force whole path parts. For Codex,
    // "/usr/lib/node_modules/@openai/codex/bin/codex.js" passes, while "mycodex.js" or a folder
    // "codex-extra" does not.
    if (!lowered.ends_with("/" + std::string(setup.script)) ||
        lowered.find(std::string(setup.package_folder) + "/") == std::string::npos) {
      return fail(refusal);
    }
    return {};
  }
  return fail(fmt::format("실행 파일 이름은 {} 또는 node여야 합니다({})",
                          setup.executable_names.front(), name));
}

bool is_denied_env_name(std::string_view name) {
  if (name.empty()) return false;
  const std::string upper = ascii_upper(name);
  // Upper-casing first makes "openai_api_key" match as well.
  return upper == "NODE_OPTIONS" || upper.ends_with("_API_KEY") || upper.ends_with("_TOKEN");
}

bool is_extra_env_name(std::string_view name) {
  if (is_denied_env_name(name)) return false;
  return std::find(kExtraNames.begin(), kExtraNames.end(), name) != kExtraNames.end();
}

void upsert_env(ChildEnv& env, std::string_view name, std::string_view value) {
  // Erasing first means a replaced variable moves to the end. Neither name nor value may view text
  // held in env, since this step would leave the view dangling.
  std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
  env.emplace_back(std::string(name), std::string(value));
}

ChildEnv build_child_env(const std::map<std::string, std::string>& additions,
                         const EnvironmentSource& source) {
  ChildEnv env;
  for (const std::string_view name : kAllowlist) {
    // Keeps the denied rule in force even if such a name is later put in the table.
    if (is_denied_env_name(name)) continue;
    if (std::any_of(env.begin(), env.end(), [&](const auto& e) { return e.first == name; })) {
      continue;
    }
    // A variable missing from the source is left out, not passed on as empty.
    if (auto value = source.get(std::string(name))) env.emplace_back(std::string(name), *value);
  }
  // The map yields "NO_PROXY" before "no_proxy", so when both are given the lower-case one's value
  // ends up under both names.
  for (const auto& [name, value] : additions) {
    if (name == "NO_PROXY" || name == "no_proxy") {
      // Tools read one spelling or the other: the exception list goes out under both.
      upsert_env(env, "NO_PROXY", value);
      upsert_env(env, "no_proxy", value);
    } else if (is_extra_env_name(name)) {
      upsert_env(env, name, value);
    } else {
      // Logs the name only, as the value may be a secret.
      log::warn(kTarget, "providers.json env의 허용되지 않은 변수를 무시함", {{"key", name}});
    }
  }
  // Comes last so that it replaces a NO_COLOR from the source or the additions.
  upsert_env(env, "NO_COLOR", "1");
  return env;
}

ChildEnv console_env(const EnvironmentSource& source) {
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> keyed;
  for (auto& entry : source.all()) {
    if (is_denied_env_name(entry.first)) continue;
    // The sort key is computed before the entry is moved from, as the move happens only when the
    // new element is built. Names differing only in case share a key and keep their source order.
    keyed.emplace_back(upper_name(entry.first), std::move(entry));
  }
  // std::string compares byte by byte, a shorter prefix first.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ChildEnv out;
  for (auto& [key, entry] : keyed) out.push_back(std::move(entry));
  return out;
}

}  // namespace mireudam::ai
