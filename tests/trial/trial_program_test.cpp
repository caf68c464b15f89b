// The real program in its headless bridge mode, switched into trial mode and back: each switch
// ends the process and a new one comes up, followed through the tokens file's pid.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "domain/material_workers.h"
#include "storage/data_paths.h"
#include "storage/record_store.h"
#include "storage/record_store_load.h"
#include "storage/records/chat_record.h"
#include "storage/records/material_record.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/headless_program.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Drives the built executable as separate headless processes and checks the trial from outside,
// through its HTTP commands and its files on disk. A test starts a process, waits until the tokens
// file carries a new pid, and makes its calls with those tokens; after a switch it passes the old
// pid to tokens_after so that stale tokens are not taken for the new process. Pids met on the way
// gather in seen_ for the final clean-up. Full snapshots and store loads wait until the process
// has ended, since a running one could still write.
bool running(pid_t pid) { return ::kill(pid, 0) == 0; }

class TrialProgramTest : public ::testing::Test {
 protected:
  ~TrialProgramTest() override {
    // Nothing a test started outlives it, restarted processes included.
    for (pid_t pid : seen_) {
      if (running(pid)) ::kill(pid, SIGKILL);
    }
    // seen_ holds only pids started here or read from the tokens file, so a restarted process that
    // has not written its tokens yet has to be found through the file's path.
    testing::kill_programs_of(tokens_file());
    // Reaps the direct child without blocking. The guard matters when start was never called,
    // because waitpid with pid 0 would wait for any child in the process group.
    if (first_ > 0) ::waitpid(first_, nullptr, WNOHANG);
  }

  // Replaces first_ on each call, so a test that starts a second process must have reaped the
  // earlier one, which ends_within does for a direct child.
  pid_t start(const std::vector<std::string>& arguments = {}) {
    first_ = testing::start_headless_program(
        {MIREUDAM_EXECUTABLE, dir_.path(), local(), tokens_file(), arguments, {}});
    seen_.insert(first_);
    return first_;
  }

  // The tokens file once a process other than `previous` has written it (60 s at most).
  nlohmann::json tokens_after(pid_t previous) {
    // The pid is recorded before it is compared, so rejected ones are cleaned up too. A previous
    // value of 0 accepts whichever process writes first, as no program has that pid.
    return testing::wait_for_tokens(tokens_file(), [&](const nlohmann::json& value) {
      const pid_t pid = value["pid"].get<pid_t>();
      seen_.insert(pid);
      return pid != previous;
    });
  }

  // Polls every 20 ms until the pid is gone or the wait is over. A finished child stays a zombie
  // that still answers kill(pid, 0), so waitpid has to reap it here. For a process that the
  // program itself started, waitpid reports an error and the loop ends once kill no longer finds
  // the pid.
  static bool ends_within(pid_t pid, std::chrono::seconds wait) {
    const auto deadline = Clock::now() + wait;
    while (running(pid)) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return true;  // our own child
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  static httplib::Result call(const nlohmann::json& tokens, const std::string& name,
                              const std::string& body = "{}") {
    return testing::invoke_program(tokens, "main", name, body);
  }

  // Joins the files in directory order, which is unspecified, so the result is fit for searching
  // and counting but not for checking the order of lines across files. A missing folder gives an
  // empty text.
  static std::string logs_text(const fs::path& folder) {
    std::string text;
    if (!fs::exists(folder)) return text;
    for (const auto& entry : fs::directory_iterator(folder))
      text += testing::read_bytes(entry.path());
    return text;
  }

  // Every entry below `root` with its type, mode, size, bytes and modification time.
  static std::map<std::string, std::string> full_snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      // Takes the status of the link itself, so replacing a file with a link to an equal file
      // changes the entry.
      const fs::file_status status = it->symlink_status();
      std::string entry = std::to_string(static_cast<int>(status.type())) + " " +
                          std::to_string(static_cast<unsigned>(status.permissions()));
      if (it->is_regular_file()) {
        // With the modification time in the entry, a file rewritten with the same bytes still
        // counts as changed. Folders are compared by type, mode and the entries below them.
        entry += " " + std::to_string(it->file_size()) + " " +
                 std::to_string(it->last_write_time().time_since_epoch().count()) + " " +
                 testing::read_bytes(it->path());
      }
      entries[it->path().lexically_relative(root).string()] = entry;
    }
    return entries;
  }

  fs::path local() const { return dir_.path() / "local"; }
  fs::path tokens_file() const { return dir_.path() / "bridge.json"; }

  // The destructor body runs before this member is destroyed, so the processes are killed before
  // their temporary folder is torn down.
  testing::TempDir dir_;
  pid_t first_ = 0;
  std::set<pid_t> seen_;
};

