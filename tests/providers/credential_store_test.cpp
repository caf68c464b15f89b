/*
 * Checks how provider keys are trimmed, limited, deleted and read back through write_secret and
 * read_secret. The first two tests use a store in memory and need nothing from the system. The
 * last two use the platform keyring and skip themselves unless MRD_KEYRING_SESSION names the
 * session they need. Those two also capture the log from before the store is made, and look for
 * the keys in it at the end.
 */
#include "providers/credential_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/log_capture.h"
#include "base/version.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

// The piece may be several bytes long, so a key can be built by code points; a count of zero gives
// an empty string.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// What the shell prints for `command` (its standard output).
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A pipe that can't be opened gives the same empty text as a command that prints nothing, and
  // the exit status is dropped. Callers therefore compare with text they expect.
  if (pipe == nullptr) return out;
  char buffer[256];
  // Appending by the count read keeps NUL bytes; the loop ends when fread returns 0.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The rules that hold whatever the store: run over the in-memory store.
TEST(CredentialStore, TrimsDeletesAndRefusesOverlongKeys) {
  platform::MemorySecretStore store;
  ASSERT_TRUE(write_secret(store, ProviderId::kOpenaiCompat, " sk-x \n"));
  EXPECT_EQ(*read_secret(store, ProviderId::kOpenaiCompat), std::optional<std::string>("sk-x"));
  // A key that was not stored is a successful read of nothing, not an error.
  EXPECT_EQ(*read_secret(store, ProviderId::kGeminiApi), std::nullopt);

  // The limit of 2560 fits a count of UTF-16 bytes. 1280 letters take 1280 * 2 = 2560 and pass,
  // while 1281 take 2562. The emoji needs two units, 4 bytes, so 640 of them make 2560 and 641
  // make 2564.
  const std::string limit = repeated("k", 1280);
  ASSERT_TRUE(write_secret(store, ProviderId::kGeminiApi, limit));
  for (const std::string& too_long : {repeated("k", 1281), repeated("\xF0\x9F\x98\x80", 641)}) {
    auto refused = write_secret(store, ProviderId::kGeminiApi, too_long);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (AiError{AiErrorCode::kUnknown, "자격 증명 저장소 오류",
                       "Attribute 'password' is longer than platform limit of 2560 chars", false,
                       std::nullopt}));
    // A refused write must leave the earlier key in place.
    EXPECT_EQ(*read_secret(store, ProviderId::kGeminiApi), std::optional<std::string>(limit));
  }
  ASSERT_TRUE(write_secret(store, ProviderId::kGeminiApi, repeated("\xF0\x9F\x98\x80", 640)));

  for (const std::optional<std::string>& blank :
       {std::optional<std::string>(" \t\n"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    // The first blank deletes sk-x. The next two find nothing left to delete and still succeed.
    ASSERT_TRUE(write_secret(store, ProviderId::kOpenaiCompat, blank));
    EXPECT_EQ(*read_secret(store, ProviderId::kOpenaiCompat), std::nullopt);
  }
}

TEST(CredentialStore, StoreFailuresAndForeignBytesBecomeTheErrorValue) {
  platform::MemorySecretStore store;
  // Writing to the store directly gets bytes in that are not UTF-8. The account name has to be the
  // one read_secret uses for this provider.
  ASSERT_TRUE(store.write("gemini-api", "\xFF\xFE", "x"));
  auto foreign = read_secret(store, ProviderId::kGeminiApi);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().detail, "Data is not UTF-8 encoded");

  ASSERT_TRUE(write_secret(store, ProviderId::kOpenaiCompat, "sk-old"));
  store.set_failure("Platform secure storage failure: broken");
  auto failed = write_secret(store, ProviderId::kOpenaiCompat, "sk-new");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (AiError{AiErrorCode::kUnknown, "자격 증명 저장소 오류",
                                     "Platform secure storage failure: broken", false,
                                     std::nullopt}));
  // The failure stays set until it is cleared, so it has to go before the old key can be read
  // back.
  store.set_failure(std::nullopt);
  EXPECT_EQ(*read_secret(store, ProviderId::kOpenaiCompat), std::optional<std::string>("sk-old"));
}

