// The clipboard road end to end through the real dispatcher, with no network: a homeroom of five,
// a draft prepared for the clipboard, the prompt copied, a chat site's answer pasted back with the
// aliases turned into the real names, checked locally and saved as the AI draft. No roster name
// reaches the clipboard, the prepared request or the usage log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/ai_prepare_fixture.h"
#include "support/roster_leak_check.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

class AiClipboardRoadTest : public AiCommandTest {};

std::string placeholder_of(const ordered_json& prepared, const std::string& original) {
  for (const auto& row : prepared.at("replacements")) {
    if (row.at("original") == original) return row.at("placeholder");
  }
  return "";
}

TEST_F(AiClipboardRoadTest, ADraftTravelsMaskedAndComesBackWithTheRealNames) {
  std::vector<std::string> members;
  for (const char* name : {"이도윤", "김민수", "최서연", "정하람", "박새봄"}) {
    members.push_back(student(name, static_cast<int>(members.size()) + 1));
  }
  const std::string class_id = homeroom(members);
  change_settings([](json& s) {
    s["profile"]["schoolName"] = "새솔고등학교";
    s["profile"]["teacherName"] = "한지성";
    s["ai"]["scope"] = "draft_allowed";
  });
  note(members[0], "behavior", "교실 정리",
       {{"evidence", "김민수와 함께 새솔고등학교 축제 부스를 정리함. 민수의 의견을 들음."}});
  note(members[0], "behavior", "발표 준비");
  note(members[0], "behavior", "모둠 토의");

  const auto answer = ok("ai_draft_prepare", {{"input", {{"studentId", members[0]},
                                                         {"sectionKey", "behavior"},
                                                         {"classId", class_id},
                                                         {"providerId", "clipboard"}}}});
  const ordered_json prepared = answer.at("prepared");
  const std::string preview = prepared.at("scrubbedPreview");
  // The leak check's roster, and the names of this class it does not hold.
  const auto leaked = [](std::string_view bytes) {
    auto found = testing::roster_names_in(bytes);
    for (auto& name : testing::names_in(bytes, {"하람", "박새봄", "새봄"})) found.push_back(name);
    return found;
  };
  EXPECT_EQ(leaked(preview), std::vector<std::string>{});
  EXPECT_NE(preview.find("학생A"), std::string::npos);
  const std::string classmate = placeholder_of(prepared, "김민수");
  ASSERT_FALSE(classmate.empty()) << prepared.at("replacements").dump();
  EXPECT_NE(preview.find(classmate), std::string::npos);

  const std::string id = prepared.at("requestId");
  ok("ai_clipboard_send", {{"requestId", id}, {"openSite", false}});
  auto copied = clipboard_.read_text();
  ASSERT_TRUE(copied && *copied);
  EXPECT_EQ(**copied, preview);
  for (const auto& line : log_lines()) {
    EXPECT_EQ(leaked(line.dump()), std::vector<std::string>{});
  }

  const std::string nonce = prepared.at("nonce");
  const std::string sentence = "학생A는 " + classmate + "와 함께 교실을 정리하며 토익 공부법을 나눔.";
  const json candidates = {
      {"candidates",
       {{{"focus", "협력"},
         {"skeleton", answer.at("plan").at("skeleton")},
         {"sentences", {{{"text", sentence}, {"evidence", {"E1"}}}}}}}}};
  ASSERT_TRUE(clipboard_.write_text("초안입니다.\n<<<MRD:BEGIN:" + nonce + ">>>\n" +
                                    candidates.dump() + "\n<<<MRD:END:" + nonce + ">>>\n끝."));
  const auto pasted = ok("ai_clipboard_paste", {{"requestId", id}});
  const ordered_json restored = pasted.at("candidates").at(0);
  const std::string text = restored.at("sentences").at(0).at("text");
  EXPECT_EQ(text, "이도윤은 김민수와 함께 교실을 정리하며 토익 공부법을 나눔.");
  EXPECT_EQ(pasted.at("otherStudents"), json({"김민수"}));
  EXPECT_TRUE(pending_files().empty());

  // The page checks against the notes the prompt offered, in the order of their labels.
  json offered = json::array();
  for (const auto& entry : answer.at("plan").at("evidence")) offered.push_back(entry.at("noteId").get<std::string>());
  ASSERT_EQ(offered.size(), 3u);
  const auto checked = ok("ai_check", {{"input", {{"studentId", members[0]},
                                                  {"sectionKey", "behavior"},
                                                  {"classId", class_id},
                                                  {"candidate", restored},
                                                  {"evidenceNoteIds", offered}}}});
  bool lint = false;
  std::string findings = "\n";
  for (const auto& issue : checked.at("issues")) {
    lint |= issue.at("code") == "LINT";
    findings += issue.at("message").get<std::string>() + "\n";
  }
  EXPECT_TRUE(lint);
  // E1 is the prompt's own label; the student's own name and the classmate and words of E1 are
  // backed; what E1 does not say still is not.
  EXPECT_EQ(findings.find("근거 목록에 없는 번호"), std::string::npos) << findings;
  EXPECT_EQ(findings.find("근거 번호가 없는"), std::string::npos) << findings;
  EXPECT_NE(findings.find("\n근거에 없는 말: 공부법. 사실인지 확인하세요.\n"), std::string::npos)
      << findings;
  EXPECT_GT(checked.at("bytes").get<std::uint32_t>(), 0u);

  ok("draft_save", {{"input", {{"studentId", members[0]},
                               {"sectionKey", "behavior"},
                               {"text", text},
                               {"source", "ai"},
                               {"aiRequestId", id},
                               {"skeleton", restored.at("skeleton")},
                               {"snapshot", true}}}});
  const auto draft =
      ok("draft_get", {{"key", {{"studentId", members[0]}, {"sectionKey", "behavior"}}}});
  EXPECT_EQ(draft.at("current"), text);
  ASSERT_FALSE(draft.at("versions").empty());
  EXPECT_EQ(draft.at("versions").back().at("source"), "ai");

  std::vector<std::string> statuses;
  for (const auto& line : log_lines()) {
    if (line.at("requestId") == id) statuses.push_back(line.at("status"));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"prepared", "sent", "completed"}));
  EXPECT_TRUE(log_lines().back().contains("durationMs"));
}

}  // namespace
}  // namespace mireudam::commands::test
