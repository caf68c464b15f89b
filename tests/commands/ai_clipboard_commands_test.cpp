// The copy-and-paste road through the real dispatcher: the prompt copied exactly, the site
// opened or refused, the answer pasted back with the names restored, the refusals that keep the
// request, and withdrawing a prepared request with ai_cancel. The clipboard is in memory and the
// browser opener records; nothing leaves the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "commands/ai_prepare_fixture.h"
#include "providers/internal/manifest.h"
#include "state/app_state.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Drives prepare, send, paste and cancel on one request at a time and reads what each command left
// behind. The requestId returned by prepare() links the later commands, and its nonce links a
// pasted answer to the request. After a step the tests compare three traces: the clipboard text,
// the pending request files and the usage log. A successful paste or a cancel removes the pending
// file, while a send or a refused paste leaves it. A second fixture further down swaps in its own
// site list before the first AI command runs.
class AiClipboardTest : public AiCommandTest {
 protected:
  void SetUp() override {
    for (const char* name : {"김하늘", "이바다", "박산들", "최구름", "정노을"}) {
      // The number is taken from the size before the push, so the five students get 1 to 5.
      students_.push_back(student(name, static_cast<int>(students_.size()) + 1));
    }
  }
  // The request carries no notes, so the current text is the only material for the prompt.
  // students_[0] must exist, which SetUp sees to.
  ordered_json prepare(const std::string& template_id = "polish_basic") {
    json input = {{"studentId", students_[0]}, {"sectionKey", "club"},
                  {"templateId", template_id},  {"noteIds", json::array()},
                  {"currentText", "동아리에서 성실함."}, {"extraInstruction", ""},
                  {"providerId", "clipboard"}};
    return ok("ai_prepare", {{"input", input}});
  }
  // ASSERT_TRUE needs a function that returns void. A failure here ends put() and marks the test
  // failed, but the caller goes on.
  void put(const std::string& text) { ASSERT_TRUE(clipboard_.write_text(text)); }
  // The outer layer tells whether the read worked, the inner one whether there was text. Both
  // misses become an empty string, so a comparison with a real prompt fails in either case.
  std::string copied() {
    auto text = clipboard_.read_text();
    return text && *text ? **text : std::string();
  }
  // The line before the first marker stands for a chat site's small talk, which must not reach the
  // result. The nonce in both markers has to be the one of the prepared request, or the paste is
  // refused with NONCE_MISMATCH.
  static std::string enveloped(const std::string& nonce, const std::string& body) {
    return "답변입니다.\n<<<MRD:BEGIN:" + nonce + ">>>\n" + body + "\n<<<MRD:END:" + nonce + ">>>";
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& line : log_lines()) out.push_back(line.at("status"));
    return out;
  }
  std::vector<std::string> students_;
};

TEST_F(AiClipboardTest, SendCopiesTheSentPromptAndLogsEachSend) {
  const auto prepared = prepare();
  const std::string id = prepared.at("requestId");
  // openSite is required: leaving it out or sending null gives a plain string refusal instead of
  // an object with a code. The status check further down shows that neither attempt was logged.
  const auto missing = refused("ai_clipboard_send", {{"requestId", id}});
  EXPECT_TRUE(missing.is_string());
  EXPECT_TRUE(refused("ai_clipboard_send", {{"requestId", id}, {"openSite", nullptr}}).is_string());

  for (int round = 0; round < 2; ++round) {
    // Emptied in each round, so the second comparison proves a new copy and not the leftover of
    // the first.
    put("");
    EXPECT_EQ(ok("ai_clipboard_send", {{"requestId", id}, {"openSite", false}}), nullptr);
    EXPECT_EQ(copied(), prepared.at("scrubbedPreview"));
  }
  EXPECT_TRUE(opener_.opened().empty());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"prepared", "sent", "sent"}));
  // Sending does not use the request up: after two sends its one file is still there to be pasted
  // against.
  EXPECT_EQ(pending_files().size(), 1u);

  // A chosen site that the manifest does not have opens its first site.
  change_settings([](json& s) { s["ai"]["clipboardSite"] = "nowhere"; });
  ok("ai_clipboard_send", {{"requestId", id}, {"openSite", true}});
  ASSERT_EQ(opener_.opened().size(), 1u);
  // The expected address is read from the embedded manifest, so the test follows a changed site
  // list.
  const auto manifest = json::parse(std::string(*ai::embedded_providers_json()));
  EXPECT_EQ(opener_.opened()[0], manifest.at("providers").at("clipboard").at("sites").at(0).at("url"));
}

