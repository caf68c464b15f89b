/*
 * Builds pretend homes on disk and checks which program the CLI search picks from them. Tools,
 * scripts and links are laid out first, then an environment with HOME and PATH and a context over
 * it. The first two tests look at the gathered candidate list, the next two at the search that
 * also judges what each candidate is, and the last at the program cache. Several tests change
 * files between calls that share one context, so the order of steps inside a test matters.
 */
#include "providers/cli_locator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/log_capture.h"
#include "providers/internal/provider_manifest_source.h"
#include "providers/launch_policy.h"
#include "support/command_harness.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;

// A temporary home with folders that imitate ~/.local/bin, npm prefixes and nvm; the fake tool
// (an ELF program) is copied wherever a native tool or node is wanted.
class CliLocatorTest : public ::testing::Test {
 protected:
  fs::path home() const { return temp_.path() / "home"; }
  // Pass a path relative to home(): joining an absolute path would drop the home part. Copying
  // also carries over the fake tool's permissions, so the copy can be run.
  fs::path put_tool(const fs::path& relative) {
    const fs::path path = home() / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file(MIREUDAM_FAKE_TOOL, path, fs::copy_options::overwrite_existing);
    return path;
  }
  fs::path put_script(const fs::path& relative, const std::string& text) {
    const fs::path path = home() / relative;
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // permissions change and before a search reads the file.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // The environment with HOME and PATH (":"-joined folders under home).
  FixedEnvironment environment(const std::vector<std::string>& path_folders) const {
    // {"bin", "nodebin"} gives "<home>/bin:<home>/nodebin". An empty list gives an empty PATH,
    // which leaves a test with its patterns alone.
    std::string path;
    for (const std::string& folder : path_folders) {
      if (!path.empty()) path += ":";
      path += (home() / folder).string();
    }
    return FixedEnvironment(ChildEnv{{"HOME", home().string()}, {"PATH", path}});
  }
  std::vector<CliCandidate> collect(const FixedEnvironment& env, const BinarySpec& binary) {
    const LocatorContext context{env, {}};
    return collect_cli_candidates(context, binary, env_var_text(context, "PATH"));
  }

  testing::TempDir temp_;
  const CliProgramRule& claude_ = cli_program_rule(storage::ProviderId::kClaudeCli);
};

TEST_F(CliLocatorTest, TokensAndOrder) {
  const fs::path on_path = put_tool("bin/claude");
  const fs::path local = put_tool(".local/bin/claude");
  const fs::path shim_target = put_tool("npm/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe");
  const FixedEnvironment env = environment({"bin"});
  // The first path, npm/bin/claude, is not created here, yet the second is still found: a shim
  // counts through its target.
  const NpmShim shim{"%HOME%/npm/bin/claude",
                     "%HOME%/npm/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe"};

  // With $NPM as the sole pattern, the copy in bin is not listed although its name is given and
  // its folder is on PATH.
  const auto npm_only = collect(env, BinarySpec{{"claude"}, {"$NPM"}, {shim}});
  ASSERT_EQ(npm_only.size(), 1u);
  EXPECT_EQ(npm_only[0], (CliCandidate{shim_target, {}, CandidateSource::kNpm}));

  // Without either token, PATH comes before the patterns and the npm shims come after them.
  const auto plain = collect(env, BinarySpec{{"claude"}, {"%HOME%/.local/bin/claude"}, {shim}});
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], (CliCandidate{on_path, {}, CandidateSource::kPath}));
  EXPECT_EQ(plain[1], (CliCandidate{local, {}, CandidateSource::kPattern}));
  EXPECT_EQ(plain[2].source, CandidateSource::kNpm);

  EXPECT_TRUE(collect(env, BinarySpec{{}, {"%UNSET%/bin/claude", "%HOME%/nothing/*/claude"}, {}})
                  .empty());
  // A reference to an unset variable and one without its closing % stay in the text as written.
  EXPECT_EQ(expand_env_refs(LocatorContext{env, {}}, "%HOME%/a %UNSET% %HOME"),
            home().string() + "/a %UNSET% %HOME");
}

