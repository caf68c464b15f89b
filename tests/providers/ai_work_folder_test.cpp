/*
 * Tests the folder in which the AI tools work, from picking it to making a new folder inside it
 * for each run. Verification refuses a folder that others could open or swap; choosing, clearing
 * and the check before a tool run build on it. Choosing notes the picked name in a marker file and
 * reuses that folder next time, while AiWorkFolderState holds the current one and picks again when
 * it has become unfit. The tests use real modes, owners and access lists on disk, so rows that
 * need root or setfacl are passed over where these are not to be had.
 */
#include "providers/ai_work_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "platform/path_removal.h"
#include "platform/private_folder.h"
#include "storage/record_store_read.h"
#include "support/command_harness.h"
#include "util/clock.h"
#include "util/random_source.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write_file(const fs::path& path, const std::string& bytes = "x") {
  // An ofstream does not create folders, so missing parents are made first.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  // lstat reports on a link itself and not on its target. The mask 07777 keeps the set-ID and
  // sticky bits, so an unexpected one fails the comparison too.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Runs setfacl; false when the file system (or the tool) refuses access lists.
bool set_acl(const std::string& arguments, const fs::path& path) {
  const std::string command = "setfacl " + arguments + " '" + path.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// The folder itself must not exist yet, because create_private_folder refuses one that does; only
// its parents are made here.
fs::path private_folder(const fs::path& path) {
  fs::create_directories(path.parent_path());
  EXPECT_TRUE(platform::create_private_folder(path));
  return path;
}

// Each row sets up one condition at a path named after the row. The error must begin with the
// row's sentence and go straight on with the path; what follows is left open.
TEST(AiWorkFolderVerify, EachProblemHasItsSentence) {
  TempDir temp;
  // Private like the folders of the other rows, so in the link row only the link can be the reason
  // for the refusal.
  const fs::path target = private_folder(temp.path() / "target");
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::string sentence;  // empty: verifies
    bool needs_acl = false;
    bool needs_root = false;
  };
  const std::vector<Row> rows = {
      {"link", [&](const fs::path& p) { fs::create_directory_symlink(target, p); },
       "AI 작업 폴더가 다른 곳으로 이어진 연결(심볼릭 링크)입니다: "},
      {"file", [](const fs::path& p) { write_file(p); }, "AI 작업 폴더가 폴더가 아닙니다: "},
      {"missing", [](const fs::path&) {}, "AI 작업 폴더를 열 수 없습니다: "},
      {"nobody",
       [](const fs::path& p) {
         private_folder(p);
         const passwd* nobody = ::getpwnam("nobody");
         ASSERT_NE(nobody, nullptr);
         ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       "AI 작업 폴더의 주인이 이 Linux 계정이 아닙니다: ", false, true},
      {"0705",
       [](const fs::path& p) {
         private_folder(p);
         // The last digit opens the folder to everyone, while 0750 below opens it only to the
         // group; the two have sentences of their own.
         fs::permissions(p, fs::perms(0705));
       },
       "AI 작업 폴더를 누구나 열 수 있습니다: "},
      {"0750",
       [](const fs::path& p) {
         private_folder(p);
         fs::permissions(p, fs::perms(0750));
       },
       "AI 작업 폴더를 다른 계정도 열 수 있습니다: "},
      {"named-rwx",
       [](const fs::path& p) {
         private_folder(p);
         // An access list entry can let in one more account; it must be refused with the same
         // sentence as group access.
         ASSERT_TRUE(set_acl("-m u:nobody:rwx", p));
       },
       "AI 작업 폴더를 다른 계정도 열 수 있습니다: ", true},
      {"named-none",
       [](const fs::path& p) {
         private_folder(p);
         // An entry that grants nothing is accepted: what counts is the access given, not that
         // another account is listed.
         ASSERT_TRUE(set_acl("-m u:nobody:---", p));
       },
       "", true},
      {"default-acl",
       [](const fs::path& p) {
         private_folder(p);
         // A default list opens nothing on this folder, but files and folders made inside it would
         // inherit it.
         ASSERT_TRUE(set_acl("-d -m u::rwx", p));
       },
       "AI 작업 폴더가 위 폴더의 권한을 물려받습니다: ", true},
      {"open-base/f",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         // The folder itself is private, but whoever can write to its parent could rename it and
         // put another in its place.
         fs::permissions(p.parent_path(), fs::perms(0777));
         private_folder(p);
       },
       "AI 작업 폴더가 든 폴더를 다른 계정도 바꿀 수 있습니다: "},
      {"sticky-base/f",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         // Open to all as well, but with the sticky bit, under which other accounts cannot rename
         // or delete an entry they do not own. The same parent without that bit is refused in the
         // row above.
         ASSERT_EQ(::chmod(p.parent_path().c_str(), 01777), 0);
         private_folder(p);
       },
       ""},
  };
  // Asks for rights the owner has already, so target keeps its access; the result only tells
  // whether access lists work here.
  const bool acl_works = set_acl("-m u::rwx", target);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_acl && !acl_works) continue;
    // Only root may give a folder to another account.
    if (row.needs_root && ::geteuid() != 0) continue;
    // Names with a slash put the folder one level deeper, so that those rows can change the mode
    // of a parent of their own and leave the shared one alone.
    const fs::path path = temp.path() / row.name;
    row.arrange(path);
    auto verified = verify_ai_work_folder(path);
    if (row.sentence.empty()) {
      EXPECT_TRUE(verified) << verified.error();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_TRUE(verified.error().starts_with(row.sentence + path.string())) << verified.error();
    }
  }
  // An empty path has its own sentence, with no path after it.
  EXPECT_EQ(verify_ai_work_folder({}).error(), "AI 작업 폴더가 없습니다");
}

