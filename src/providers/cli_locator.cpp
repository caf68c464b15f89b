/*
 * Builds an ordered list of ways to launch a provider's CLI and returns the first one that
 * check_cli_program accepts. Candidates come from names on PATH, from path patterns with variables
 * and "*" expanded, and from npm shims, and their order in the list is the order of preference.
 * Scripts are paired with a node program from find_node_exe instead of being started directly.
 * File system errors during the search mostly read as "not there", so one bad folder does not end
 * it. CliProgramCache keeps the last result under its mutex and searches again when that result no
 * longer holds.
 */
#include "providers/cli_locator.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/log.h"
#include "platform/directory_listing.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "mireudam::providers::locator";
constexpr std::size_t kGlobKeep = 32;

// Changes only A to Z, so the result does not depend on the locale and the bytes of multi-byte
// UTF-8 characters stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text after the last "." of the file name, lower-cased; none for ".name" or no dot.
std::string extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return ascii_lower(std::string_view(name).substr(dot + 1));
}

// The error_code overload makes a missing or unreadable path return false instead of throwing.
// Links are followed.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool is_executable_regular(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  const fs::perms perms = status.permissions();
  // One execute bit is enough, whether it belongs to the owner, the group or others.
  return (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
         fs::perms::none;
}

// Splits at ":" and drops empty entries, so "/a::/b" gives "/a" and "/b". A shell would read the
// empty entry as the current directory; here it is not searched.
std::vector<fs::path> path_folders(const std::optional<std::string>& path_text) {
  std::vector<fs::path> folders;
  if (!path_text) return folders;
  std::string_view rest = *path_text;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty()) folders.emplace_back(std::string(entry));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

