/*
 * Sends settings_get and settings_set through the command harness and checks that the reply, the
 * settings held in memory and the bytes of settings.json agree. A typical test fetches the current
 * settings, edits a few fields, sends the whole object back and then looks at those three views.
 * The fixture runs the store on a fake clock, which makes the update stamps exact. The harness's
 * file system and memo shortcut count or record what is asked of them and can be told to fail, so
 * a refused save can be shown to have left things as they were.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "storage/settings.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "util/clock.h"

namespace mireudam::commands {
namespace {

using platform::FaultInjectingFileSystem;
using Operation = platform::FaultInjectingFileSystem::Operation;

// A workbench object with its required keys and `shortcut`.
nlohmann::json workbench_with(std::string_view shortcut) {
  // All the keys are filled in, so a case about one missing key has to erase just that one.
  return {{"model", "auto"},
          {"lowfx", false},
          {"showSent", false},
          {"guided", true},
          {"memoShortcut", shortcut}};
}

// The options keep a pointer to the clock, not a copy: the caller's clock must outlive any harness
// built from them, and moving it later changes what the store sees.
testing::HarnessOptions options_with(const util::Clock& clock) {
  testing::HarnessOptions options;
  options.services.store.clock = &clock;
  return options;
}

class SettingsCommandsTest : public ::testing::Test {
 protected:
  std::filesystem::path settings_file() {
    return harness_.state().paths().data_dir / "settings.json";
  }
  // Binary mode keeps line ends as they are, so the result can be compared byte for byte. A file
  // that cannot be opened gives an empty string, not a failure.
  std::string file_bytes() {
    std::ifstream in(settings_file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Returns a value, so a `before` taken from it does not follow later saves.
  storage::Settings live() { return harness_.state().store_read().settings_snapshot(); }

  // What the page would send: the settings as answered, changed by `change`.
  template <class Change>
  nlohmann::json next_with(Change change) {
    // The settings are fetched anew on each call, so edits from an earlier, refused attempt do not
    // leak into the next one.
    auto reply = harness_.invoke("main", "settings_get");
    nlohmann::json next = nlohmann::json::parse(reply.json());
    change(next);
    return next;
  }

  dispatch::CommandReply set(const nlohmann::json& next) {
    return harness_.invoke("main", "settings_set", {{"next", next}});
  }

  // Must stay above `harness_`: members are built in this order and destroyed in reverse, and the
  // harness's store points at this clock.
  util::FakeClock clock_;
  testing::CommandHarness harness_{options_with(clock_)};
};

TEST_F(SettingsCommandsTest, GetAnswersTheStoredRecordToTheMainWindowOnly) {
  auto reply = harness_.invoke("main", "settings_get");
  ASSERT_TRUE(reply.ok()) << reply.json();
  EXPECT_EQ(reply.json(), storage::write_settings(live()));
  // Compared as parsed values, so the file's layout may differ from the reply's.
  EXPECT_EQ(nlohmann::json::parse(reply.json()), nlohmann::json::parse(file_bytes()));

  auto refused = harness_.invoke("memo", "settings_get");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(testing::reply_sentence(refused), "Command settings_get not allowed by ACL");
  // A null `next` is no settings object, yet the answer is the ACL sentence: the window is checked
  // before the arguments.
  auto set_refused = harness_.invoke("memo", "settings_set", {{"next", nullptr}});
  EXPECT_EQ(testing::reply_sentence(set_refused), "Command settings_set not allowed by ACL");
}

TEST_F(SettingsCommandsTest, TheMemoWindowReachesNoteSave) {
  // The call is built by hand because `invoke` returns just the reply, and this test also needs
  // the dispatch outcome.
  dispatch::CommandCall call;
  call.name = "note_save";
  call.window = "memo";
  call.origin = dispatch::PageOrigin::kLocal;
  // No note is given, so the command itself may well refuse the call. The test rules out the ACL
  // refusal and nothing more.
  call.args = nlohmann::json::object();
  std::promise<dispatch::CommandReply> answered;
  auto answer = answered.get_future();
  auto outcome = harness_.dispatcher().dispatch(
      call, [&answered](dispatch::CommandReply reply) { answered.set_value(std::move(reply)); });
  EXPECT_NE(outcome, dispatch::DispatchOutcome::kRefused);
  // A limited wait: a command that never answers fails here, where a bare `get()` would hang the
  // run.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(testing::reply_sentence(answer.get()), "Command note_save not allowed by ACL");
}

TEST_F(SettingsCommandsTest, SetStampsKeepsTheFolderFieldsAndRewritesTheFileWhole) {
  const storage::Settings before = live();
  // Counted beforehand, so renames made while the harness started do not matter; the save itself
  // must add exactly one.
  const int renames = harness_.files().calls(Operation::kRename);
  auto reply = set(next_with([](nlohmann::json& next) {
    next["profile"]["teacherName"] = "김선생";
    // The page may send these three fields, but its values do not count: device id and schema
    // version stay as stored, and the stamp is made by the save.
    next["deviceId"] = "another-device";
    next["schemaVersion"] = 7;
    next["updatedAt"] = "2001-01-01T00:00:00.000Z";
  }));
  ASSERT_TRUE(reply.ok()) << reply.json();
  const storage::Settings after = live();
  EXPECT_EQ(after.profile.teacher_name, "김선생");
  EXPECT_EQ(after.device_id, before.device_id);
  EXPECT_EQ(after.schema_version, before.schema_version);
  // The clock has not moved: the stamp is the stored one plus a millisecond.
  EXPECT_EQ(before.updated_at, "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(after.updated_at, "2025-03-01T00:00:00.001Z");
  EXPECT_EQ(reply.json(), storage::write_settings(after));
  EXPECT_EQ(file_bytes(), storage::settings_file_text(after));
  EXPECT_EQ(harness_.files().calls(Operation::kRename), renames + 1);
  EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".tmp"));

  // A save that changes nothing is stamped too. With the clock still at .000 and .001 stored, the
  // next stamp is .002, so stamps keep rising.
  auto again = set(next_with([](nlohmann::json&) {}));
  ASSERT_TRUE(again.ok()) << again.json();
  EXPECT_EQ(live().updated_at, "2025-03-01T00:00:00.002Z");
  // Now the clock is ahead of the stored stamp, and its reading is used without the extra
  // millisecond.
  clock_.advance(std::chrono::minutes(5));
  ASSERT_TRUE(set(next_with([](nlohmann::json&) {})).ok());
  EXPECT_EQ(live().updated_at, "2025-03-01T00:05:00.000Z");
}

TEST_F(SettingsCommandsTest, SetNormalisesAddressFoldersAndShownSections) {
  auto reply = set(next_with([](nlohmann::json& next) {
    // U+3000, the ideographic space, is trimmed like an ordinary one.
    next["ai"]["openaiCompatBaseUrl"] = "\u3000 http://localhost:11434/v1 ";
    // 600 is the highest timeout accepted, and the 10 further down the lowest; 9 and 601 are
    // refused in the next test.
    next["ai"]["timeoutSec"] = 600;
    next["data"] = {{"extraBackupDir", "   "}, {"updateFolder", " /srv/update "}};
    // The blank entry and the second "a" go. " a" stays with its space, because entries are
    // compared as written, not trimmed.
    next["sections"]["showHidden"] = {"a", " ", "a", "b", " a"};
  }));
  ASSERT_TRUE(reply.ok()) << reply.json();
  const storage::Settings after = live();
  EXPECT_EQ(after.ai.openai_compat_base_url, "http://localhost:11434/v1");
  EXPECT_EQ(after.ai.timeout_sec, 600u);
  EXPECT_EQ(after.data.extra_backup_dir, std::nullopt);
  EXPECT_EQ(after.data.update_folder, "/srv/update");
  EXPECT_EQ(after.sections.show_hidden, (std::vector<std::string>{"a", "b", " a"}));
  EXPECT_EQ(file_bytes(), storage::settings_file_text(after));

  ASSERT_TRUE(set(next_with([](nlohmann::json& next) {
                // A blank address is stored as empty text, unlike a malformed one, which is
                // refused.
                next["ai"]["openaiCompatBaseUrl"] = "   ";
                next["ai"]["timeoutSec"] = 10;
                // `updateFolder` is left out here, and the "/srv/update" saved before disappears:
                // an absent folder is cleared, not kept.
                next["data"] = {{"extraBackupDir", "   "}};
              })).ok());
  EXPECT_EQ(live().ai.openai_compat_base_url, "");
  EXPECT_EQ(nlohmann::json::parse(file_bytes())["data"], nlohmann::json::object());
}

TEST_F(SettingsCommandsTest, BadInputGivesItsSentenceAndChangesNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because none of the lambdas below captures anything.
    void (*change)(nlohmann::json&);
    std::string sentence;
  };
  const Case kCases[] = {
      {"timeout 9", [](nlohmann::json& next) { next["ai"]["timeoutSec"] = 9; },
       "AI 응답 대기 시간은 10~600초 사이로 정해 주세요."},
      {"timeout 601", [](nlohmann::json& next) { next["ai"]["timeoutSec"] = 601; },
       "AI 응답 대기 시간은 10~600초 사이로 정해 주세요."},
      {"http to another computer",
       [](nlohmann::json& next) { next["ai"]["openaiCompatBaseUrl"] = " http://example.com/v1"; },
       "AI 서버 주소는 https://로 시작해야 합니다(이 PC 안의 http://127.0.0.1·http://localhost만 "
       "예외). API 키가 암호화되지 않은 채 example.com 로 전송될 수 있어 막았습니다."},
      {"no address",
       [](nlohmann::json& next) { next["ai"]["openaiCompatBaseUrl"] = "openrouter.ai"; },
       "AI 서버 주소가 올바르지 않습니다: openrouter.ai"},
      {"workbench without guided",
       [](nlohmann::json& next) {
         next["workbench"] = workbench_with("Ctrl+Alt+M");
         next["workbench"].erase("guided");
       },
       "invalid args `next` for command `settings_set`: missing field `guided`"},
      {"timeout as text", [](nlohmann::json& next) { next["ai"]["timeoutSec"] = "120"; },
       "invalid args `next` for command `settings_set`: invalid type: string \"120\", expected "
       "u32"},
  };
  const storage::Settings before = live();
  const std::string bytes = file_bytes();
  const int creates = harness_.files().calls(Operation::kCreate);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = set(next_with(c.change));
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(testing::reply_sentence(reply), c.sentence);
    EXPECT_EQ(live(), before);
    EXPECT_EQ(file_bytes(), bytes);
  }
  // Checked once for all the cases: not even a temporary file was begun, so the refusals come
  // before any writing.
  EXPECT_EQ(harness_.files().calls(Operation::kCreate), creates);
}

TEST_F(SettingsCommandsTest, AFailedWriteKeepsFileAndRecordAndSwitchesTheShortcutBack) {
  const storage::Settings before = live();
  const std::string bytes = file_bytes();
  // Only writes fail, so the settings_get inside `next_with` still answers. The fault is lifted
  // right after the save.
  harness_.files().inject_failure(Operation::kWrite, ENOSPC, FaultInjectingFileSystem::kEveryTime);
  auto reply = set(next_with([](nlohmann::json& next) {
    next["profile"]["teacherName"] = "김선생";
    next["workbench"] = workbench_with("Ctrl+Shift+K");
  }));
  harness_.files().clear();
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(testing::reply_sentence(reply), "저장하지 못했습니다(" + settings_file().string() +
                                                "): No space left on device (os error 28)");
  EXPECT_EQ(live(), before);
  EXPECT_EQ(file_bytes(), bytes);
  EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".tmp"));
  // The shortcut is switched before the file is written, so a failed write has to undo it: first
  // old to new, then new to old.
  EXPECT_EQ(harness_.memo_shortcut().calls(),
            (std::vector<testing::ShortcutChange>{{"Ctrl+Alt+M", "Ctrl+Shift+K"},
                                                  {"Ctrl+Shift+K", "Ctrl+Alt+M"}}));
  EXPECT_EQ(harness_.memo_shortcut().registered(), "Ctrl+Alt+M");
  EXPECT_EQ(harness_.invoke("main", "settings_get").json(), storage::write_settings(before));
}

TEST_F(SettingsCommandsTest, AShortcutThatCannotBeUsedStopsTheSave) {
  const storage::Settings before = live();
  const std::string bytes = file_bytes();
  const std::string sentence =
      "「Shift+K」 단축키를 쓸 수 없어요. 다른 프로그램이 이미 쓰고 있을 수 "
      "있어요. 다른 조합으로 바꿔 주세요.";
  // The reply must pass this sentence on word for word. The teacher name sent in the same request
  // must not be saved either.
  harness_.memo_shortcut().refuse_next(sentence);
  auto reply = set(next_with([](nlohmann::json& next) {
    next["profile"]["teacherName"] = "김선생";
    next["workbench"] = workbench_with("Shift+K");
  }));
  EXPECT_EQ(testing::reply_sentence(reply), sentence);
  EXPECT_EQ(live(), before);
  EXPECT_EQ(file_bytes(), bytes);
  // The refused attempt is the one call; nothing had been switched, so there is nothing to switch
  // back.
  EXPECT_EQ(harness_.memo_shortcut().calls().size(), 1u);
}

}  // namespace
}  // namespace mireudam::commands