// The base hands every new child an access entry for nobody, and the umask holds back no bits. The
// new folder must still come out as 0700 and pass verification, so creation has to set the mode
// and drop the inherited list itself.
TEST(AiWorkFolderCreate, UmaskAndInheritedAclAreUndone) {
  TempDir temp;
  const fs::path base = temp.path() / "base";
  fs::create_directories(base);
  fs::permissions(base, fs::perms(0755));
  if (!set_acl("-d -m u:nobody:rwx", base)) GTEST_SKIP() << "no access lists here";
  // The umask belongs to the whole process, so the old one is put back right after the call,
  // before an assertion can end the test.
  const mode_t old_mask = ::umask(0);
  auto made = platform::create_private_folder(base / "f");
  ::umask(old_mask);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of(base / "f"), 0700u);
  EXPECT_TRUE(verify_ai_work_folder(base / "f"));
  EXPECT_FALSE(platform::create_private_folder(base / "f"))
      << "an existing folder is never adopted";
}

// One link lies directly in the folder and one deep inside a run folder. Both must go as links,
// while the files in the folders they point to stay.
TEST(AiWorkFolderClear, RemovesRunEntriesOnlyAndFollowsNoLink) {
  TempDir temp;
  const fs::path folder = private_folder(temp.path() / "work");
  const fs::path outside = temp.path() / "outside";
  const fs::path second = temp.path() / "second";
  write_file(outside / "sentinel");
  write_file(second / "sentinel2");
  write_file(folder / "run-1");
  write_file(folder / "run-2" / "work" / "x");
  write_file(folder / "keep.txt");
  fs::create_directory_symlink(outside, folder / "run-x");
  fs::create_directory_symlink(second, folder / "run-2" / "work" / "data");

  ASSERT_TRUE(clear_ai_work_folder(folder));
  // exists() on a path follows links and would answer for the target; symlink_status looks at the
  // entry itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "run-1")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "run-2")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "run-x")));
  EXPECT_TRUE(fs::exists(folder / "keep.txt"));
  EXPECT_EQ(read_file(outside / "sentinel"), "x");
  EXPECT_EQ(read_file(second / "sentinel2"), "x");

  write_file(folder / "run-3");
  // Clearing verifies the folder first. Opened to the group, it is refused before anything is
  // removed, so run-3 is still there.
  fs::permissions(folder, fs::perms(0750));
  auto refused = clear_ai_work_folder(folder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "AI 작업 폴더를 다른 계정도 열 수 있습니다: " + folder.string());
  EXPECT_TRUE(fs::exists(folder / "run-3"));
}