TEST_F(CliLocatorTest, VersionFoldersKeepTheHighest32HighestFirst) {
  // Makes v0.0.0 to v0.37.0. With the two folders below that is 40 matches for 32 places, so
  // v0.0.0 to v0.7.0 fall out.
  for (int i = 0; i < 38; ++i) put_tool("versions/node/v0." + std::to_string(i) + ".0/bin/claude");
  put_tool("versions/node/v9.9.9/bin/claude");
  // Versions compare as numbers: as text, v9.9.9 would come before v10.0.0.
  put_tool("versions/node/v10.0.0/bin/claude");
  fs::create_directories(home() / "folders" / "claude");  // a folder never counts
  const FixedEnvironment env = environment({});
  // The capital V matches the lower-case folder names, so pattern matching ignores case here.
  const auto found =
      collect(env, BinarySpec{{}, {"%HOME%/versions/node/V*/bin/claude", "%HOME%/folders/*"}, {}});
  ASSERT_EQ(found.size(), 32u);
  EXPECT_EQ(found[0].program, home() / "versions/node/v10.0.0/bin/claude");
  EXPECT_EQ(found[1].program, home() / "versions/node/v9.9.9/bin/claude");
  EXPECT_EQ(found[2].program, home() / "versions/node/v0.37.0/bin/claude");
  // Two places go to v10 and v9, and the other 30 run from v0.37.0 down to v0.8.0.
  EXPECT_EQ(found[31].program, home() / "versions/node/v0.8.0/bin/claude");
  // Each run of digits becomes one number, including the 64 of x64.
  EXPECT_EQ(cli_candidate_sort_key("v2.0.14-linux-x64"),
            (std::vector<std::uint64_t>{2, 0, 14, 64}));
}

TEST_F(CliLocatorTest, IdentityThroughTheSearch) {
  const FixedEnvironment env = environment({"bin", "nodebin"});
  const LocatorContext context{env, {}};
  const BinarySpec binary{{"claude"}, {"$PATH"}, {}};

  // The name and the place are right, but a shell script is not accepted as Claude Code. The
  // refusal is logged with its path.
  put_script("bin/claude", "#!/bin/sh\necho hi\n");
  {
    log::ScopedCapture capture;
    EXPECT_EQ(search_cli_candidates(context, binary, claude_), std::nullopt);
    EXPECT_TRUE(capture.contains("CLI 후보를 쓰지 않음"));
    EXPECT_TRUE(capture.contains((home() / "bin/claude").string()));
  }

  // An npm link to the package's cli.js runs as node + the real script, once node is there.
  fs::remove(home() / "bin/claude");
  const fs::path cli = put_script("lib/node_modules/@anthropic-ai/claude-code/cli.js",
                                  "#!/usr/bin/env node\n");
  // A relative link target is resolved from the link's own folder, so ".." here means the home
  // folder.
  fs::create_symlink("../lib/node_modules/@anthropic-ai/claude-code/cli.js", home() / "bin/claude");
  EXPECT_EQ(search_cli_candidates(context, binary, claude_), std::nullopt);  // no node anywhere
  const fs::path node = put_tool("nodebin/node");
  // The script argument is the resolved path, not the link in bin, hence canonical().
  EXPECT_EQ(search_cli_candidates(context, binary, claude_),
            (CliCandidate{node, {fs::canonical(cli).string()}, CandidateSource::kPath}));

  // A cli.js outside the package folder is refused.
  fs::remove(home() / "bin/claude");
  put_script("elsewhere/cli.js", "#!/usr/bin/env node\n");
  fs::create_symlink("../elsewhere/cli.js", home() / "bin/claude");
  // Node is still on PATH at this point, so the refusal comes from where the script lies and not
  // from a missing node.
  EXPECT_EQ(search_cli_candidates(context, binary, claude_), std::nullopt);
}

