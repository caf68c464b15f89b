// The real program in its headless bridge mode, as the browser tests start it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shell/bridge_fixture.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/headless_program.h"
#include "support/roster_leak_check.h"

namespace mireudam::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class HeadlessProgramTest : public ::testing::Test {
 protected:
  // A program left running by a failed test would hold the test runner's output open.
  ~HeadlessProgramTest() override { testing::kill_programs_of(tokens_file()); }

  pid_t start(const std::vector<std::string>& extra_env = {}) {
    fs::remove(tokens_file());
    return testing::start_headless_program(
        {MIREUDAM_EXECUTABLE, dir_.path(), dir_.path() / "local", tokens_file(), {}, extra_env});
  }

  // The tokens file's content once the program has written it (60 s at most).
  nlohmann::json tokens() { return testing::wait_for_tokens(tokens_file()); }

  static int wait_exit(pid_t pid, std::chrono::seconds wait = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + wait;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static httplib::Result call(const nlohmann::json& tokens, const std::string& window,
                              const std::string& name, const std::string& body) {
    return testing::invoke_program(tokens, window, name, body);
  }

  fs::path tokens_file() const { return dir_.path() / "bridge.json"; }

  // The answer's value; a test failure when the command was refused.
  static nlohmann::json ok(const nlohmann::json& tokens, const std::string& name,
                           const nlohmann::json& body) {
    auto answer = call(tokens, "main", name, body.dump());
    EXPECT_TRUE(answer) << name;
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << name << ": " << answer->body;
    return nlohmann::json::parse(answer->body, nullptr, false);
  }

  // The size of every log the program writes (its log folder, the AI usage log, its stderr).
  std::map<fs::path, std::uintmax_t> log_sizes() const {
    std::map<fs::path, std::uintmax_t> sizes;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      if (path.find("/logs/") != std::string::npos || path.find("/ai-log/") != std::string::npos ||
          entry.path().filename() == "stderr.txt") {
        sizes[entry.path()] = entry.file_size();
      }
    }
    return sizes;
  }

  // What the logs gained since `before`.
  std::string logged_since(const std::map<fs::path, std::uintmax_t>& before) const {
    std::string added;
    for (const auto& [path, size] : log_sizes()) {
      const std::string bytes = testing::read_bytes(path);
      auto earlier = before.find(path);
      const std::uintmax_t from = earlier == before.end() || earlier->second > size ? 0 : earlier->second;
      added += bytes.substr(static_cast<std::size_t>(from));
    }
    return added;
  }

  testing::TempDir dir_;
};