TEST(AiWorkFolderClear, RemoveTreeDoesNotFollowALinkAtAnyDepth) {
  TempDir temp;
  write_file(temp.path() / "target" / "kept");
  write_file(temp.path() / "tree" / "a" / "b" / "file");
  fs::create_directory_symlink(temp.path() / "target", temp.path() / "tree" / "a" / "b" / "link");
  ASSERT_TRUE(platform::remove_tree(temp.path() / "tree"));
  EXPECT_FALSE(fs::exists(temp.path() / "tree"));
  EXPECT_TRUE(fs::exists(temp.path() / "target" / "kept"));
  EXPECT_TRUE(platform::remove_tree(temp.path() / "tree")) << "nothing there is success";
}

class AiWorkFolderChoose : public ::testing::Test {
 protected:
  fs::path base() const { return temp_.path() / "base"; }
  storage::AiWorkFolderConfig config() const { return {base(), temp_.path() / "ai-sandbox.txt"}; }
  // Only the base is made; the marker file does not exist until a choice succeeds or a test writes
  // one.
  void SetUp() override { fs::create_directories(base()); }

  TempDir temp_;
  util::FakeRandom random_;
};

TEST_F(AiWorkFolderChoose, CreatesThenReusesTheMarkedFolder) {
  auto first = choose_ai_work_folder(config(), random_);
  ASSERT_TRUE(first) << first.error();
  const std::string name = first->filename().string();
  // The fake random source counts up from zero: its first sixteen bytes, 00 to 0f, become the 32
  // hex digits.
  EXPECT_EQ(name, "Mireudam-ai-000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(mode_of(*first), 0700u);
  // The marker holds only the folder's name, not its path, and ends with CR and LF.
  EXPECT_EQ(read_file(config().marker), name + "\r\n");
  EXPECT_EQ(mode_of(config().marker), 0600u);

  auto second = choose_ai_work_folder(config(), random_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_file(config().marker), name + "\r\n");
}

TEST_F(AiWorkFolderChoose, MalformedMarkersMakeANewFolderSilently) {
  const std::string hex = "00112233445566778899aabbccddeeff";
  // In turn: upper-case digits, 31 digits, 33 digits, a different prefix, and text after the name.
  // A valid name has exactly 32 lower-case hex digits.
  for (const std::string& line : std::vector<std::string>{
           "Mireudam-ai-00112233445566778899AABBCCDDEEFF", "Mireudam-ai-" + hex.substr(1),
           "Mireudam-ai-" + hex + "0", "Mireudem-ai-" + hex, "Mireudam-ai-" + hex + " x"}) {
    SCOPED_TRACE(line);
    // The folder exists, so a missing one cannot be the reason for a new choice. The empty log
    // shows that the marker's text was rejected before the folder was looked at, since an unfit
    // folder gives a warning.
    fs::create_directories(base() / line);
    write_file(config().marker, line + "\r\n");
    log::ScopedCapture log;
    auto chosen = choose_ai_work_folder(config(), random_);
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen->filename().string(), line);
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
  }
}

