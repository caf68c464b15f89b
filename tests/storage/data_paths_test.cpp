/*
 * Checks how the program settles where its data lives, from one line of a text file to folders on
 * disk. The first tests hand raw bytes and real files to the line reader. The DataRootTest tests
 * then follow the result onward: a root is chosen, a trial root is kept apart from it, the folders
 * are made, and resolve_paths runs these steps together. Each fixture test works inside its own
 * temporary directory, where the program folder exists from the start and the local folder is at
 * first only a path.
 */
#include "storage/data_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "storage/config_line.h"
#include "support/env_guard.h"
#include "base/log_capture.h"
#include "support/command_harness.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;

// Writes the byte-order mark FF FE, then each unit with its low byte first, so 'a' (0x0061)
// becomes 61 00. Units are copied without checking, which lets a case carry half of a surrogate
// pair.
std::string utf16le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(ConfigLineTest, ReadsTheFirstMeaningfulLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> line;
  };
  // The '#' test comes before the quotes are removed, so "#x" in quotes is a value, while a line
  // that is blank once unquoted is passed over for the next. The lone surrogate's literal is split
  // in two because a 'b' right after \xD800 would be read as another hex digit.
  const Case kCases[] = {
      {"empty", "", std::nullopt},
      {"comments and blanks", "# 자료 폴더\n   # indented\n\n \t\r\n", std::nullopt},
      {"quoted with spaces", "# where\n  \"/srv/my data\"  \r\nsecond\n", "/srv/my data"},
      {"quote then hash is a value", "\"#x\"\n", "#x"},
      {"all quotes at both ends", "\"\"a b\"\"\n", "a b"},
      {"blank after quotes falls through", "\"  \"\nnext\n", "next"},
      {"relative", "자료\n", "자료"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF/data\n", "/data"},
      {"UTF-16LE", utf16le(u"# 주석\r\n  D:\\자료 폴더  \r\n"), "D:\\자료 폴더"},
      {"UTF-16LE odd byte", utf16le(u"ab") + "x", "ab"},
      {"UTF-16LE unpaired surrogate",
       utf16le(u"a\xD800"
               "b"),
       "a\uFFFD"
       "b"},
      {"UTF-16LE pair", utf16le(u"\U0001F600"), "\U0001F600"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto line = storage::config_line_of(c.bytes, "/p/data_dir.txt");
    ASSERT_TRUE(line) << line.error();
    // Two layers are checked: the outer result says the bytes could be decoded, the inner optional
    // whether they held a usable line. Finding none is a success with nullopt.
    EXPECT_EQ(*line, c.line);
  }
}

TEST(ConfigLineTest, FileErrorsNameTheFile) {
  testing::TempDir dir;
  // A file that does not exist counts as one without a usable line, not as an error.
  EXPECT_EQ(*storage::read_config_line(dir.path() / "data_dir.txt"), std::nullopt);

  const fs::path korean = dir.path() / "ansi.txt";
  testing::write_bytes(korean, "\xC0\xDA\xB7\xE1\n");  // "자료" in the Korean ANSI code page
  auto refused = storage::read_config_line(korean);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), korean.string() +
                                 "을(를) UTF-8로 저장해 주세요(텍스트 편집기: 다른 이름으로 저장 "
                                 "→ 인코딩 UTF-8).");

  // A directory stands in for an unreadable file: Linux lets it be opened for reading, but the
  // read itself fails with EISDIR, which is 21.
  const fs::path folder = dir.path() / "folder.txt";
  fs::create_directories(folder);
  auto unreadable = storage::read_config_line(folder);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(),
            folder.string() + "을(를) 읽을 수 없습니다: Is a directory (os error 21)");
}

class DataRootTest : public ::testing::Test {
 protected:
  fs::path program() const { return dir_.path() / "program"; }
  fs::path local() const { return dir_.path() / "local"; }
  // Only the program folder is made, because write_data_dir puts its file there. Tests that need
  // something under local() rely on the code under test to create it.
  void SetUp() override { fs::create_directories(program()); }
  void write_data_dir(const std::string& bytes) {
    testing::write_bytes(program() / "data_dir.txt", bytes);
  }
  testing::TempDir dir_;
};

