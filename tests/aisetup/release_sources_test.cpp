/*
 * Checks how release listings, checksum texts and version texts from outside are turned into a
 * download plan. A tag first becomes a plain version, the machine type gives the target names, and
 * the asset of that name supplies address, digest and size. Malformed input is fed in at each of
 * these steps, to pin which faults give an error or no value and which just lose an optional
 * field.
 */
#include "aisetup/internal/release_sources.h"

#include <gtest/gtest.h>

#include <string>

namespace mireudam::ai::setup {
namespace {

// Two spellings of the same 64 hex digits, the length of a SHA-256. Feeding kHex and expecting
// kLower shows that digests come out in lower case.
const std::string kHex = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
const std::string kLower = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

TEST(ReleaseSources, VersionTexts) {
  struct Case {
    const char* tag;
    std::optional<std::string> version;
  };
  // A single "rust-v" or "v" is dropped and outer white space is trimmed. After three numbers the
  // cases accept alpha or beta with one or two further numbers, so "alpha.4.5" passes while
  // "alpha.4.5.6" and "rc.1" do not.
  const Case kCases[] = {
      {"rust-v1.2.3", "1.2.3"},       {" v1.2.3\n", "1.2.3"},
      {"1.2.3-alpha.4.5", "1.2.3-alpha.4.5"}, {"rust-v1.2.3-beta.2", "1.2.3-beta.2"},
      {"1.2.3-alpha.4.5.6", std::nullopt},    {"1.2.3-rc.1", std::nullopt},
      {"vv1.2.3", std::nullopt},              {"1.2", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(normalize_codex_version(c.tag), c.version);
  }
  EXPECT_TRUE(is_claude_version("2.0.14"));
  EXPECT_TRUE(is_claude_version("2.0.14-beta.1"));
  EXPECT_FALSE(is_claude_version("v1.2"));
  EXPECT_FALSE(is_claude_version("1.2.3/../x"));
  EXPECT_EQ(version_at_line_end("codex-cli 1.2.3"), "1.2.3");
  // The version has to be the last thing on the line; here "(Claude Code)" follows it, so there is
  // no result.
  EXPECT_EQ(version_at_line_end("2.0.14 (Claude Code)"), std::nullopt);
}

TEST(ReleaseSources, AssetsOfAListing) {
  // The entry that is not an object must be stepped over, not end the search, because the assets
  // asked for come after it.
  const nlohmann::json assets = nlohmann::json::array({
      "not an object",
      {{"name", "codex-package-x86_64-unknown-linux-musl.tar.gz"},
       {"browser_download_url", "https://example.test/p.tar.gz"},
       {"digest", "sha256:" + kHex},
       {"size", -1}},
      {{"name", "odd-size"}, {"browser_download_url", "u"}, {"digest", "sha256:" + kHex},
       {"size", 1.5}},
      {{"name", "sized"}, {"browser_download_url", "u"}, {"digest", "sha256:" + kHex},
       {"size", 42}},
      {{"name", "sha512"}, {"browser_download_url", "u"}, {"digest", "sha512:" + kHex}},
      {{"name", "no-url"}, {"digest", "sha256:" + kHex}},
  });
  auto package = find_release_asset(assets, "codex-package-x86_64-unknown-linux-musl.tar.gz",
                                    GithubFallback{"https://gh.test/dl/", "1.2.3"});
  ASSERT_TRUE(package);
  EXPECT_EQ(package->sha256, kLower);
  EXPECT_EQ(package->size, std::nullopt);
  EXPECT_EQ(package->fallback_url,
            "https://gh.test/dl/rust-v1.2.3/codex-package-x86_64-unknown-linux-musl.tar.gz");
  // A size of 1.5, like the -1 above, costs the asset its size but not its place in the result.
  EXPECT_EQ(find_release_asset(assets, "odd-size", std::nullopt)->size, std::nullopt);
  EXPECT_EQ(find_release_asset(assets, "sized", std::nullopt)->size, 42u);
  EXPECT_EQ(find_release_asset(assets, "sized", std::nullopt)->fallback_url, std::nullopt);
  EXPECT_EQ(find_release_asset(assets, "sha512", std::nullopt).error().message,
            "sha512: SHA-256 값이 없습니다");
  EXPECT_EQ(find_release_asset(assets, "no-url", std::nullopt).error().message,
            "no-url: 주소가 없습니다");

  // Assets that are not an array count as an empty list, so the error names the missing package.
  const nlohmann::json listing = {{"tag_name", "rust-v1.2.3"}, {"assets", "not an array"}};
  EXPECT_EQ(read_codex_release(listing, release_targets("x86_64"), std::nullopt).error().message,
            "codex-package-x86_64-unknown-linux-musl.tar.gz이(가) 없습니다");
  // The tag is judged before the assets: this listing lacks both, yet the error speaks of the
  // version.
  EXPECT_EQ(read_codex_release({{"tag_name", "nightly"}}, release_targets("x86_64"), std::nullopt)
                .error()
                .message,
            "Codex 버전을 읽지 못했습니다");
}

TEST(ReleaseSources, ChecksumLists) {
  const std::string name = "codex-package-x86_64-unknown-linux-musl.tar.gz";
  EXPECT_EQ(checksum_from_sums(kHex + "  *dist/" + name + "\r\n", name), kLower);
  // The first line has the right name, but "0123" is too short for a digest, so the search goes on
  // to the second line.
  EXPECT_EQ(checksum_from_sums("0123  " + name + "\n" + kHex + " " + name + " extra\n", name),
            kLower);
  // A longer name that merely ends in the wanted one is no match, and a digest without a name is
  // none either.
  EXPECT_EQ(checksum_from_sums(kHex + "  other-" + name + "\n" + kHex, name), std::nullopt);
  EXPECT_EQ(checksum_from_sums(kHex + "\u3000dist\\" + name, name), kLower);
}

TEST(ReleaseSources, TargetsAndAddresses) {
  EXPECT_EQ(release_targets("x86_64").claude_platform, "linux-x64");
  EXPECT_EQ(release_targets("x86_64").codex_target, "x86_64-unknown-linux-musl");
  EXPECT_EQ(release_targets("aarch64").claude_platform, "linux-arm64");
  EXPECT_EQ(release_targets("aarch64").codex_target, "aarch64-unknown-linux-musl");
  // Both trailing slashes of the base are dropped before the path is joined on.
  EXPECT_EQ(github_asset_url("https://gh.test/dl//", "1.2.3", "f"), "https://gh.test/dl/rust-v1.2.3/f");
}

}  // namespace
}  // namespace mireudam::ai::setup