// The marked folder is neither repaired nor deleted, only left behind.
TEST_F(AiWorkFolderChoose, AnUnfitMarkedFolderIsAbandonedWithAWarning) {
  auto first = choose_ai_work_folder(config(), random_);
  ASSERT_TRUE(first);
  fs::permissions(*first, fs::perms(0750));
  log::ScopedCapture log;
  auto second = choose_ai_work_folder(config(), random_);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(fs::exists(*first)) << "an abandoned folder stays";
  EXPECT_TRUE(
      log.contains("AI 작업 폴더를 쓰지 않고 새로 만듦 why=\"AI 작업 폴더를 다른 계정도 열 수 "
                   "있습니다: " +
                   first->string() + "\""))
      << ::testing::PrintToString(log.lines());
  // The marker must name the new folder, or the next choice would meet the unfit one again.
  EXPECT_EQ(read_file(config().marker), second->filename().string() + "\r\n");
}

TEST_F(AiWorkFolderChoose, ThreeFailedAttemptsGiveTheLastReason) {
  fs::permissions(base(), fs::perms(0777));  // every new folder fails its parent check
  auto chosen = choose_ai_work_folder(config(), random_);
  ASSERT_FALSE(chosen);
  EXPECT_TRUE(chosen.error().starts_with("AI 작업 폴더가 든 폴더를 다른 계정도 바꿀 수 있습니다: "))
      << chosen.error();
  // A marker is written only for a folder that passed, so a failed choice leaves none.
  EXPECT_FALSE(fs::exists(config().marker));
  // No folder can be made below a regular file, so this second failure comes from creating and not
  // from verifying.
  write_file(temp_.path() / "file", "");
  auto missing = choose_ai_work_folder({temp_.path() / "file" / "none", config().marker}, random_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("AI 작업 폴더를 만들지 못했습니다: ")) << missing.error();
}

TEST_F(AiWorkFolderChoose, AMissingBaseAndTheFoldersAboveItAreMadePrivate) {
  // Neither of the two levels exists yet. Both must come out as 0700, since a parent that others
  // can write to would make the chosen folder fail its check.
  const fs::path base = temp_.path() / "ProgramData" / "inner";
  auto chosen = choose_ai_work_folder({base, config().marker}, random_);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->parent_path(), base);
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(mode_of(base.parent_path()), 0700u);
  EXPECT_EQ(mode_of(*chosen), 0700u);
}

// The read interface with only the names and settings that the path check reads.
class NamesOnlyStore final : public storage::RecordStoreRead {
 public:
  // Tests fill these two fields. The other getters answer with nothing, null or a failure, so a
  // path check that came to need them would find no data.
  std::vector<storage::StudentNameEntry> names;
  storage::Settings settings;

  std::optional<storage::Student> get_student(std::string_view) const override { return {}; }
  std::vector<storage::Student> classmates_of_student(std::string_view) const override {
    return {};
  }
  std::vector<storage::StudentNameEntry> student_name_list() const override { return names; }
  std::optional<storage::Class> get_class(std::string_view) const override { return {}; }
  std::vector<storage::Note> notes_by_ids(std::span<const std::string>) const override {
    return {};
  }
  storage::Settings settings_snapshot() const override { return settings; }
  std::optional<storage::Template> template_by_id(std::string_view) const override { return {}; }
  std::vector<storage::Template> templates_for_year() const override { return {}; }
  std::optional<storage::SectionDef> section_def_by_key(std::string_view) const override {
    return {};
  }
  std::vector<storage::SectionDef> section_defs_for_year() const override { return {}; }
  std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules_for_year() const override {
    return nullptr;
  }
  std::vector<storage::Note> notes_of_student(std::string_view) const override { return {}; }
  std::vector<storage::Draft> drafts_of_section(std::string_view) const override { return {}; }
  std::vector<storage::Class> classes_of_student(std::string_view) const override { return {}; }
  std::shared_ptr<const storage::CheckRules> check_rules_for_year() const override {
    return nullptr;
  }
  Result<storage::Taxonomy> taxonomy_for_year() const override { return fail("none"); }
};