// The real keyring: these run only inside the private sessions that keyring_session.sh starts
// (MRD_KEYRING_SESSION=keyring with a gnome-keyring, =none without any Secret Service).
bool in_session(const char* kind) {
  const char* session = std::getenv("MRD_KEYRING_SESSION");
  // The null test comes first, because building a std::string from a null pointer is undefined.
  // With the variable unset both keyring tests skip.
  return session != nullptr && std::string(session) == kind;
}

TEST(KeyringStore, StoresTrimmedKeysDeletesAndKeepsTheOldKeyOnRefusal) {
  if (!in_session("keyring")) GTEST_SKIP() << "runs in the keyring session only";
  log::ScopedCapture log;
  auto store = platform::keyring_secret_store(kApplicationId, std::chrono::seconds(20));
  ASSERT_TRUE(write_secret(*store, ProviderId::kOpenaiCompat, " sk-x \n"));
  // secret-tool reads the entry from outside the program. This proves that the key was trimmed
  // before it was stored, not on reading, and fixes the service and account attributes.
  EXPECT_EQ(command_output("secret-tool lookup service kr.mireudam.app account openai-compat"),
            "sk-x");
  EXPECT_EQ(*read_secret(*store, ProviderId::kOpenaiCompat), std::optional<std::string>("sk-x"));

  ASSERT_TRUE(write_secret(*store, ProviderId::kOpenaiCompat, "  "));
  ASSERT_TRUE(write_secret(*store, ProviderId::kOpenaiCompat, std::nullopt));
  EXPECT_EQ(*read_secret(*store, ProviderId::kOpenaiCompat), std::nullopt);

  const std::string limit = repeated("k", 1280);
  ASSERT_TRUE(write_secret(*store, ProviderId::kGeminiApi, limit));
  EXPECT_FALSE(write_secret(*store, ProviderId::kGeminiApi, repeated("k", 1281)));
  EXPECT_FALSE(write_secret(*store, ProviderId::kGeminiApi, repeated("\xF0\x9F\x98\x80", 641)));
  EXPECT_EQ(*read_secret(*store, ProviderId::kGeminiApi), std::optional<std::string>(limit));

  // The shell's printf turns the octal escapes into the bytes FF FE. The attributes must match
  // those the store looks up, or the read would find no entry.
  ASSERT_EQ(std::system("printf '\\377\\376' | secret-tool store --label=t service kr.mireudam.app "
                        "account codex-cli"),
            0);
  auto foreign = read_secret(*store, ProviderId::kCodexCli);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().detail, "Data is not UTF-8 encoded");

  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("sk-x"), std::string::npos) << line;
    EXPECT_EQ(line.find(limit), std::string::npos);
  }
}

TEST(NoKeyringStore, CallsFailQuicklyWithTheNoServiceDetail) {
  if (!in_session("none")) GTEST_SKIP() << "runs in the session without a Secret Service only";
  log::ScopedCapture log;
  auto store = platform::keyring_secret_store(kApplicationId, std::chrono::seconds(20));
  const auto start = std::chrono::steady_clock::now();
  auto read = read_secret(*store, ProviderId::kGeminiApi);
  auto written = write_secret(*store, ProviderId::kGeminiApi, "sk-secret-value");
  // Both calls together must end within 2 seconds, far below the 20 given to the store, so neither
  // may wait that time out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_FALSE(read);
  ASSERT_FALSE(written);
  for (const AiError& error : {read.error(), written.error()}) {
    EXPECT_EQ(error.code, AiErrorCode::kUnknown);
    EXPECT_EQ(error.message, "자격 증명 저장소 오류");
    ASSERT_TRUE(error.detail);
    // Just the start is compared, since the text after the open parenthesis can differ between
    // systems.
    EXPECT_TRUE(error.detail->starts_with(
        "Couldn't access platform secure storage: 키링(Secret Service)에 연결하지 못했어요. "
        "gnome-keyring 같은 키링 프로그램이 켜져 있고 잠금이 풀려 있어야 해요. ("))
        << *error.detail;
    EXPECT_EQ(error.detail->find("sk-secret-value"), std::string::npos);
  }
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("sk-secret-value"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace mireudam::ai