TEST_F(AiClipboardTest, RequestsOfAnotherModeOrIdAreRefused) {
  json input = {{"studentId", students_[0]}, {"sectionKey", "club"},
                {"templateId", "polish_basic"}, {"noteIds", json::array()},
                {"currentText", ""},          {"extraInstruction", ""},
                {"providerId", "codex-cli"}};
  const std::string sync_id = ok("ai_prepare", {{"input", input}}).at("requestId");
  for (const char* command : {"ai_clipboard_send", "ai_clipboard_paste"}) {
    SCOPED_TRACE(command);
    // The request exists but belongs to codex-cli, so the refusal is about the mode. The unknown
    // id below gets REQUEST_EXPIRED instead, the same code as a request that has been used up.
    const auto mode = refused(command, {{"requestId", sync_id}, {"openSite", false}});
    EXPECT_EQ(mode.at("message"), "이 요청은 복사·붙이기 방식이 아닙니다.");
    const auto gone = refused(command, {{"requestId", "nobody"}, {"openSite", false}});
    EXPECT_EQ(gone.at("code"), "REQUEST_EXPIRED");
    EXPECT_EQ(gone.at("action"), "retry");
  }
  // None of the four refusals adds a log line; the one entry comes from the preparation.
  EXPECT_EQ(statuses(), std::vector<std::string>{"prepared"});
}

