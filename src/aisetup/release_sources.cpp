/*
 * Knows where the Claude and Codex tools are published and reads what those places answer: version
 * texts, the GitHub release listing and checksum files. It downloads nothing; callers bring the
 * text or the parsed JSON. read_codex_release leads the Codex path: it normalises the tag, then
 * uses find_release_asset for the package and for its checksum file. An asset without a readable
 * SHA-256 is refused, so a returned asset carries a hash to compare with. The compiled patterns
 * and the domain lists are built once and then shared read-only.
 */
#include "aisetup/internal/release_sources.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <vector>

#include "platform/system_info.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {
namespace {

struct Patterns {
  // One suffix may follow the three numbers, without a further hyphen: "1.2.3-beta.1" passes,
  // "1.2.3-a-b" does not.
  re2::RE2 claude_version{R"(^\d+\.\d+\.\d+(?:[-+.][0-9A-Za-z.]+)?$)"};
  // Alpha takes up to two numbers and beta up to one: "0.5.0-alpha.1.2" passes, while
  // "0.5.0-beta.1.2" and "0.5.0-rc.1" are refused.
  re2::RE2 codex_version{
      R"(^[0-9]+\.[0-9]+\.[0-9]+(?:-alpha(?:\.[0-9]+){0,2}|-beta(?:\.[0-9]+)?)?$)"};
  re2::RE2 line_end_version{R"(([0-9][0-9A-Za-z.+-]*)$)"};
};

const Patterns& patterns() {
  // Compiled on the first call; C++ makes the initialisation of a local static thread-safe.
  static const Patterns compiled;
  return compiled;
}

bool full_match(const re2::RE2& regex, std::string_view text) {
  // The match covers the whole text because the patterns passed in carry ^ and $. A pattern
  // without them would accept a part.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), regex);
}

// The words of `line` split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    // Steps by whole characters, so a byte inside a longer character is not taken for white space.
    // Both loops need a length of at least 1 to end.
    const text::Utf8Char c = text::decode_utf8_at(line, at);
    if (text::is_unicode_white_space(c.value)) {
      at += c.length;
      continue;
    }
    const std::size_t start = at;
    while (at < line.size()) {
      const text::Utf8Char d = text::decode_utf8_at(line, at);
      if (text::is_unicode_white_space(d.value)) break;
      at += d.length;
    }
    words.push_back(line.substr(start, at - start));
  }
  return words;
}

}  // namespace

ReleaseSources public_release_sources() {
  // Filled by position, so the order must follow the fields of ReleaseSources.
  return ReleaseSources{
      "https://downloads.claude.ai/claude-code-releases",
      "https://codex.openai.com/codex",
      "https://api.github.com/repos/openai/codex/releases/latest",
      "https://github.com/openai/codex/releases/download",
  };
}

namespace {

// "https://host:port/path" → "host".
std::string host_of(std::string_view url) {
  // An address without a scheme is read from its start.
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  url = url.substr(0, url.find_first_of("/:"));
  return std::string(url);
}

}  // namespace

const SetupDomains& public_setup_domains() {
  static const SetupDomains domains = [] {
    // Hosts taken from the sources follow a change of address by themselves. The fixed names need
    // care by hand, among them the githubusercontent.com hosts to which GitHub redirects release
    // downloads.
    const ReleaseSources sources = public_release_sources();
    return SetupDomains{
        {"claude.ai", host_of(sources.claude_base), "api.anthropic.com", "console.anthropic.com"},
        {"chatgpt.com", host_of(sources.codex_base), "auth.openai.com", host_of(sources.github_download),
         host_of(sources.codex_listing), "objects.githubusercontent.com",
         "release-assets.githubusercontent.com"},
        {"openrouter.ai"},
    };
  }();
  return domains;
}

ReleaseTargets release_targets(std::string_view machine) {
  // Two names for one architecture. Any other name, an empty one included, gets the x64 pair.
  if (machine == "aarch64" || machine == "arm64") {
    return ReleaseTargets{"linux-arm64", "aarch64-unknown-linux-musl"};
  }
  return ReleaseTargets{"linux-x64", "x86_64-unknown-linux-musl"};
}

std::string this_machine() { return platform::machine_name(); }

bool is_claude_version(std::string_view text) {
  return full_match(patterns().claude_version, text);
}

std::optional<std::string> normalize_codex_version(std::string_view tag) {
  // " rust-v0.5.0 " and "v0.5.0" both give "0.5.0". One prefix is removed, so "vv0.5.0" fails the
  // pattern.
  std::string_view rest = text::trim_white_space(tag);
  if (rest.starts_with("rust-v")) {
    rest.remove_prefix(6);
  } else if (rest.starts_with("v")) {
    rest.remove_prefix(1);
  }
  if (!full_match(patterns().codex_version, rest)) return std::nullopt;
  return std::string(rest);
}