using storage::ProviderId;
constexpr ProviderId kAllProviders[] = {ProviderId::kClipboard, ProviderId::kClaudeCli,
                                        ProviderId::kCodexCli, ProviderId::kOpenaiCompat,
                                        ProviderId::kGeminiApi};

// Only these two are refused because of the path; the others are given the folder without that
// check.
bool is_tool(ProviderId id) { return id == ProviderId::kClaudeCli || id == ProviderId::kCodexCli; }

class AiWorkFolderRunCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.names = {{"S1", "김철수", {"kimcs"}}};
    // Terms this short turn up inside ordinary words, such as "ar" in "var", so they show whether
    // the check matches whole words.
    store_.settings.ai.extra_scrub_terms = {"a", "ar", "32"};
  }
  std::string deid_message(const fs::path& base) const {
    return "AI 작업 폴더의 경로에 한글이나 이름이 들어 있어 AI를 실행하지 않았어요. 이 경로는 "
           "AI에게도 전해지기 때문이에요. " +
           base.string() + "에 폴더를 만들 수 있는지 PC 관리자에게 물어봐 주세요.";
  }

  TempDir temp_;
  NamesOnlyStore store_;
  util::FakeRandom random_;
};

TEST_F(AiWorkFolderRunCheck, NamesInTheBaseRefuseOnlyTheTools) {
  // The Korean name, the Latin name as a whole folder name, and the Latin name in other case with
  // a suffix: matching ignores case and takes the hyphen as the end of a word.
  for (const char* relative : {"김철수", "kimcs/pd", "KimCS-data"}) {
    SCOPED_TRACE(relative);
    const fs::path base = temp_.path() / relative;
    fs::create_directories(base);
    AiWorkFolderState state(storage::AiWorkFolderConfig{base, temp_.path() / "m.txt"}, {}, random_);
    for (const ProviderId id : kAllProviders) {
      auto folder = ensure_ai_work_folder(state, store_, id);
      if (is_tool(id)) {
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error(), plain_ai_error(AiErrorCode::kDeidFailed, deid_message(base)));
      } else {
        ASSERT_TRUE(folder);
        // Other providers get whatever the state holds, even when that is no folder at all, as the
        // test without a config shows.
        EXPECT_EQ(*folder, state.current());
      }
    }
  }
}

TEST_F(AiWorkFolderRunCheck, TermsInsideWordsOrOurOwnNameDoNotRefuse) {
  // The random name is forced to hold "a" and "32" ("...32a..."), the base holds "var" and "tmp".
  util::FakeRandom random(std::vector<std::uint8_t>{0x32, 0x0a, 0xa3});
  const fs::path base = temp_.path() / "var" / "tmp";
  fs::create_directories(base);
  AiWorkFolderState state(storage::AiWorkFolderConfig{base, temp_.path() / "m.txt"}, {}, random);
  auto folder = ensure_ai_work_folder(state, store_, ProviderId::kCodexCli);
  ASSERT_TRUE(folder) << folder.error().message;
  // Three bytes repeated until sixteen are drawn: five rounds of 320aa3 and a last 32. The terms
  // "a" and "32" occur in it, yet the run is not refused.
  EXPECT_EQ(folder->filename().string(), "Mireudam-ai-320aa3320aa3320aa3320aa3320aa332");
}

TEST_F(AiWorkFolderRunCheck, AWidenedFolderIsRepickedBeforeAToolRun) {
  const fs::path base = temp_.path() / "base";
  fs::create_directories(base);
  const storage::AiWorkFolderConfig config{base, temp_.path() / "m.txt"};
  auto first = choose_ai_work_folder(config, random_);
  ASSERT_TRUE(first);
  // The state begins with a folder that was fit when chosen; its mode is widened only afterwards,
  // so the check has to look at the disk again before the run.
  AiWorkFolderState state(config, *first, random_);
  fs::permissions(*first, fs::perms(0770));
  log::ScopedCapture log;
  auto folder = ensure_ai_work_folder(state, store_, ProviderId::kClaudeCli);
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_NE(*folder, *first);
  // The new folder must be kept in the state, not just returned, or the next run would start from
  // the unfit one.
  EXPECT_EQ(state.current(), *folder);
  EXPECT_TRUE(log.contains("AI 작업 폴더를 새로 고름 why="))
      << ::testing::PrintToString(log.lines());
}

