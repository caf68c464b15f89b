/*
 * Runs the clipboard bridge against an in-memory clipboard and an opener that records addresses
 * instead of starting a browser. Sending seals the prompt with the output rules and the nonce,
 * copies it, and only then opens a site if asked, so a failed copy opens nothing and a failed site
 * step leaves the prompt copied. Receiving reads the same clipboard back, which is how the tests
 * see what was left there. The status part compares the configured sites with the built-in ones
 * and names the hosts that differ.
 */
#include "providers/clipboard_bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "providers/envelope.h"
#include "support/recording_opener.h"
#include "util/clock.h"

namespace mireudam::ai {
namespace {

using testing::RecordingOpener;

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one.
ClipboardManifest builtin_section() {
  auto manifest = builtin_providers_manifest();
  EXPECT_TRUE(manifest.has_value());
  return manifest->providers.clipboard;
}

// Replaces only the sites; everything else stays as built in, so a test varies one thing at a
// time.
ClipboardManifest section_with(std::vector<ClipboardSite> sites) {
  ClipboardManifest section = builtin_section();
  section.sites = std::move(sites);
  return section;
}

// The prompt ends in spaces, a newline and a tab on purpose: sealing has to strip them before it
// adds the rules. The last field is a system instruction, which must not reach the clipboard.
const RunRequest kRequest{"학생A의 활동을 정리해 주세요.  \n\t", "a1b2c3",
                          std::string("시스템 지시문")};

// The expected clipboard text, built with the library's own sealing function. It would follow any
// change made there, so the first test also checks the beginning and the end literally.
std::string sealed() { return append_output_rules(kRequest.prompt, kRequest.nonce); }

// A platform clipboard that fails or throws on every access.
class BrokenClipboard final : public platform::ClipboardBackend {
 public:
  explicit BrokenClipboard(bool throws) : throws_(throws) {}
  Result<void> write_text(std::string_view) override {
    // The text "boom" is not expected anywhere: a thrown exception is reported with a fixed
    // detail, while a returned failure keeps its own text.
    if (throws_) throw std::runtime_error("boom");
    return fail("The native clipboard is not accessible due to being held by another party.");
  }
  Result<std::optional<std::string>> read_text() override {
    if (throws_) throw std::runtime_error("boom");
    return fail("The native clipboard is not accessible due to being held by another party.");
  }

 private:
  bool throws_;
};

TEST(ClipboardBridge, SendWritesTheSealedPromptOnly) {
  platform::MemoryClipboard clipboard;
  RecordingOpener opener;
  ClipboardBridge bridge(section_with({}), "", clipboard, opener.opener(), false);

  // The section has no sites, which would be an error if one were to be opened; with open_site
  // false the list does not matter.
  ASSERT_TRUE(bridge.send(kRequest, /*open_site=*/false).has_value());

  auto text = clipboard.read_text();
  ASSERT_TRUE(text.has_value());
  // The first star unwraps the result, the second the optional text inside it.
  EXPECT_EQ(**text, sealed());
  EXPECT_EQ(text->value().find("시스템 지시문"), std::string::npos);
  EXPECT_TRUE(text->value().starts_with("학생A의 활동을 정리해 주세요.\n\n### 출력 규칙\n"));
  EXPECT_TRUE(text->value().ends_with("\n<<<MRD:END:a1b2c3>>>"));
  EXPECT_TRUE(opener.opened().empty());
}

TEST(ClipboardBridge, OpensTheChosenSiteOrTheFirst) {
  platform::MemoryClipboard clipboard;
  // "claude" is the second built-in site, index 1. An unknown id and an empty one both fall back
  // to index 0 and do not fail.
  for (auto [chosen, expected] : std::vector<std::pair<std::string, std::size_t>>{
           {"claude", 1}, {"nope", 0}, {"", 0}}) {
    RecordingOpener opener;
    ClipboardManifest section = builtin_section();
    ClipboardBridge bridge(section, chosen, clipboard, opener.opener(), false);
    ASSERT_TRUE(bridge.send(kRequest, true).has_value()) << chosen;
    EXPECT_EQ(opener.opened(), std::vector<std::string>{section.sites[expected].url}) << chosen;
  }
}

TEST(ClipboardBridge, SiteStepsThatFailLeaveThePromptCopied) {
  const std::vector<ClipboardSite> good{{"x", "X", "https://x.example/"}};
  struct Case {
    // The address is checked as written, without trimming or lower-casing: capital HTTPS and a
    // leading space are both refused. The detail repeats the address unchanged, hence the two
    // spaces after the colon in one of the cases.
    std::vector<ClipboardSite> sites;
    bool has_opener;
    std::optional<std::string> opener_failure;
    std::string detail;
  };
  const std::vector<Case> cases{
      {{}, true, std::nullopt, "providers.json에 사이트가 없습니다"},
      {{{"x", "X", "HTTPS://x.example/"}}, true, std::nullopt,
       "허용되지 않는 주소: HTTPS://x.example/"},
      {{{"x", "X", " https://x.example/"}}, true, std::nullopt,
       "허용되지 않는 주소:  https://x.example/"},
      {{{"x", "X", "file:///etc/passwd"}}, true, std::nullopt,
       "허용되지 않는 주소: file:///etc/passwd"},
      {good, false, std::nullopt, "브라우저를 열 수 없는 환경입니다"},
      {good, true, "no handler", "no handler"},
  };
  for (const auto& c : cases) {
    platform::MemoryClipboard clipboard;
    RecordingOpener opener(c.opener_failure);
    // Left empty, it stands for an environment with no way to open a browser, which is a different
    // failure from an opener that reports one.
    std::optional<UrlOpener> maybe;
    if (c.has_opener) maybe = opener.opener();
    ClipboardBridge bridge(section_with(c.sites), "x", clipboard, maybe, false);

    auto sent = bridge.send(kRequest, true);
    ASSERT_FALSE(sent.has_value()) << c.detail;
    // The message is the same in every case; only the detail tells the causes apart.
    EXPECT_EQ(sent.error(),
              (AiError{AiErrorCode::kUnknown,
                       "프롬프트는 복사했지만 사이트를 열지 못했습니다. 브라우저에서 직접 열어 "
                       "붙여 넣으세요.",
                       c.detail, false, std::nullopt}));
    // Reading the sealed text back proves that the copy was made before the site step failed.
    EXPECT_EQ(bridge.receive().value(), sealed()) << c.detail;
    // Picks the cases with a refused address, which must be stopped before the opener sees it.
    if (c.detail.starts_with("허용되지")) {
      EXPECT_TRUE(opener.opened().empty());
    }
  }
}

TEST(ClipboardBridge, BackendFailuresBecomeTheClipboardFailure) {
  for (bool throws : {false, true}) {
    BrokenClipboard clipboard(throws);
    RecordingOpener opener;
    ClipboardBridge bridge(builtin_section(), "", clipboard, opener.opener(), false);
    // Both kinds of failure give the same error apart from this detail, and sending and receiving
    // report it alike.
    const std::string detail =
        throws ? "clipboard thread panicked"
               : "The native clipboard is not accessible due to being held by another party.";
    const AiError expected{AiErrorCode::kUnknown,
                           "클립보드를 쓸 수 없습니다. 다른 프로그램이 클립보드를 잡고 있으면 "
                           "닫고 다시 시도하세요.",
                           detail, true, AiAction::kRetry};

    auto sent = bridge.send(kRequest, true);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), expected);
    // A site was asked for, but the failed copy ends the send first.
    EXPECT_TRUE(opener.opened().empty());
    auto read = bridge.receive();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), expected);
  }
}

