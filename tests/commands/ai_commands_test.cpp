// ai_log_list through the real dispatcher: a month's usage log answered newest first in the
// line form, an empty month as [], a malformed month refused with its sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/command_fixture.h"

namespace mireudam::commands::test {
namespace {

using json = nlohmann::json;

// Writes a month's log file by hand, reads it back through ai_log_list and compares the exact text
// of the answer.
class AiCommandsTest : public CommandTest {};

TEST_F(AiCommandsTest, ListsAMonthNewestFirstInTheLineForm) {
  const std::string older =
      R"({"at":"2026-03-01T08:00:00.000Z","requestId":"r1","providerId":"clipboard",)"
      R"("sectionKey":"behavior","studentId":"S1","templateId":"t","scope":"off",)"
      R"("promptHash":"h","replacementCount":2,"status":"prepared"})";
  const std::string newer =
      R"({"at":"2026-03-02T08:00:00.000Z","requestId":"r2","providerId":"codex-cli",)"
      R"("model":"m","sectionKey":"behavior","studentId":"S1","templateId":"t",)"
      R"("scope":"draft_allowed","promptHash":"h","replacementCount":0,"status":"completed",)"
      R"("durationMs":1500})";
  // The middle line breaks off inside its JSON, and the lines end in CRLF. The listing must drop
  // the broken line and still return the two whole ones.
  write_text("ai-log/2026-03.jsonl", older + "\r\n" + R"({"at":"2026-03-03)" + "\r\n" + newer +
                                         "\r\n");
  const auto listed = ok("ai_log_list", {{"query", {{"month", "2026-03"}}}});
  // Comparing the dumped text also pins the order of the keys and the absence of added fields,
  // such as a model for the older line.
  EXPECT_EQ(listed.dump(), "[" + newer + "," + older + "]");
  EXPECT_EQ(ok("ai_log_list", {{"query", {{"month", "2026-04"}}}}).dump(), "[]");
  EXPECT_EQ(refused("ai_log_list", {{"query", {{"month", "2026-3"}}}}),
            "월은 YYYY-MM 형식이어야 합니다: 2026-3");
  // A query without a month is refused too; it does not fall back to some default month.
  EXPECT_FALSE(harness_.invoke("main", "ai_log_list", {{"query", json::object()}}).ok());
}

}  // namespace
}  // namespace mireudam::commands::test