// Applies none of the name checks of find_on_path. resolve_npm_shims calls it directly, so a
// shim's name may have an extension that find_on_path refuses.
std::optional<fs::path> first_in_folders(std::string_view name,
                                         const std::optional<std::string>& path_text) {
  for (const fs::path& folder : path_folders(path_text)) {
    const fs::path candidate = folder / std::string(name);
    if (is_executable_regular(candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_script_extension(const std::string& extension) {
  return extension == "js" || extension == "cjs" || extension == "mjs";
}

// A located file as a candidate: a "#!" file whose real path is a .js script runs as node +
// that path (never through its "#!" line), anything else as itself.
std::optional<CliCandidate> as_candidate(const LocatorContext& context,
                                         const fs::path& found, CandidateSource source) {
  if (file_start(found, 2) == "#!") {
    std::error_code error;
    // The extension is judged on the link's target: a link "tool" that leads to "cli.js" counts as
    // a script. If the path cannot be resolved, the file falls through and is returned as itself.
    const fs::path real = fs::canonical(found, error);
    if (!error && is_script_extension(extension_of(real))) {
      const auto node = find_node_exe(context);
      // Without node the script gives no candidate at all, which keeps it from being started
      // through its "#!" line.
      if (!node) return std::nullopt;
      return CliCandidate{*node, {real.string()}, source};
    }
  }
  return CliCandidate{found, {}, source};
}

// Group 1 is the name without its percent signs. Parentheses are allowed so that names like
// "ProgramFiles(x86)" can be referenced.
const re2::RE2& env_ref_pattern() {
  static const re2::RE2 compiled(R"(%([A-Za-z0-9_()]+)%)");
  return compiled;
}

// Returns -1, 0 or 1, comparing number by number. {1, 10} is above {1, 9}, and when one key is a
// prefix of the other the longer one is higher, so {1, 2, 0} is above {1, 2}.
int compare_keys(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Turns one path component into an anchored expression that ignores case: "v*.1" becomes
// "(?i)^v.*\.1$". Everything between the stars is quoted, so a dot matches only a dot.
std::string glob_expression(std::string_view component) {
  std::string pattern = "(?i)^";
  std::size_t at = 0;
  for (;;) {
    const std::size_t star = component.find('*', at);
    // After the last star, find returns npos and the count becomes huge; substr cuts it to the
    // rest of the component.
    pattern += re2::RE2::QuoteMeta(component.substr(at, star - at));
    if (star == std::string_view::npos) break;
    pattern += ".*";
    at = star + 1;
  }
  return pattern + "$";
}

void add_pattern_candidates(const LocatorContext& context, const std::string& entry,
                            std::vector<CliCandidate>& out) {
  const std::string expanded = expand_env_refs(context, entry);
  // A reference that stayed unexpanded, as in "%HOME%/bin/x" with HOME unset, does not start with
  // "/" and drops the entry here.
  if (!expanded.starts_with('/')) return;
  for (const fs::path& found : glob_cli_pattern(expanded)) {
    // Pattern hits run as themselves with no arguments, without the node handling of as_candidate,
    // so files that fail the ELF check are left out.
    if (!is_executable_regular(found) || !is_regular_elf(found)) continue;
    out.push_back(CliCandidate{found, {}, CandidateSource::kPattern});
  }
}

// Each name adds at most one candidate, from the first PATH folder that has it. If that one is
// refused later, the same name in a later folder is not tried.
void add_path_names(const LocatorContext& context, const std::vector<std::string>& names,
                    const std::optional<std::string>& path_text, std::vector<CliCandidate>& out) {
  for (const std::string& name : names) {
    if (auto found = find_on_path(name, path_text)) {
      if (auto candidate = as_candidate(context, *found, CandidateSource::kPath)) {
        out.push_back(std::move(*candidate));
      }
    }
  }
}

}  // namespace

std::optional<std::string> env_var_text(const LocatorContext& context,
                                        std::string_view name) {
  auto value = context.environment.get(std::string(name));
  if (!value || value->empty() || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Copies the text between references and resolves each name through env_var_text, so an empty
// variable counts as unset. The scan resumes after the closing "%", which means that in "%A%B%"
// only "%A%" is a reference.
std::string expand_env_refs(const LocatorContext& context, std::string_view text) {
  std::string out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece whole;
  re2::StringPiece name;
  std::size_t at = 0;
  while (at <= text.size()) {
    re2::StringPiece groups[2];
    if (!env_ref_pattern().Match(input, at, text.size(), re2::RE2::UNANCHORED, groups, 2)) break;
    whole = groups[0];
    name = groups[1];
    // The groups point into the caller's text, so subtracting the data pointers gives the offset
    // of the match.
    const auto start = static_cast<std::size_t>(whole.data() - text.data());
    out.append(text.substr(at, start - at));
    const auto value = env_var_text(context, std::string_view(name.data(), name.size()));
    out += value ? *value : std::string(whole.data(), whole.size());
    at = start + whole.size();
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

std::optional<fs::path> find_on_path(std::string_view name,
                                     const std::optional<std::string>& path_text) {
  // Joining a folder with a name that starts with "/" would discard the folder, and other slashes
  // would lead out of it or below it, so only bare names are searched.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const std::string extension = extension_of(fs::path(std::string(name)));
  if (extension == "cmd" || extension == "bat" || extension == "ps1" || extension == "vbs" ||
      extension == "sh") {
    return std::nullopt;
  }
  return first_in_folders(name, path_text);
}

// Reads each run of digits in the last path component as one number: "v1.20.3" gives {1, 20, 3}.
// Comparing numbers instead of text ranks 1.20 above 1.9.
std::vector<std::uint64_t> cli_candidate_sort_key(const fs::path& path) {
  const std::string name = text::to_utf8_lossy(path.filename().string());
  std::vector<std::uint64_t> key;
  std::size_t at = 0;
  while (at < name.size()) {
    if (name[at] < '0' || name[at] > '9') {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(name.data() + start, name.data() + at, value);
    if (error == std::errc()) key.push_back(value);  // a run too large for 64 bits is left out
  }
  return key;
}

std::vector<fs::path> scan_dir_entries(const fs::path& folder, const re2::RE2& expression) {
  std::vector<fs::path> found;
  // A folder that cannot be listed gives the same empty result as one without matches.
  auto listed = platform::list_directory(folder);
  if (!listed) return found;
  for (const platform::DirectoryEntry& entry : *listed) {
    if (re2::RE2::FullMatch(entry.name, expression)) found.push_back(entry.path);
  }
  return found;
}

std::vector<fs::path> glob_cli_pattern(const fs::path& pattern) {
  std::vector<fs::path> paths{fs::path()};
  for (const fs::path& component : pattern) {
    const std::string part = component.string();
    if (part.find('*') == std::string::npos) {
      for (fs::path& path : paths) path /= component;
      continue;
    }
    const re2::RE2 expression(glob_expression(part), re2::RE2::Quiet);
    if (!expression.ok()) return {};
    std::vector<fs::path> next;
    for (const fs::path& folder : paths) {
      std::vector<fs::path> matches = scan_dir_entries(folder, expression);
      // Highest key first; the stable sort keeps the listing order for names with equal keys.
      std::stable_sort(matches.begin(), matches.end(), [](const fs::path& a, const fs::path& b) {
        return compare_keys(cli_candidate_sort_key(a), cli_candidate_sort_key(b)) > 0;
      });
      // Cut only after sorting, so the highest versions survive. The limit holds per folder: two
      // "*" components can still give 32 * 32 = 1024 paths.
      if (matches.size() > kGlobKeep) matches.resize(kGlobKeep);
      next.insert(next.end(), matches.begin(), matches.end());
    }
    paths = std::move(next);
  }
  return paths;
}

std::optional<fs::path> find_node_exe(const LocatorContext& context) {
  // Reads PATH from the context, even when the caller of collect_cli_candidates passed a different
  // path_text.
  if (auto found = find_on_path("node", env_var_text(context, "PATH"))) return found;
  for (const fs::path& fixed : context.node_locations) {
    if (is_executable_regular(fixed)) return fixed;
  }
  return std::nullopt;
}

// Each shim serves only to locate its script and is not launched itself. With the shim at
// "/usr/bin/tool" and the script "../lib/cli.js", the path tested is "/usr/bin/../lib/cli.js".
// Every shim adds at most one candidate.
void resolve_npm_shims(const LocatorContext& context, const std::vector<NpmShim>& shims,
                       const std::optional<std::string>& path_text,
                       std::vector<CliCandidate>& out) {
  for (const NpmShim& shim : shims) {
    std::optional<fs::path> found;
    // A separator or colon marks the shim as a path to expand; anything else is a bare name looked
    // up in path_text.
    if (shim.shim.find_first_of("/\\:") != std::string::npos) {
      const fs::path expanded = expand_env_refs(context, shim.shim);
      if (expanded.is_absolute() && is_regular(expanded)) found = expanded;
    } else {
      found = first_in_folders(shim.shim, path_text);
    }
    fs::path script = expand_env_refs(context, shim.script);
    if (!script.is_absolute()) {
      // Only a relative script depends on the shim being found; an absolute one is used either
      // way.
      if (!found) continue;
      script = found->parent_path() / script;
    }
    if (!is_regular(script)) continue;
    const std::string extension = extension_of(script);
    if (is_script_extension(extension)) {
      const auto node = find_node_exe(context);
      if (!node) continue;
      out.push_back(CliCandidate{*node, {script.string()}, CandidateSource::kNpm});
    } else if (extension == "exe" || (extension.empty() && is_regular_elf(script))) {
      out.push_back(CliCandidate{script, {}, CandidateSource::kNpm});
    }
  }
}

std::vector<CliCandidate> collect_cli_candidates(const LocatorContext& context,
                                                 const BinarySpec& binary,
                                                 const std::optional<std::string>& path_text) {
  std::vector<CliCandidate> out;
  // One "$PATH" or "$NPM" entry switches the whole list to explicit order, and a source whose
  // token is absent is then not searched. Without tokens the order is PATH, patterns, npm shims.
  const bool token_mode = std::any_of(binary.candidates.begin(), binary.candidates.end(),
                                      [](const std::string& entry) {
                                        return entry == "$PATH" || entry == "$NPM";
                                      });
  if (!token_mode) {
    add_path_names(context, binary.names, path_text, out);
    for (const std::string& entry : binary.candidates) add_pattern_candidates(context, entry, out);
    resolve_npm_shims(context, binary.npm_shims, path_text, out);
    return out;
  }
  for (const std::string& entry : binary.candidates) {
    if (entry == "$NPM") {
      resolve_npm_shims(context, binary.npm_shims, path_text, out);
    } else if (entry == "$PATH") {
      add_path_names(context, binary.names, path_text, out);
    } else {
      add_pattern_candidates(context, entry, out);
    }
  }
  return out;
}

std::optional<CliCandidate> search_cli_candidates(const LocatorContext& context,
                                                  const BinarySpec& binary,
                                                  const CliProgramRule& rule) {
  // The returned vector lives until the loop ends and belongs to this call alone, so the accepted
  // candidate can be moved out of it.
  for (CliCandidate& candidate :
       collect_cli_candidates(context, binary, env_var_text(context, "PATH"))) {
    auto checked = check_cli_program(rule, CliLauncher{candidate.program, candidate.args});
    if (checked) return std::move(candidate);
    log::warn(kTarget, fmt::format("CLI 후보를 쓰지 않음: {}", checked.error()),
              {{"program", candidate.program.string()}});
  }
  return std::nullopt;
}

Result<CliCandidate, AiError> CliProgramCache::locate(const LocatorContext& context,
                                                      const CliManifest& manifest,
                                                      const CliProgramRule& rule, bool refresh) {
  // Held during the whole search, so callers that arrive meanwhile wait and can then use its
  // result.
  std::lock_guard lock(mu_);
  // A hit does not look at the manifest or the rule again, so one cache object must serve one
  // provider, and a changed rule needs refresh.
  if (!refresh && cached_ && is_regular(cached_->program)) return *cached_;
  // An empty result is stored too but does not count as a hit, so the next call searches again and
  // notices a new installation.
  cached_ = search_cli_candidates(context, manifest.binary, rule);
  if (cached_) return *cached_;
  const auto help = manifest.help.find(AiErrorCode::kNotInstalled);
  std::string message = help != manifest.help.end()
                            ? help->second.message
                            : fmt::format("{}이(가) 설치되어 있지 않습니다.", manifest.name);
  return fail(AiError{AiErrorCode::kNotInstalled, std::move(message), std::nullopt, false,
                      AiAction::kInstall});
}

}  // namespace mireudam::ai