TEST_F(AiWorkFolderRunCheck, NoConfigAndNoFolderIsAProcessFailure) {
  AiWorkFolderState state(std::nullopt, {}, random_);
  auto folder = ensure_ai_work_folder(state, store_, ProviderId::kCodexCli);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(folder.error().detail, "AI 작업 폴더가 없습니다");
  // With no config there is no place to choose a folder in, and a second try would end the same
  // way.
  EXPECT_FALSE(folder.error().retryable);
  EXPECT_EQ(folder.error().action, std::nullopt);
  // The clipboard runs no tool, so the missing folder is no error for it.
  EXPECT_TRUE(ensure_ai_work_folder(state, store_, ProviderId::kClipboard));
}

TEST(AiRunFolder, FreshFoldersPerRunAndNothingDeletedOnFailure) {
  TempDir temp;
  const fs::path folder = private_folder(temp.path() / "work");
  util::FakeClock clock;
  util::FakeRandom random;
  auto one = make_ai_run_folder(folder, clock, random);
  // The clock reads the same for both calls, so only the next random bytes make the names differ.
  auto two = make_ai_run_folder(folder, clock, random);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->run, two->run);
  for (const AiRunFolder& run : {*one, *two}) {
    EXPECT_EQ(run.run.parent_path(), folder);
    EXPECT_TRUE(run.run.filename().string().starts_with("run-"));
    // Four characters of "run-" and 26 after them.
    EXPECT_EQ(run.run.filename().string().size(), 30u);
    EXPECT_EQ(run.work, run.run / "work");
    EXPECT_EQ(mode_of(run.run), 0700u);
    EXPECT_EQ(mode_of(run.work), 0700u);
    EXPECT_TRUE(fs::is_empty(run.work));
  }

  // The same clock and random bytes again: the name exists already.
  util::FakeRandom replay;
  write_file(one->work / "prompt.txt");
  auto again = make_ai_run_folder(folder, clock, replay);
  // A run folder that exists already is an error and is never shared, so the earlier run's
  // prompt.txt stays as it was.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(again.error().message, "AI 작업 폴더를 만들지 못했습니다.");
  EXPECT_EQ(again.error().detail, "File exists (os error 17)");
  // Another try draws new random bytes and so gets another name, which is why this failure may be
  // retried and the one for an empty path may not.
  EXPECT_TRUE(again.error().retryable);
  EXPECT_EQ(again.error().action, AiAction::kRetry);
  EXPECT_TRUE(fs::exists(one->work / "prompt.txt"));
}

TEST(AiRunFolder, HangulIsRefusedBeforeAnyCheckAndAnEmptyPathFailsTheCheck) {
  TempDir temp;
  util::FakeClock clock;
  util::FakeRandom random;
  const fs::path hangul = temp.path() / "김철수" / "work";  // does not even exist
  auto refused = make_ai_run_folder(hangul, clock, random);
  ASSERT_FALSE(refused);
  // The path does not exist, so a folder check made first would have given kProcessFailed; this
  // code shows that the Hangul test comes before it.
  EXPECT_EQ(refused.error().code, AiErrorCode::kDeidFailed);
  EXPECT_EQ(refused.error().detail, std::nullopt);
  EXPECT_FALSE(fs::exists(temp.path() / "김철수"));

  auto empty = make_ai_run_folder({}, clock, random);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(empty.error().detail, "AI 작업 폴더가 없습니다");
  EXPECT_FALSE(empty.error().retryable);
}

}  // namespace
}  // namespace mireudam::ai