TEST_F(HeadlessProgramTest, ServesTheBridgeEndsOnQuitAndKeepsItsPort) {
  const pid_t first = start();
  const nlohmann::json first_tokens = tokens();
  EXPECT_EQ(fs::status(tokens_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto status = call(first_tokens, "main", "desktop_status", "{}");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(nlohmann::json::parse(status->body), nlohmann::json({{"shortcut", ""}}));
  auto fullscreen =
      call(first_tokens, "main", "window_control", R"({"input":{"action":"fullscreen"}})");
  ASSERT_TRUE(fullscreen);
  EXPECT_EQ(fullscreen->status, 400);
  EXPECT_EQ(nlohmann::json::parse(fullscreen->body), "데스크톱 창에서만 할 수 있어요.");
  auto quit = call(first_tokens, "main", "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->body, "false");
  EXPECT_EQ(wait_exit(first), 0);

  const pid_t second = start();
  const nlohmann::json second_tokens = tokens();
  EXPECT_EQ(second_tokens["port"], first_tokens["port"]);
  EXPECT_NE(second_tokens["tokens"]["main"], first_tokens["tokens"]["main"]);
  auto ended = call(second_tokens, "main", "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(ended);
  EXPECT_EQ(wait_exit(second), 0);
}

// The dialog and the opener of the headless bridge come from the files a test writes: the
// "open" answer picks the files (an entry that is no path is skipped) and every file opened in
// its program is a file:// line of the opened-addresses file.
TEST_F(HeadlessProgramTest, PicksAndOpensFilesThroughItsSeams) {
  const fs::path chosen = dir_.path() / "고른 파일.txt";
  std::ofstream(chosen, std::ios::binary) << "고른 내용";
  const fs::path answers = dir_.path() / "answers.json";
  std::ofstream(answers) << nlohmann::json({{"open", {chosen.string(), 7}}}).dump();
  const fs::path opened = dir_.path() / "opened.txt";
  const pid_t program = start({"MRD_DIALOG_ANSWERS=" + answers.string(),
                               "MRD_OPENED_URLS=" + opened.string()});
  const nlohmann::json program_tokens = tokens();

  auto picked = call(program_tokens, "main", "files_pick", "{}");
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->status, 200) << picked->body;
  const nlohmann::json files = nlohmann::json::parse(picked->body);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], "고른 파일.txt");
  EXPECT_EQ(files[0]["size"], std::string("고른 내용").size());

  const nlohmann::json input = {{"classId", ""}, {"name", "메모.txt"}, {"kind", "txt"},
                                {"size", 0},     {"pages", 0},        {"status", "ok"},
                                {"text", "내용"}, {"folder", {{"kind", "shared"}}},
                                {"bytes", "7JWI64WV"}};
  auto added = call(program_tokens, "main", "material_add", nlohmann::json({{"input", input}}).dump());
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200) << added->body;
  const std::string id = nlohmann::json::parse(added->body)["id"];
  auto open = call(program_tokens, "main", "file_open", nlohmann::json({{"id", id}}).dump());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 200) << open->body;
  std::ifstream lines(opened);
  std::string line;
  std::getline(lines, line);
  const std::string copies = "file://" + dir_.path().string() + "/mireudam-" +
                             std::to_string(::getuid()) + "/MireuDam-open/" + id + "/";
  EXPECT_TRUE(line.starts_with(copies)) << line;

  auto quit = call(program_tokens, "main", "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(wait_exit(program), 0);
}

// The copy-and-paste road through the shell's own seams: the masked prompt goes into the
// clipboard file (0600), the chat site's address into the opened-addresses file, and the answer
// is read back from the clipboard file. Nothing written meanwhile names anyone of the roster.
TEST_F(HeadlessProgramTest, CopiesToItsClipboardFileAndOpensChatSitesWithoutNames) {
  const fs::path clipboard = dir_.path() / "clipboard.txt";
  const fs::path opened = dir_.path() / "opened.txt";
  const pid_t program = start({"MRD_CLIPBOARD_FILE=" + clipboard.string(),
                               "MRD_OPENED_URLS=" + opened.string()});
  const nlohmann::json t = tokens();

  const testing::RosterFixture& roster = testing::roster_fixture();
  nlohmann::json settings = ok(t, "settings_get", nlohmann::json::object());
  settings["profile"]["teacherName"] = roster.terms.teacher_names.at(0);
  settings["profile"]["schoolName"] = *roster.terms.school_name;
  ok(t, "settings_set", {{"next", settings}});
  std::vector<std::string> ids;
  for (const std::string& name : {roster.terms.student.name, roster.terms.other_students[0].name,
                                  roster.terms.other_students[1].name,
                                  roster.terms.other_students[2].name}) {
    nlohmann::json student = {{"name", name}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1},
                              {"no", static_cast<int>(ids.size()) + 1}};
    ids.push_back(ok(t, "student_save", {{"input", student}}).at("id"));
  }
  ok(t, "class_save", {{"input", {{"name", "1-1"}, {"kind", "homeroom"}, {"schoolYear", 2026},
                                  {"grade", 1}, {"memberIds", ids}}}});
  const nlohmann::json prepared =
      ok(t, "ai_prepare", {{"input", {{"studentId", ids[0]}, {"sectionKey", "club"},
                                      {"templateId", "polish_basic"}, {"noteIds", nlohmann::json::array()},
                                      {"currentText", roster.text}, {"extraInstruction", ""},
                                      {"providerId", "clipboard"}}}});
  const std::string id = prepared.at("requestId");
  const std::string nonce = prepared.at("nonce");

  const auto before = log_sizes();
  EXPECT_EQ(ok(t, "ai_clipboard_send", {{"requestId", id}, {"openSite", true}}), nullptr);
  const std::string copied = testing::read_bytes(clipboard);
  EXPECT_EQ(copied, prepared.at("scrubbedPreview"));
  EXPECT_EQ(fs::status(clipboard).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testing::roster_names_in(copied), std::vector<std::string>{});
  const std::string opened_lines = testing::read_bytes(opened);
  EXPECT_TRUE(opened_lines.starts_with("https://")) << opened_lines;
  EXPECT_EQ(std::count(opened_lines.begin(), opened_lines.end(), '\n'), 1);
  const std::string logged = logged_since(before);
  EXPECT_NE(logged.find(R"("status":"sent")"), std::string::npos) << logged;
  EXPECT_EQ(testing::roster_names_in(logged), std::vector<std::string>{});

  testing::write_bytes(clipboard, "<<<MRD:BEGIN:" + nonce + ">>>\n다듬은 글입니다.\n<<<MRD:END:" +
                                      nonce + ">>>");
  const nlohmann::json pasted =
      ok(t, "ai_clipboard_paste", {{"requestId", id}, {"acceptWithoutMarkers", false}});
  EXPECT_EQ(pasted.at("text"), "다듬은 글입니다.");

  auto quit = call(t, "main", "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(wait_exit(program), 0);
}

