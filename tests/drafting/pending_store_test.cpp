/*
 * Checks how sealed requests survive a restart: they are written as JSON files, loaded by a new
 * store, and revalidated against the current roster before they are sent. A request sealed in this
 * run keeps its send texts in memory, while a loaded one has none until revalidation succeeds. The
 * tests steer this through the fixture's clock, by editing files before restart() reads them, and
 * by changing the roster afterwards, so the order of these steps matters.
 */
#include "providers/pending_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "drafting/internal/revalidate.h"
#include "platform/file_access.h"
#include "seal_fixture.h"

namespace mireudam::ai::pipeline::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
  // A file that cannot be read gives an empty string, not a failure.
  auto bytes = platform::read_file(path);
  return bytes ? *bytes : std::string();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps line ends as given. The stream is a temporary and closes with this
  // statement, so the text is on disk before a restart reads it.
  std::ofstream(path, std::ios::binary) << text;
}

const char* const kChanged =
    "준비한 뒤 명단이나 프로그램이 바뀌어 이 요청을 그대로 보낼 수 없습니다. 다시 준비해 주세요.";

class PendingStoreTest : public SealFixture {
 protected:
  std::string sealed(const std::string& body, std::optional<std::string> system = std::nullopt) {
    // A failed seal is reported here but does not stop the test; the caller then gets an empty id.
    auto prepared = seal(input(body, std::move(system), storage::ProviderId::kClaudeCli));
    EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message);
    return prepared ? prepared->request_id : std::string();
  }
  std::filesystem::path file_of(const std::string& id) const {
    return pending_dir() / (id + ".json");
  }
};

TEST_F(PendingStoreTest, ARestartKeepsLiveRequestsAndRevalidatesThemOnce) {
  const std::string id = sealed("김민준은 이서연과 토론함.", "김보람을 언급하지 마세요.");
  const std::string old_id = [&] {
    // The clock goes back for this one seal and then returns, so this request expires two hours
    // before the first.
    clock_.advance(-std::chrono::hours(2));
    std::string older = sealed("활동함.");
    clock_.advance(std::chrono::hours(2));
    return older;
  }();
  // The first request is now 23 hours old and still live, the older one 25 hours and expired.
  clock_.advance(std::chrono::hours(23));
  auto restarted = restart();

  auto entry = restarted->get(id);
  ASSERT_TRUE(entry);
  // The send texts are not restored from the file, which is what makes revalidation necessary.
  EXPECT_FALSE(entry->send_texts);
  auto send = revalidate_pending_request(*restarted, *entry, *store_);
  ASSERT_TRUE(send) << send.error().message;
  EXPECT_EQ(send->prompt, entry->request.scrubbed_prompt);
  EXPECT_EQ(send->system_prompt, entry->request.system_prompt);
  // Success is stored as well as returned: a fresh get now carries the texts, so they need not be
  // derived again.
  EXPECT_EQ(restarted->get(id)->send_texts, *send);

  // Sealed 25 hours ago by now: gone with its file.
  EXPECT_FALSE(restarted->get(old_id));
  // Now the first request is 25 hours old too, and the next restart must delete its file.
  clock_.advance(std::chrono::hours(2));
  EXPECT_EQ(restart()->get(id).error().code, AiErrorCode::kRequestExpired);
  EXPECT_FALSE(std::filesystem::exists(file_of(id)));
  EXPECT_FALSE(std::filesystem::exists(file_of(old_id)));
}