TEST_F(TrialProgramTest, OpensTheTrialAndLeavesItByRestarting) {
  const pid_t real = start();
  const nlohmann::json real_tokens = tokens_after(0);
  ASSERT_EQ(real_tokens["pid"].get<pid_t>(), real);

  auto opened = call(real_tokens, "trial_open");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
  EXPECT_EQ(opened->body, "null");
  int status = 0;
  // A blocking wait on the direct child is what gives its exit status, and the switch must be a
  // normal exit with code 0, not a death by signal.
  ASSERT_EQ(::waitpid(real, &status, 0), real);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const nlohmann::json trial_tokens = tokens_after(real);
  const pid_t trial = trial_tokens["pid"].get<pid_t>();
  const fs::path trial_root = local() / "Mireudam-Trial" / "app";
  auto settings = call(trial_tokens, "settings_get");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, 200);
  EXPECT_NE(logs_text(trial_root / "logs").find("trial=true"), std::string::npos);
  EXPECT_TRUE(fs::exists(trial_root / "app.lock"));
  EXPECT_TRUE(fs::exists(trial_root / "bridge-port.txt"));
  const auto real_settings =
      nlohmann::json::parse(testing::read_bytes(local() / "Mireudam" / "data" / "settings.json"));
  nlohmann::json expected_ai = real_settings["ai"];
  // The carry must equal the real root's ai block except for extraScrubTerms, which is expected to
  // be an empty list whatever the real root holds.
  expected_ai["extraScrubTerms"] = nlohmann::json::array();
  EXPECT_EQ(
      nlohmann::json::parse(testing::read_bytes(local() / "Mireudam-Trial" / "carry.json"))["ai"],
      expected_ai);

  auto left = call(trial_tokens, "trial_leave");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->status, 200);
  EXPECT_TRUE(ends_within(trial, std::chrono::seconds(30)));
  const nlohmann::json back_tokens = tokens_after(trial);
  const pid_t back = back_tokens["pid"].get<pid_t>();
  auto back_settings = call(back_tokens, "settings_get");
  ASSERT_TRUE(back_settings);
  EXPECT_EQ(back_settings->status, 200);
  // The real root's log holds the start lines of the first and of this process.
  const std::string real_log = logs_text(local() / "Mireudam" / "logs");
  std::size_t starts = 0;
  for (std::size_t at = real_log.find("trial=false"); at != std::string::npos;
       at = real_log.find("trial=false", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 2u);

  auto quit = call(back_tokens, "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_TRUE(ends_within(back, std::chrono::seconds(30)));
}

TEST_F(TrialProgramTest, TheTrialNeverTouchesTheRealRoot) {
  const fs::path real_root = local() / "Mireudam";
  const pid_t real = start();
  const nlohmann::json real_tokens = tokens_after(0);
  // Puts a record into the real root, so the later comparison covers stored data as well as a
  // fresh folder's defaults.
  auto student =
      call(real_tokens, "student_save",
           R"({"input":{"name":"실제학생","schoolYear":2026,"grade":1,"ban":1,"no":1}})");
  ASSERT_TRUE(student);
  ASSERT_EQ(student->status, 200) << student->body;
  ASSERT_TRUE(call(real_tokens, "window_control", R"({"input":{"action":"quit"}})"));
  // The snapshot needs the real process gone, otherwise a late write on its way out would look
  // like a change made by the trial.
  ASSERT_TRUE(ends_within(real, std::chrono::seconds(30)));
  const auto before = full_snapshot(real_root);

  const pid_t trial = start({"--trial"});
  // The tokens file may still hold the tokens of the process that just quit, so its pid is the one
  // to skip.
  const nlohmann::json trial_tokens = tokens_after(real);
  ASSERT_EQ(trial_tokens["pid"].get<pid_t>(), trial);
  auto info = call(trial_tokens, "app_info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200) << info->body;
  EXPECT_EQ(nlohmann::json::parse(info->body)["trial"], true);
  // The target path lies in the real root, so the command must answer with the refusal text
  // instead of an archive.
  auto refused = call(
      trial_tokens, "export_zip",
      nlohmann::json({{"input", {{"path", (real_root / "backups" / "x.zip").string()}}}}).dump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(nlohmann::json::parse(refused->body),
            "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.");
  auto settings = call(trial_tokens, "settings_get");
  ASSERT_TRUE(settings);
  nlohmann::json next = nlohmann::json::parse(settings->body);
  EXPECT_EQ(next["profile"]["teacherName"], "체험 선생님");
  // Saving a backup folder inside the real root is accepted, yet backup_now must still report a
  // path under the trial's own backups; the closing snapshot shows that no extra copy reached the
  // real root.
  next["data"]["extraBackupDir"] = (real_root / "backups").string();
  auto saved = call(trial_tokens, "settings_set", nlohmann::json({{"next", next}}).dump());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  auto backup = call(trial_tokens, "backup_now");
  ASSERT_TRUE(backup);
  ASSERT_EQ(backup->status, 200) << backup->body;
  EXPECT_TRUE(fs::path(nlohmann::json::parse(backup->body)["path"].get<std::string>())
                  .string()
                  .starts_with((local() / "Mireudam-Trial" / "app" / "backups").string()));
  auto listed = call(trial_tokens, "student_list", R"({"query":{}})");
  ASSERT_TRUE(listed);
  const nlohmann::json first_students = nlohmann::json::parse(listed->body);
  EXPECT_EQ(first_students.size(), 31u);

  auto reset = call(trial_tokens, "trial_reset");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->status, 200);
  ASSERT_TRUE(ends_within(trial, std::chrono::seconds(30)));
  const nlohmann::json reset_tokens = tokens_after(trial);
  auto relisted = call(reset_tokens, "student_list", R"({"query":{}})");
  ASSERT_TRUE(relisted);
  const nlohmann::json second_students = nlohmann::json::parse(relisted->body);
  ASSERT_EQ(second_students.size(), 31u);
  // The count alone could not tell a reset from a plain restart; a new id shows that the students
  // were created again.
  EXPECT_NE(second_students[0]["id"], first_students[0]["id"]);
  ASSERT_TRUE(call(reset_tokens, "window_control", R"({"input":{"action":"quit"}})"));
  EXPECT_TRUE(ends_within(reset_tokens["pid"].get<pid_t>(), std::chrono::seconds(30)));

  // Every copy of the program the run started has ended, so none can still write a late copy.
  for (const pid_t pid : seen_) EXPECT_TRUE(ends_within(pid, std::chrono::seconds(30))) << pid;
  EXPECT_EQ(full_snapshot(real_root), before);
}

// What a trial root holds on disk after a start: each collection's ids and a content summary.
struct SeededRoot {
  std::set<std::string> ids;
  // Six "kind count" lines at 0 to 5, then the material names, then the sorted conversation
  // titles. With 13 materials the names take 6 to 18 and the titles begin at 19.
  std::vector<std::string> contents;
};

SeededRoot read_seeded_root(const fs::path& root) {
  auto store = storage::load_record_store(
      storage::build_data_paths(root, fs::path(MIREUDAM_EXECUTABLE).parent_path(), false, true));
  EXPECT_TRUE(store) << (store ? "" : store.error());
  SeededRoot seeded;
  if (!store) return seeded;
  const auto shelf = domain::file_list_worker(**store);
  auto state = (*store)->read();
  auto count = [&](const char* kind, const auto& collection) {
    for (const auto& [id, record] : collection) seeded.ids.insert(id);
    seeded.contents.push_back(kind + std::string(" ") + std::to_string(collection.size()));
  };
  count("students", state->students);
  count("classes", state->classes);
  count("notes", state->notes);
  count("drafts", state->drafts);
  count("materials", state->materials);
  count("conversations", state->conversations);
  for (const auto& material : shelf) {
    seeded.contents.push_back(material.name);
  }
  // The collection is walked by id, and ids change with each seeding, so titles are sorted to make
  // two seedings comparable. A multiset keeps conversations that share both title and message
  // count.
  std::multiset<std::string> titles;
  for (const auto& [id, record] : state->conversations) {
    titles.insert(record.title.value_or("") + " " + std::to_string(record.messages.size()));
  }
  seeded.contents.insert(seeded.contents.end(), titles.begin(), titles.end());
  return seeded;
}

TEST_F(TrialProgramTest, AFreshTrialHoldsTheWholeSeedAndAResetMakesItAnew) {
  const fs::path root = local() / "Mireudam-Trial" / "app";
  const pid_t trial = start({"--trial"});
  const nlohmann::json tokens = tokens_after(0);
  auto shelf = call(tokens, "file_list");
  ASSERT_TRUE(shelf);
  ASSERT_EQ(shelf->status, 200) << shelf->body;
  EXPECT_EQ(nlohmann::json::parse(shelf->body).size(), 13u);
  ASSERT_TRUE(call(tokens, "window_control", R"({"input":{"action":"quit"}})"));
  ASSERT_TRUE(ends_within(trial, std::chrono::seconds(30)));
  const SeededRoot first = read_seeded_root(root);
  EXPECT_EQ(std::vector<std::string>(first.contents.begin(), first.contents.begin() + 6),
            (std::vector<std::string>{"students 31", "classes 3", "notes 104", "drafts 40",
                                      "materials 13", "conversations 4"}));
  EXPECT_EQ(first.contents[6], "2학기 상담 기록.txt");
  EXPECT_EQ(first.contents[18], "학부모 상담 안내문.pdf");

  // Here the reset is asked for on the command line, so the started process seeds by itself and
  // keeps the pid that start returned.
  const pid_t reset = start({"--trial-reset"});
  const nlohmann::json reset_tokens = tokens_after(trial);
  ASSERT_EQ(reset_tokens["pid"].get<pid_t>(), reset);
  ASSERT_TRUE(call(reset_tokens, "window_control", R"({"input":{"action":"quit"}})"));
  ASSERT_TRUE(ends_within(reset, std::chrono::seconds(60)));  // it seeded a whole school
  const SeededRoot second = read_seeded_root(root);
  EXPECT_EQ(second.contents, first.contents);
  std::vector<std::string> shared;
  // set_intersection needs sorted ranges, which std::set provides. An empty result with equal
  // sizes means that every record was replaced and none was lost.
  std::set_intersection(first.ids.begin(), first.ids.end(), second.ids.begin(), second.ids.end(),
                        std::back_inserter(shared));
  EXPECT_TRUE(shared.empty());
  EXPECT_EQ(second.ids.size(), first.ids.size());
}

}  // namespace
}  // namespace mireudam::trial
