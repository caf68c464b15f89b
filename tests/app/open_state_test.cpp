/*
 * Covers opening the application state: what the opened state holds and what is cleared away
 * beforehand. LeftOversTest lays out the remains of an earlier run, and its tests change the
 * paths, the permissions or the stored data before calling open(). They then look at the disk and
 * at the captured log, since trouble in the AI work folder may cause a warning but must not stop
 * the start.
 */
#include "app/open_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/log_capture.h"
#include "platform/private_folder.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "support/recording_event_sink.h"
#include "util/clock.h"

namespace mireudam::app {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders as well, so a test can name a nested file directly.
void write_file(const fs::path& path, std::string_view bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// File times use their own clock in C++20, so the system time has to be converted.
void set_modified(const fs::path& path, util::Clock::TimePoint when) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

TEST(AppStateTest, OpensOverTheDataRootAndSaysSo) {
  testing::TempDir root;
  testing::RecordingEventSink events;
  storage::DataPaths paths = storage::build_data_paths(root.path(), root.path(), true, false);
  log::ScopedCapture log;
  AppStateServices services;
  // Opening also clears old copies from the temp folder, so the test points it into its own root
  // and not at the machine's folder.
  services.temp_folder = root.path() / "temp";
  auto state = open_app_state(paths, events, services);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->paths(), paths);
  EXPECT_EQ(&(*state)->events(), &events);
  // One store, seen whole and through the read-only interface.
  const storage::RecordStoreRead& whole = (*state)->store();
  // The store is first turned into a reference to the read interface, so both sides are addresses
  // of the same type and equal just when the object is the same.
  EXPECT_EQ(&whole, &(*state)->store_read());
  EXPECT_EQ((*state)->store().paths(), paths);
  EXPECT_TRUE(log.contains("INFO mireudam::app_state: 자료 폴더 열림 data_dir=\"" +
                           paths.data_dir.string() + "\" portable=true"))
      << ::testing::PrintToString(log.lines());
}

// Left-overs of an earlier run: AI runs (a file, a folder with contents, a link to a folder
// outside) beside a file of another name, a half-sent upload, and opened copies of three ages.
class LeftOversTest : public ::testing::Test {
 protected:
  LeftOversTest() {
    paths_.ai_work_dir = root_.path() / "ai-work";
    // The folder must be made private before anything goes in: one that others can open is left
    // uncleared, as a test below shows.
    EXPECT_TRUE(platform::create_private_folder(paths_.ai_work_dir));
    write_file(paths_.ai_work_dir / "run-1");
    write_file(paths_.ai_work_dir / "run-2" / "work" / "prompt.txt");
    write_file(paths_.ai_work_dir / "keep.txt");
    write_file(outside_ / "answer.txt");
    // Clearing must remove this link itself and not follow it, or the file outside would be lost.
    fs::create_directory_symlink(outside_, paths_.ai_work_dir / "run-x");
    write_file(root_.path() / "uploads" / "0123.bin");
    const auto now = clock_.now();
    write_file(copies_ / "old" / "학생부.pdf");
    // The time is set after the file inside was written, because adding an entry renews the
    // folder's own time.
    set_modified(copies_ / "old", now - std::chrono::hours(25));
    write_file(copies_ / "fresh.hwp");
    set_modified(copies_ / "fresh.hwp", now - std::chrono::hours(23));
    write_file(copies_ / "future.docx");
    // A time ahead of the clock gives a negative age of -30 hours, which must not count as old.
    // With 25 hours removed and 23 kept, the limit lies between those two.
    set_modified(copies_ / "future.docx", now + std::chrono::hours(30));
    services_.temp_folder = temp_;
    // The ages above are counted from this clock, so the open is given the same one.
    services_.store.clock = &clock_;
  }

  Result<std::unique_ptr<state::AppState>> open() { return open_app_state(paths_, events_, services_); }