TEST(ClipboardBridge, EmptyClipboardReadsAsEmptyText) {
  platform::MemoryClipboard clipboard;
  ClipboardBridge bridge(builtin_section(), "", clipboard, std::nullopt, false);
  // Nothing was written, so the backend has no text to give; that reads as an empty string and not
  // as a failure.
  auto read = bridge.receive();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "");
}

TEST(ClipboardBridge, StatusNamesHostsThatAreNotBuiltIn) {
  platform::MemoryClipboard clipboard;
  util::FakeClock clock;
  ClipboardManifest section = builtin_section();
  section.mode = ProviderMode::kSync;  // kept, never reported

  ClipboardBridge plain(section, "", clipboard, std::nullopt, false, clock);
  ProviderStatus status = plain.status(true);
  EXPECT_EQ(status.mode, ProviderMode::kRoundtrip);
  EXPECT_EQ(status.sites, section.sites);
  EXPECT_FALSE(status.data_warning.has_value());
  // The flag was false, so the status carries no value and the JSON leaves the key out, whereas
  // installed and loggedIn are written as null.
  EXPECT_FALSE(status.override_active.has_value());
  EXPECT_FALSE(status.installed.has_value());
  EXPECT_EQ(status.checked_at, "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(plain.as_sync(), nullptr);
  EXPECT_EQ(plain.as_roundtrip(), &plain);
  auto json = provider_status_json(status);
  EXPECT_TRUE(json.at("installed").is_null());
  EXPECT_TRUE(json.at("loggedIn").is_null());
  EXPECT_FALSE(json.contains("overrideActive"));

  ClipboardManifest changed = builtin_section();
  changed.sites.push_back({"a", "A", "https://evil.example/a"});
  // Hosts are trimmed and lower-cased, so this is the same host as the line above and is named
  // once. The next address has no host at all, so its trimmed text is named instead.
  changed.sites.push_back({"b", "B", "  https://EVIL.example/b "});
  changed.sites.push_back({"c", "C", " not a url "});
  changed.sites.front().url = " " + changed.sites.front().url + "\t";  // still built in
  ClipboardBridge overridden(changed, "", clipboard, std::nullopt, true, clock);
  status = overridden.status(false);
  // Three sites were added but two names appear, in the order of the list.
  EXPECT_EQ(status.data_warning, "복사·붙이기 사이트 주소가 기본값과 다릅니다: evil.example, not a url");
  EXPECT_EQ(status.override_active, true);
}

TEST(ClipboardBridge, UnreadableBuiltInMakesEverySiteUnknown) {
  // With no built-in list to compare against, even the built-in sites are reported as unknown.
  const BuiltinManifestBytes missing = [] { return std::optional<std::string_view>(); };
  EXPECT_EQ(unknown_clipboard_hosts(builtin_section().sites, missing),
            (std::vector<std::string>{"chatgpt.com", "claude.ai", "gemini.google.com", "wrtn.ai"}));
}

}  // namespace
}  // namespace mireudam::ai
