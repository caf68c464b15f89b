// Finds Claude Code and Codex on this computer: the tool's own program, or node with the tool's
// entry script. The search rules come from the providers manifest (`binary`: names searched on
// PATH, path patterns with %NAME% references and "*" components, npm shims); every candidate
// passes the launch policy's identity check before it is used. An npm link to a "#!" script
// (cli.js, codex.js) becomes node + the script's real path; it is never run through its "#!" line.
// Thread rule: the free functions take no lock; a CliProgramCache serialises its locates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "providers/cli_manifest.h"
#include "providers/launch_policy.h"
#include "util/result.h"

namespace re2 {
class RE2;
}

namespace mireudam::ai {

enum class CandidateSource { kPath, kPattern, kNpm };

// Where a search looks: the environment (PATH, HOME, …) and the fixed places of node after PATH.
struct LocatorContext {
  const EnvironmentSource& environment;
  std::vector<std::filesystem::path> node_locations = {"/usr/bin/node", "/usr/local/bin/node"};
  // Where npm's npm-cli.js is looked for when neither PATH nor node's prefix has it (Debian's).
  std::vector<std::filesystem::path> npm_cli_locations = {"/usr/share/nodejs/npm/bin/npm-cli.js"};
};

struct CliCandidate {
  std::filesystem::path program;
  std::vector<std::string> args;  // empty, or exactly the entry script when program is node
  CandidateSource source = CandidateSource::kPath;

  bool operator==(const CliCandidate&) const = default;
};

// The variable as text: nothing when unset, empty or not valid UTF-8.
std::optional<std::string> env_var_text(const LocatorContext& context,
                                        std::string_view name);
// Every %NAME% (letters, digits, "_", "(", ")") replaced by its value, left to right; unset
// references stay as written and inserted values are not expanded again.
std::string expand_env_refs(const LocatorContext& context, std::string_view text);

// The first PATH folder (":"-separated) holding an executable regular file `name` (links
// followed). Names with "/" and the extensions cmd, bat, ps1, vbs and sh are never found.
std::optional<std::filesystem::path> find_on_path(std::string_view name,
                                                  const std::optional<std::string>& path_text);

// The numbers in a file name, for sorting versions highest first.
std::vector<std::uint64_t> cli_candidate_sort_key(const std::filesystem::path& path);
// The entries (files and folders) of `folder` whose names match `expression`, in listing order.
std::vector<std::filesystem::path> scan_dir_entries(const std::filesystem::path& folder,
                                                    const re2::RE2& expression);
// The paths an absolute pattern with "*" components names; at most 32 per folder per component,
// highest sort key first.
std::vector<std::filesystem::path> glob_cli_pattern(const std::filesystem::path& pattern);

// node on PATH, else the first of the context's node_locations that is an executable file.
std::optional<std::filesystem::path> find_node_exe(const LocatorContext& context);

void resolve_npm_shims(const LocatorContext& context,
                       const std::vector<NpmShim>& shims,
                       const std::optional<std::string>& path_text,
                       std::vector<CliCandidate>& out);

std::vector<CliCandidate> collect_cli_candidates(const LocatorContext& context,
                                                 const BinarySpec& binary,
                                                 const std::optional<std::string>& path_text);

// The first collected candidate that passes check_cli_program; each refused one is logged.
std::optional<CliCandidate> search_cli_candidates(const LocatorContext& context,
                                                  const BinarySpec& binary,
                                                  const CliProgramRule& rule);

// The located program of one provider, kept between locates.
class CliProgramCache {
 public:
  // The cached candidate while its program is still a regular file (unless `refresh`), else a
  // fresh search, whose result (also none) replaces the cache. Nothing found: NOT_INSTALLED with
  // the manifest's help message for it, else "{name}이(가) 설치되어 있지 않습니다.".
  Result<CliCandidate, AiError> locate(const LocatorContext& context,
                                       const CliManifest& manifest,
                                       const CliProgramRule& rule, bool refresh);

 private:
  std::mutex mu_;
  std::optional<CliCandidate> cached_;  // guarded by mu_
};

}  // namespace mireudam::ai