// The npm packages as published: Claude Code's own program is a text placeholder until the
// package's install script has copied the platform package's binary over it, and Codex keeps its
// binary under vendor/<target>/bin. Both are found without node.
TEST_F(CliLocatorTest, NpmInstallsAsPublished) {
  // The built-in manifest is used so that its own patterns are tested against these layouts.
  auto manifest = builtin_providers_manifest();
  ASSERT_TRUE(manifest);
  const fs::path prefix = ".local/lib/node_modules";
  const fs::path claude_package = prefix / "@anthropic-ai/claude-code";
  const fs::path placeholder = put_script(claude_package / "bin/claude.exe",
                                          "echo \"Error: claude native binary not installed.\" >&2\nexit 1\n");
  fs::create_directories(home() / ".local/bin");
  // The placeholder path already starts with home(), so this link is absolute, while the Codex
  // link below is relative.
  fs::create_symlink(home() / placeholder.lexically_relative(home()), home() / ".local/bin/claude");
  const fs::path platform = put_tool(claude_package / "node_modules/@anthropic-ai/claude-code-linux-x64/claude");
  const fs::path codex = put_tool(prefix / "@openai/codex/node_modules/@openai/codex-linux-x64/vendor/x86_64-unknown-linux-musl/bin/codex");
  put_script(prefix / "@openai/codex/bin/codex.js", "#!/usr/bin/env node\n");
  fs::create_symlink("../lib/node_modules/@openai/codex/bin/codex.js", home() / ".local/bin/codex");

  const FixedEnvironment env = environment({".local/bin"});
  const LocatorContext context{env, {}};
  const auto claude = search_cli_candidates(context, manifest->providers.claude_cli.binary, claude_);
  ASSERT_TRUE(claude);
  EXPECT_EQ(claude->program, platform) << "the placeholder is passed over";
  // The codex link on PATH leads to a node script and no node is on PATH, so the binary under
  // vendor is taken through a pattern.
  const auto found = search_cli_candidates(context, manifest->providers.codex_cli.binary,
                                           cli_program_rule(storage::ProviderId::kCodexCli));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (CliCandidate{codex, {}, CandidateSource::kPattern}));

  // Once the script ran, the package's own program is the binary and comes first.
  fs::remove(placeholder);
  // copy_file without options fails on an existing target, so the placeholder must be removed
  // first. The link stays valid because it refers to the path.
  fs::copy_file(MIREUDAM_FAKE_TOOL, placeholder);
  // A native program is reported by its link path, unlike a node script, whose path is resolved.
  EXPECT_EQ(search_cli_candidates(context, manifest->providers.claude_cli.binary, claude_)->program,
            home() / ".local/bin/claude");
}

TEST_F(CliLocatorTest, TheCacheIsReusedUntilItsProgramGoes) {
  // PATH is empty, so just the two patterns below count, with .local/bin before other.
  const FixedEnvironment env = environment({});
  const LocatorContext context{env, {}};
  CliManifest manifest;
  manifest.name = "Claude Code";
  manifest.binary = BinarySpec{{}, {"%HOME%/.local/bin/claude", "%HOME%/other/claude"}, {}};
  CliProgramCache cache;

  // The last argument asks for a fresh search when true; false lets a cached program be used.
  const auto missing = cache.locate(context, manifest, claude_, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, AiErrorCode::kNotInstalled);
  // Without a help entry for this code, the message is built from the manifest's name.
  EXPECT_EQ(missing.error().message, "Claude Code이(가) 설치되어 있지 않습니다.");
  EXPECT_EQ(missing.error().action, AiAction::kInstall);
  EXPECT_FALSE(missing.error().retryable);

  // Installed after a locate that found nothing: found at the very next locate.
  const fs::path other = put_tool("other/claude");
  ASSERT_TRUE(cache.locate(context, manifest, claude_, false));
  EXPECT_EQ(cache.locate(context, manifest, claude_, false)->program, other);
  // A better candidate appearing is not seen while the cached program exists …
  const fs::path local = put_tool(".local/bin/claude");
  EXPECT_EQ(cache.locate(context, manifest, claude_, false)->program, other);
  EXPECT_EQ(cache.locate(context, manifest, claude_, true)->program, local);
  // … and a deleted cached program makes the next locate search again.
  fs::remove(local);
  EXPECT_EQ(cache.locate(context, manifest, claude_, false)->program, other);

  fs::remove(other);
  HelpEntry help;
  help.message = "Claude Code를 먼저 설치해 주세요.";
  // The manifest is passed on each locate, so a help entry added now changes the next message.
  manifest.help[AiErrorCode::kNotInstalled] = help;
  EXPECT_EQ(cache.locate(context, manifest, claude_, false).error().message,
            "Claude Code를 먼저 설치해 주세요.");
}

}  // namespace
}  // namespace mireudam::ai