std::optional<std::string> version_at_line_end(std::string_view line) {
  std::string version;
  // "codex-cli 0.5.0" gives "0.5.0". The version must touch the end: trailing white space or a
  // closing bracket gives nothing, so cut the line end first.
  if (!re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()),
                              patterns().line_end_version, &version)) {
    return std::nullopt;
  }
  return version;
}

std::string github_asset_url(std::string_view base, std::string_view version,
                             std::string_view name) {
  while (base.ends_with('/')) base.remove_suffix(1);
  // Puts back the tag prefix that normalize_codex_version removed, so `version` must come without
  // it.
  return fmt::format("{}/rust-v{}/{}", base, version, name);
}

Result<ReleaseAsset, InstallError> find_release_asset(const nlohmann::json& assets,
                                                      std::string_view name,
                                                      const std::optional<GithubFallback>& github) {
  const nlohmann::json* found = nullptr;
  if (assets.is_array()) {
    for (const nlohmann::json& asset : assets) {
      if (!asset.is_object()) continue;
      const auto entry = asset.find("name");
      if (entry == asset.end() || !entry->is_string() || entry->get_ref<const std::string&>() != name) {
        continue;
      }
      // The first entry with the name decides; if it lacks an address or hash, later ones are not
      // tried. The pointer refers into `assets`.
      found = &asset;
      break;
    }
  }
  if (found == nullptr) return fail(install_failed(fmt::format("{}이(가) 없습니다", name)));
  ReleaseAsset out;
  const auto url = found->find("browser_download_url");
  if (url == found->end() || !url->is_string()) {
    return fail(install_failed(fmt::format("{}: 주소가 없습니다", name)));
  }
  out.url = url->get<std::string>();
  const auto digest = found->find("digest");
  std::optional<std::string> sha;
  if (digest != found->end() && digest->is_string()) {
    const std::string& text = digest->get_ref<const std::string&>();
    // 7 is the length of "sha256:". A digest of another kind leaves `sha` empty and the asset is
    // refused below.
    if (text.starts_with("sha256:")) sha = normalize_sha256_text(std::string_view(text).substr(7));
  }
  if (!sha) return fail(install_failed(fmt::format("{}: SHA-256 값이 없습니다", name)));
  out.sha256 = std::move(*sha);
  const auto size = found->find("size");
  // The size is optional: if absent, negative or not an integer, the field keeps its default. The
  // JSON library holds signed and unsigned integers apart, hence the second test for a signed
  // value of 0 or more.
  if (size != found->end() && size->is_number_unsigned()) out.size = size->get<std::uint64_t>();
  if (size != found->end() && size->is_number_integer() && !size->is_number_unsigned() &&
      size->get<std::int64_t>() >= 0) {
    out.size = static_cast<std::uint64_t>(size->get<std::int64_t>());
  }
  if (github) out.fallback_url = github_asset_url(github->first, github->second, name);
  return out;
}

Result<CodexRelease, InstallError> read_codex_release(
    const nlohmann::json& listing, const ReleaseTargets& targets,
    const std::optional<std::string>& github_base) {
  std::optional<std::string> version;
  if (listing.is_object()) {
    const auto tag = listing.find("tag_name");
    if (tag != listing.end() && tag->is_string()) {
      version = normalize_codex_version(tag->get_ref<const std::string&>());
    }
  }
  // Also ensures that `listing` is an object before assets are looked up in it.
  if (!version) return fail(install_failed("Codex 버전을 읽지 못했습니다"));
  const auto found = listing.find("assets");
  // Missing assets become an empty list, so the error below names the file that was not found.
  const nlohmann::json assets =
      found != listing.end() && found->is_array() ? *found : nlohmann::json::array();
  std::optional<GithubFallback> github;
  // Copies the version, which is moved out in the last line.
  if (github_base) github = GithubFallback{*github_base, *version};
  auto package = find_release_asset(
      assets, fmt::format("codex-package-{}.tar.gz", targets.codex_target), github);
  if (!package) return fail(std::move(package).error());
  auto sums = find_release_asset(assets, "codex-package_SHA256SUMS", github);
  if (!sums) return fail(std::move(sums).error());
  return CodexRelease{std::move(*version), std::move(*package), std::move(*sums)};
}

std::optional<std::string> checksum_from_sums(std::string_view sums, std::string_view name) {
  std::size_t at = 0;
  // With <=, a last line without a newline is still read; an empty line has no words and is
  // skipped.
  while (at <= sums.size()) {
    std::size_t end = sums.find('\n', at);
    if (end == std::string_view::npos) end = sums.size();
    std::string_view line = sums.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string_view> words = words_of(line);
    if (words.size() < 2) continue;
    std::string_view file = words[1];
    while (file.starts_with('*')) file.remove_prefix(1);
    const std::size_t slash = file.find_last_of("/\\");
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (file != name) continue;
    // A matching name with an unreadable hash does not end the search; a later line may still
    // supply it.
    if (auto hash = normalize_sha256_text(words[0])) return hash;
  }
  return std::nullopt;
}

}  // namespace mireudam::ai::setup