TEST_F(AiClipboardTest, PasteRefusalsKeepTheRequestAndLogWithoutDuration) {
  const auto prepared = prepare();
  const std::string id = prepared.at("requestId");
  const std::string nonce = prepared.at("nonce");
  struct Case {
    const char* name;
    std::string clipboard;
    bool accept;
    const char* code;
  };
  // The rows share one request, so each refusal must leave it usable for the next row. The byte
  // salad is 2 + 13 + 1 = 16 bytes: two bytes that are not UTF-8, an opening marker without an
  // end, and a cut-off lead byte. It must end in an ordinary refusal.
  const Case cases[] = {
      {"empty", "", false, "CLIPBOARD_EMPTY"},
      {"still the prompt", prepared.at("scrubbedPreview"), false, "CLIPBOARD_IS_PROMPT"},
      {"no markers", "다듬은 글입니다.", false, "MARKER_NOT_FOUND"},
      {"another request", enveloped("abcdef", "글"), false, "NONCE_MISMATCH"},
      {"byte salad", std::string("\xff\xfe<<<MRD:BEGIN:\xc3", 16), false, "MARKER_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.clipboard);
    const auto error = refused("ai_clipboard_paste", {{"requestId", id},
                                                      {"acceptWithoutMarkers", c.accept}});
    EXPECT_EQ(error.at("code"), c.code);
    // Neighbouring rows expect different codes, so a row that logged nothing would show the code
    // of the row before and fail.
    const auto last = log_lines().back();
    EXPECT_EQ(last.at("status"), "failed");
    EXPECT_EQ(last.at("errorCode"), c.code);
    EXPECT_FALSE(last.contains("durationMs"));
  }
  EXPECT_EQ(pending_files().size(), 1u);

  // Two hours after preparation an answer without markers is taken when the teacher says so.
  clock_.advance(std::chrono::hours(2));
  put("다듬은 글입니다.");
  // The same text was refused as "no markers" above; the flag now turns that refusal into a
  // warning.
  const auto result = ok("ai_clipboard_paste", {{"requestId", id}, {"acceptWithoutMarkers", true}});
  // The clock stood still until the advance, so the duration is exact: 2 x 3600 x 1000 = 7200000
  // ms.
  EXPECT_EQ(result.at("durationMs"), 7200000);
  EXPECT_EQ(result.at("text"), "다듬은 글입니다.");
  EXPECT_EQ(result.at("warnings").at(0).at("code"), "ACCEPTED_WITHOUT_MARKERS");
  EXPECT_EQ(log_lines().back().at("status"), "completed");
  EXPECT_EQ(log_lines().back().at("durationMs"), 7200000);
  EXPECT_TRUE(pending_files().empty());
  // The successful paste used the request up, so a second one finds nothing.
  EXPECT_EQ(refused("ai_clipboard_paste", {{"requestId", id}}).at("code"), "REQUEST_EXPIRED");
}

TEST_F(AiClipboardTest, AnUnreadableStageAnswerKeepsTheRequestForAnotherPaste) {
  homeroom(students_);
  note(students_[0], "behavior", "청소 장면");
  note(students_[0], "behavior", "발표 장면");
  const auto prepared = ok("ai_draft_prepare", {{"input", {{"studentId", students_[0]},
                                                           {"sectionKey", "behavior"},
                                                           {"providerId", "clipboard"}}}})
                            .at("prepared");
  const std::string id = prepared.at("requestId");
  const std::string nonce = prepared.at("nonce");
  put(enveloped(nonce, "후보를 만들지 못했습니다."));
  // The envelope is right but the body is not JSON. The command still succeeds and hands back the
  // raw text with a warning, while the log records PARSE_FAILED and the request stays pending.
  const auto raw = ok("ai_clipboard_paste", {{"requestId", id}});
  EXPECT_EQ(raw.at("text"), "후보를 만들지 못했습니다.");
  EXPECT_EQ(raw.at("warnings").back().at("code"), "JSON_PARSE_FAILED");
  EXPECT_EQ(log_lines().back().at("errorCode"), "PARSE_FAILED");
  EXPECT_EQ(pending_files().size(), 1u);

  // The same nonce is used again, which works because the unreadable answer did not consume the
  // request.
  put(enveloped(nonce, R"({"candidates":[{"focus":"성실","skeleton":"A","sentences":)"
                       R"([{"text":"학생A는 교실을 정리함.","evidence":["E1"]}]}]})"));
  const auto good = ok("ai_clipboard_paste", {{"requestId", id}});
  // The alias is replaced and the particle after it is fitted to the real name: "학생A는" becomes
  // "김하늘은", since 김하늘 ends in a consonant.
  EXPECT_EQ(good.at("candidates").at(0).at("sentences").at(0).at("text"),
            "김하늘은 교실을 정리함.");
  EXPECT_TRUE(pending_files().empty());
}

TEST_F(AiClipboardTest, CancelWithdrawsAPreparedRequestOnce) {
  const std::string id = prepare().at("requestId");
  EXPECT_EQ(ok("ai_cancel", {{"requestId", id}}), nullptr);
  EXPECT_TRUE(pending_files().empty());
  EXPECT_EQ(ok("ai_cancel", {{"requestId", id}}), nullptr);
  EXPECT_EQ(ok("ai_cancel", {{"requestId", "nobody"}}), nullptr);
  const auto lines = log_lines();
  // Prepared and cancelled. The repeated cancel and the one for an unknown id answer null as well
  // but log nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].at("status"), "cancelled");
  EXPECT_FALSE(lines[1].contains("durationMs"));
  EXPECT_FALSE(lines[1].contains("errorCode"));
  EXPECT_EQ(refused("ai_clipboard_paste", {{"requestId", id}}).at("code"), "REQUEST_EXPIRED");

  // An expired request is purged by the cancel and logs nothing.
  const std::string old = prepare().at("requestId");
  clock_.advance(std::chrono::hours(25));
  EXPECT_EQ(ok("ai_cancel", {{"requestId", old}}), nullptr);
  EXPECT_TRUE(pending_files().empty());
  // Two lines from the first request and the prepared line of the second make three.
  EXPECT_EQ(log_lines().size(), 3u);
}

}  // namespace
}  // namespace mireudam::commands::test