TEST_F(PendingStoreTest, LoadingDeletesLeftOversAndUnreadableFilesOnly) {
  const std::string id = sealed("활동함.");
  const std::string good = read_text(file_of(id));
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(good);

  // Every variant starts from a fresh copy of the valid file, so a rejection can only come from
  // the one change made to it.
  auto variant = [&](auto change) {
    nlohmann::ordered_json copy = value;
    change(copy);
    return copy.dump(2);
  };
  write_text(pending_dir() / "x.json.tmp", "{");
  write_text(pending_dir() / "notes.txt", "메모");
  // The extension is matched by case, so this broken file is not taken for a request and stays.
  write_text(pending_dir() / "X.JSON", "{");
  write_text(pending_dir() / "broken.json", "{\"requestId\":");
  write_text(pending_dir() / "nosope.json", variant([](auto& v) { v.erase("scope"); }));
  write_text(pending_dir() / "mode.json", variant([](auto& v) { v["mode"] = "Sync"; }));
  write_text(pending_dir() / "badtime.json", variant([](auto& v) { v["expiresAt"] = "내일"; }));
  std::string duplicate = good;
  // A parsed object cannot hold a key twice, so the repeated key is put into the text, at index 2,
  // just after the opening brace and its line break.
  duplicate.insert(2, "\"nonce\": \"000000\",\n  ");
  write_text(pending_dir() / "dup.json", duplicate);
  write_text(pending_dir() / "nojson.json", variant([](auto& v) {
               v["requestId"] = "B";
               v["stage"] = "draft";
               v["extra"] = 1;
             }));

  auto restarted = restart();
  EXPECT_EQ(files_in_pending(),
            (std::vector<std::string>{id + ".json", "X.JSON", "nojson.json", "notes.txt"}));
  auto loaded = restarted->get("B");
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->request.json);
  EXPECT_EQ(loaded->request.stage, storage::AiStage::kDraft);

  // A file named apart from its inner id is removed by the name it was found under.
  restarted->remove("B");
  EXPECT_FALSE(std::filesystem::exists(pending_dir() / "nojson.json"));
  // After another restart the request would be back if only the memory entry had been removed.
  EXPECT_FALSE(restart()->get("B"));
  restarted->remove("B");  // twice, and unknown ids: nothing happens
  restarted->remove("없는 요청");
}

// 정다은 is not on the roster when these requests are sealed, so the name stays in the text. Once S6
// brings it onto the roster, a loaded request containing it must be refused.
TEST_F(PendingStoreTest, RevalidationRefusesWhatTheRosterNowMasks) {
  const std::string in_clear = sealed("정다은과 함께 토론함.");
  const std::string edited = sealed("활동함.");
  const std::string deleted_student = sealed("활동함.");
  const std::string this_run = sealed("정다은을 도움.");

  // The file of one request edited by hand; the student of another deleted.
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(read_text(file_of(edited)));
  // One added space is enough for a refusal. The edit comes before restart(), which reads the
  // file.
  value["sentPrompt"] = value["sentPrompt"].get<std::string>() + " ";
  write_text(file_of(edited), value.dump(2));
  auto restarted = restart();
  add_student("S6", "정다은");

  struct Case {
    std::string id;
    std::string message;
  };
  const Case kCases[] = {{in_clear, kChanged}, {edited, kChanged}};
  for (const Case& c : kCases) {
    auto entry = restarted->get(c.id);
    ASSERT_TRUE(entry);
    auto send = revalidate_pending_request(*restarted, *entry, *store_);
    ASSERT_FALSE(send);
    EXPECT_EQ(send.error(), (AiError{AiErrorCode::kRequestExpired, c.message, std::nullopt, false,
                                     AiAction::kRetry}));
    // A refusal does not remove the request.
    EXPECT_TRUE(restarted->get(c.id)) << "still pending";
  }

  // Sealed in this run: its texts go as they are, roster or not.
  auto current = pending_->get(this_run);
  ASSERT_TRUE(current);
  auto send = revalidate_pending_request(*pending_, *current, *store_);
  ASSERT_TRUE(send);
  EXPECT_NE(send->prompt.find("정다은"), std::string::npos);

  // This comes last because the earlier checks need the student. A missing student gives its own
  // error, not kChanged.
  delete_student("S1");
  auto gone = revalidate_pending_request(*restarted, *restarted->get(deleted_student), *store_);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), request_gone_error());
}

// Ids of ASCII letters, digits, hyphen and underscore give a file name; an empty id, a dot, a
// slash, a space or a Hangul syllable does not.
TEST_F(PendingStoreTest, AnIdThatNamesNoFileLivesInMemoryOnly) {
  EXPECT_TRUE(gives_file_name("01J0ABC_x-y"));
  for (const char* id : {"", "../x", "a b", "가", "a.json"}) EXPECT_FALSE(gives_file_name(id));
  PendingRequest request;
  request.request_id = "../escape";
  request.expires_at = "2025-03-02T00:00:00.000Z";
  pending_->save(request, {});
  EXPECT_TRUE(pending_->get("../escape"));
  EXPECT_TRUE(files_in_pending().empty());
  // Joined to the pending directory, the id would have led one level up to this path.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "escape.json"));
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