TEST_F(DataRootTest, ChoosesTheRoot) {
  auto default_root = storage::resolve_data_root(program(), local());
  ASSERT_TRUE(default_root);
  EXPECT_EQ(default_root->root, local() / "Mireudam");
  EXPECT_FALSE(default_root->portable);

  // A missing variable and an empty one get the same refusal. An empty path let through would turn
  // the root into the relative path "Mireudam".
  EXPECT_EQ(storage::resolve_data_root(program(), std::nullopt).error(),
            "LOCALAPPDATA 폴더를 찾을 수 없습니다.");
  EXPECT_EQ(storage::resolve_data_root(program(), fs::path()).error(),
            "LOCALAPPDATA 폴더를 찾을 수 없습니다.");

  // A file with nothing but comments behaves like no file, so the default root applies again.
  write_data_dir("# only comments\n");
  EXPECT_EQ(storage::resolve_data_root(program(), local())->root, local() / "Mireudam");

  write_data_dir("  \"" + (dir_.path() / "my data").string() + "\"  \n");
  auto named = storage::resolve_data_root(program(), std::nullopt);  // the variable is not needed
  ASSERT_TRUE(named);
  EXPECT_EQ(named->root, dir_.path() / "my data");
  EXPECT_TRUE(named->portable);

  // A relative line is joined to the program folder, not to the directory the process happens to
  // run in.
  write_data_dir("자료\n");
  EXPECT_EQ(storage::resolve_data_root(program(), local())->root, program() / "자료");

  // C0 can never occur in valid UTF-8. The error has to come back to the caller: falling back to
  // the default root here would open a different data folder from the one the user named.
  write_data_dir("\xC0\xDA\n");
  EXPECT_NE(storage::resolve_data_root(program(), local()).error().find("data_dir.txt을(를) UTF-8로"),
            std::string::npos);
}

TEST_F(DataRootTest, TrialRootStaysApart) {
  // With a local folder the trial root goes there. Without one it goes beside the real root, so
  // usb/root gives usb/Mireudam-Trial/app.
  EXPECT_EQ(*storage::trial_data_root(local() / "Mireudam", local()), local() / "Mireudam-Trial" / "app");
  EXPECT_EQ(*storage::trial_data_root(dir_.path() / "usb" / "root", std::nullopt),
            dir_.path() / "usb" / "Mireudam-Trial" / "app");
  const std::string overlap = "체험 폴더가 실제 자료 폴더와 겹쳐서 체험 모드를 열 수 없어요.";
  // Overlap is refused in both directions: first the real root contains the trial root, then it
  // lies inside it. "/" contains every path, so it can never have a trial folder beside it.
  EXPECT_EQ(storage::trial_data_root(local() / "Mireudam-Trial", local()).error(), overlap);
  EXPECT_EQ(storage::trial_data_root(local() / "Mireudam-Trial" / "app" / "x", local()).error(), overlap);
  EXPECT_EQ(storage::trial_data_root("/", std::nullopt).error(), overlap);
  // Whole path components are compared. Mireudam-Trial2 shares only its first letters with
  // Mireudam-Trial and is accepted.
  EXPECT_TRUE(storage::trial_data_root(local() / "Mireudam-Trial2", local()));
}

TEST_F(DataRootTest, CreatesTheFixedFoldersInOrder) {
  const storage::DataPaths paths = storage::build_data_paths(dir_.path() / "root", program(), false, false);
  ASSERT_TRUE(storage::create_data_folders(paths));
  for (const auto name : storage::kDataFolderNames) {
    EXPECT_TRUE(fs::is_directory(paths.data_dir / name)) << name;
  }
  struct stat info {};
  ASSERT_EQ(::stat(paths.logs_dir.c_str(), &info), 0);
  // The mask keeps just the permission bits. 0700 shuts out group and others, which a folder made
  // with the default mode under a common umask of 022 (0755) would not.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const storage::DataPaths blocked = storage::build_data_paths(dir_.path() / "blocked", program(), false, false);
  // A plain file where a folder belongs makes that one step fail with EEXIST, which is 17.
  testing::write_bytes(blocked.backups_dir, "a file in the way");
  auto made = storage::create_data_folders(blocked);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "자료 폴더를 만들 수 없습니다: " + blocked.backups_dir.string() +
                              " (File exists (os error 17))");
  // Creation stops at the first failure and undoes nothing: the pending folder comes before
  // backups and stays, the logs folder comes after it and is never made.
  EXPECT_TRUE(fs::is_directory(blocked.ai_pending_dir));
  EXPECT_FALSE(fs::exists(blocked.logs_dir));
}