namespace mireudam::commands::test {
namespace {

// A site list of the teacher's own providers.json, read when the runtime is built.
struct SiteCase {
  // Also becomes the test's name, after the spaces are replaced.
  const char* name;
  json sites;
  std::string detail;  // of the refusal after the copy
};

class AiClipboardSitesTest : public AiCommandTest, public ::testing::WithParamInterface<SiteCase> {
 protected:
  // Starts from the embedded manifest and replaces just the site list, so the rest of the
  // providers stay usable. The file has to be in place before the first AI command.
  void SetUp() override {
    auto manifest = json::parse(std::string(*ai::embedded_providers_json()));
    manifest["providers"]["clipboard"]["sites"] = GetParam().sites;
    const auto folder = harness_->state().paths().data_dir / "overrides";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(folder / "providers.json") << manifest.dump();
    kim_ = student("김하늘", 1);
  }
  std::string kim_;
};

TEST_P(AiClipboardSitesTest, ASiteThatCannotBeOpenedIsRefusedAfterTheCopy) {
  json input = {{"studentId", kim_},          {"sectionKey", "club"},
                {"templateId", "polish_basic"}, {"noteIds", json::array()},
                {"currentText", ""},          {"extraInstruction", ""},
                {"providerId", "clipboard"}};
  const auto prepared = ok("ai_prepare", {{"input", input}});
  // The copy comes first and is not undone when the site is refused, which is why the message
  // tells the teacher to open the site by hand.
  const auto error = refused("ai_clipboard_send",
                             {{"requestId", prepared.at("requestId")}, {"openSite", true}});
  EXPECT_EQ(error.at("message"),
            "프롬프트는 복사했지만 사이트를 열지 못했습니다. 브라우저에서 직접 열어 붙여 넣으세요.");
  EXPECT_EQ(error.at("detail"), GetParam().detail);
  auto copied = clipboard_.read_text();
  ASSERT_TRUE(copied && *copied);
  EXPECT_EQ(**copied, prepared.at("scrubbedPreview"));
  // The address is turned down before the opener is called.
  EXPECT_TRUE(opener_.opened().empty());
  EXPECT_EQ(log_lines().size(), 1u);  // prepared only: no sent line
}

// The outer braces list the array's elements, the next pair makes the single site object.
json site(const char* url) { return json::array({{{"id", "s"}, {"label", "S"}, {"url", url}}}); }

INSTANTIATE_TEST_SUITE_P(
    Sites, AiClipboardSitesTest,
    ::testing::Values(SiteCase{"capital scheme", site("HTTPS://chat.example/"),
                               "허용되지 않는 주소: HTTPS://chat.example/"},
                      SiteCase{"other scheme", site("ftp://chat.example/"),
                               "허용되지 않는 주소: ftp://chat.example/"},
                      SiteCase{"no scheme", site("chat.example/"),
                               "허용되지 않는 주소: chat.example/"},
                      SiteCase{"no sites", json::array(), "providers.json에 사이트가 없습니다"}),
    [](const ::testing::TestParamInfo<SiteCase>& row) {
      std::string name = row.param.name;
      // GoogleTest accepts letters, digits and underscores in these names, so "capital scheme"
      // becomes "capital_scheme".
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

}  // namespace
}  // namespace mireudam::commands::test