  // The order of the members matters: the paths below are built from root_, and copies_ from
  // temp_, in the order of declaration.
  testing::TempDir root_;
  storage::DataPaths paths_ = storage::build_data_paths(root_.path(), root_.path(), false, false);
  fs::path outside_ = root_.path() / "outside";
  fs::path temp_ = root_.path() / "temp";
  fs::path copies_ = temp_ / "MireuDam-open";
  util::FakeClock clock_;
  testing::RecordingEventSink events_;
  AppStateServices services_;
};

TEST_F(LeftOversTest, GoBeforeTheStoreLoadsEvenWhenTheLoadFails) {
  // A lone brace is not valid JSON, so loading the store fails. The checks below then show that
  // clearing had already been done by that point.
  write_file(paths_.data_dir / "meta.json", "{");
  log::ScopedCapture log;
  auto state = open();
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find("meta.json"), std::string::npos) << state.error();
  EXPECT_FALSE(log.contains("AI 작업 폴더를 완전히 비우지 못했습니다")) << log.lines().size();

  // symlink_status looks at the link itself. A plain exists() would follow it and report on the
  // folder outside.
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths_.ai_work_dir / "run-x")));
  EXPECT_FALSE(fs::exists(paths_.ai_work_dir / "run-1"));
  EXPECT_FALSE(fs::exists(paths_.ai_work_dir / "run-2"));
  EXPECT_TRUE(fs::exists(paths_.ai_work_dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside_ / "answer.txt"));
  // Uploads go as a whole folder whatever their age, unlike the opened copies.
  EXPECT_FALSE(fs::exists(root_.path() / "uploads"));
  EXPECT_FALSE(fs::exists(copies_ / "old"));
  EXPECT_TRUE(fs::exists(copies_ / "fresh.hwp"));
  EXPECT_TRUE(fs::exists(copies_ / "future.docx"));
}

TEST_F(LeftOversTest, AnAiWorkFolderThatIsNotPrivateIsOnlyAWarning) {
  // Adds group rights to those the owner already has, so the folder stays usable for the test but
  // no longer counts as private.
  fs::permissions(paths_.ai_work_dir, fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::add);
  {
    log::ScopedCapture log;
    auto state = open();
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(
        log.contains("WARN mireudam::app_state: AI 작업 폴더를 완전히 비우지 못했습니다: "
                     "AI 작업 폴더를 다른 계정도 열 수 있습니다: " +
                     paths_.ai_work_dir.string()))
        << ::testing::PrintToString(log.lines());
    // Nothing is removed from a folder that failed its check.
    EXPECT_TRUE(fs::exists(paths_.ai_work_dir / "run-1"));
    // The other clearing steps still run after the AI work folder was refused.
    EXPECT_FALSE(fs::exists(root_.path() / "uploads"));
  }
}

// The first start: no AI work folder chosen, or one not made yet. Neither has anything left over.
TEST_F(LeftOversTest, NoAiWorkFolderYetIsNoWarning) {
  for (const fs::path& folder : {fs::path(), root_.path() / "not-made-yet"}) {
    SCOPED_TRACE(folder.string());
    paths_.ai_work_dir = folder;
    log::ScopedCapture log;
    // The state is a temporary and closes at the end of this line, before the next round opens the
    // same data root again.
    ASSERT_TRUE(open());
    EXPECT_FALSE(log.contains("AI 작업 폴더를 완전히 비우지 못했습니다"))
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(fs::exists(root_.path() / "uploads"));
  }
}

TEST(CommandHarnessTest, GivesEachTestAFreshDataRoot) {
  fs::path root;
  {
    testing::CommandHarness harness;
    root = harness.root();
    EXPECT_EQ(harness.state().paths().root, root);
    EXPECT_TRUE(fs::is_directory(harness.state().paths().data_dir / "students"));
    // Made while the first harness is still alive, so the two roots must differ at the same moment
    // and not just one after the other.
    testing::CommandHarness other;
    EXPECT_NE(other.root(), root);
  }
  // The root was made by the harness and must go with it, or each run would leave folders behind.
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace mireudam::app