// An idle keep-alive connection and an open event stream do not hold up the orderly end: the
// program is gone well before its forced end would fire.
TEST_F(HeadlessProgramTest, EndsAtOnceWhileThePageHoldsItsConnections) {
  const pid_t program = start();
  const nlohmann::json program_tokens = tokens();
  const int port = program_tokens["port"].get<int>();
  httplib::Client kept("127.0.0.1", port);
  kept.set_keep_alive(true);
  auto status = kept.Post("/invoke/desktop_status",
                          {{"x-window-token", program_tokens["tokens"]["main"].get<std::string>()}},
                          "{}", "application/json");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  RawConnection stream(port);
  ASSERT_TRUE(
      stream.send(events_request(port, program_tokens["tokens"]["main"].get<std::string>())));

  ASSERT_EQ(::kill(program, SIGTERM), 0);
  EXPECT_EQ(wait_exit(program, std::chrono::seconds(2)), 0);
  EXPECT_TRUE(stream.closes_within(std::chrono::seconds(1)));
}

// A command that never returns (its dialog's answers are a pipe no one writes) holds the winding
// down after a quit; the program still ends, within the 5 s it allows itself, with the quit's code.
TEST_F(HeadlessProgramTest, EndsWithinFiveSecondsWhenItsWindingDownHangs) {
  const fs::path answers = dir_.path() / "answers.fifo";
  ASSERT_EQ(::mkfifo(answers.c_str(), 0600), 0);
  const pid_t program = start({"MRD_DIALOG_ANSWERS=" + answers.string()});
  const nlohmann::json program_tokens = tokens();
  std::thread picking([&] { (void)call(program_tokens, "main", "files_pick", "{}"); });
  // The pick is under way once the program has opened the pipe to read it; the pipe is then kept
  // open here, and silent, so that the read waits.
  int writer = -1;
  for (int i = 0; i < 500 && writer < 0; ++i) {
    writer = ::open(answers.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(writer, 0);

  const auto asked = Clock::now();
  auto quit = call(program_tokens, "main", "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(wait_exit(program, std::chrono::seconds(6)), 0);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6));
  ::close(writer);
  picking.join();
}

}  // namespace
}  // namespace mireudam::shell