TEST_F(DataRootTest, AiWorkFolderFailureIsOnlyAWarning) {
  storage::DataPaths paths = storage::build_data_paths(dir_.path() / "root", program(), false, false);
  paths.ai_work_dir = dir_.path() / "programdata" / "Mireudam-ai-x";
  ASSERT_TRUE(storage::create_data_folders(paths));
  struct stat info {};
  ASSERT_EQ(::stat(paths.ai_work_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A path below a regular file cannot be created whatever rights the test runs with, so this
  // failure does not depend on the user.
  testing::write_bytes(dir_.path() / "file", "x");
  paths.ai_work_dir = dir_.path() / "file" / "Mireudam-ai-y";
  log::ScopedCapture capture;
  EXPECT_TRUE(storage::create_data_folders(paths));
  EXPECT_TRUE(capture.contains(" WARN mireudam::paths: AI 작업 폴더를 만들 수 없습니다: "));
}

TEST_F(DataRootTest, ResolvesTheWholeRecord) {
  storage::PathInputs inputs{program() / "mireudam", local(), fs::path("relative"), nullptr};
  int chooser_calls = 0;
  inputs.choose_ai_work_folder = [&](const fs::path&, const fs::path&) -> Result<fs::path> {
    ++chooser_calls;
    return fs::path("/never");
  };
  // The chooser would succeed with "/never" if asked, so both the comparison of the whole record
  // and the call count would show a call that should not happen.
  auto trial = storage::resolve_paths(true, inputs);
  ASSERT_TRUE(trial) << trial.error();
  const fs::path trial_root = local() / "Mireudam-Trial" / "app";
  storage::DataPaths expected = storage::build_data_paths(trial_root, program(), false, true);
  EXPECT_EQ(*trial, expected);
  EXPECT_TRUE(fs::is_directory(trial_root / "logs"));
  EXPECT_EQ(chooser_calls, 0);  // ProgramData is not absolute

  // With an absolute ProgramData the chooser is asked, and it receives the sandbox file's path
  // inside the real root.
  inputs.program_data = dir_.path() / "programdata";
  inputs.choose_ai_work_folder = [&](const fs::path& program_data,
                                     const fs::path& sandbox) -> Result<fs::path> {
    EXPECT_EQ(program_data, dir_.path() / "programdata");
    EXPECT_EQ(sandbox, local() / "Mireudam" / "ai-sandbox.txt");
    return fail("폴더 없음");
  };
  log::ScopedCapture capture;
  auto real = storage::resolve_paths(false, inputs);
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->ai_work_dir.empty());
  // The warning carries the chooser's own error text, which also proves that the lambda ran and
  // its two expectations were checked.
  EXPECT_TRUE(capture.contains("AI 작업 폴더를 만들 수 없습니다: 폴더 없음"));

  inputs.executable = fail(platform::OsError{2, "No such file or directory"});
  EXPECT_EQ(storage::resolve_paths(false, inputs).error(),
            "프로그램 위치를 알 수 없습니다: No such file or directory (os error 2)");
}

TEST_F(DataRootTest, RealRootReadsTheVariableNow) {
  const storage::DataPaths paths = storage::build_data_paths(dir_.path() / "trial", program(), false, true);
  {
    // The stored paths belong to a trial, so the real root is worked out from the environment at
    // the time of the call. The inner scope ends this setting before the variables are cleared
    // below.
    testing::ScopedEnv env("LOCALAPPDATA", (dir_.path() / "now").string());
    EXPECT_EQ(storage::real_data_root(paths), dir_.path() / "now" / "Mireudam");
  }
  testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  testing::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(storage::real_data_root(paths), std::nullopt);
}

}  // namespace
}  // namespace mireudam::storage
