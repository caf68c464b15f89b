/*
 * Checks the file tree built into the program, and the yearly catalogs read from it. A small
 * hand-made tree pins down path lookup and the entry accessors, and the program's own tree is then
 * compared with the assets folder on disk. The catalog tests go from a file name to its year, to
 * maps sorted by year, and finally to builtin_sections on a made-up root. Entries only point at
 * their bytes and children, so each array or string behind them has to outlive the tree.
 */
#include "storage/embedded_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "storage/builtin_catalogs.h"

namespace mireudam::storage {
namespace {

// Holds a zero byte, so code that treated the contents as a C string would stop after four of the
// six bytes.
constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x00, 0x0d};
constexpr unsigned char kEmptyArray[] = {'[', ']', '\n'};

// Contents default to a tiny JSON array for entries whose bytes do not matter. Pass `bytes` and
// `size` together: other bytes with the default size would be read as three bytes long.
constexpr BuiltinEntry file(std::string_view path, const unsigned char* bytes = kEmptyArray,
                            std::size_t size = sizeof(kEmptyArray)) {
  return {BuiltinKind::kFile, path, bytes, size, nullptr, 0};
}
// The count N is deduced from the array, so it cannot drift from the number of children. The entry
// keeps a pointer to `entries`, not a copy.
template <std::size_t N>
constexpr BuiltinEntry folder(std::string_view path, const BuiltinEntry (&entries)[N]) {
  return {BuiltinKind::kFolder, path, nullptr, 0, entries, N};
}

// A tree laid out like the program's full tree, small enough to read.
constexpr BuiltinEntry kRules[] = {file("rules/forbidden-2026.json")};
constexpr BuiltinEntry kTemplates[] = {
    file("templates-2026/autonomy.critique.json"),
    file("templates-2026/polish_basic.json"),
};
constexpr BuiltinEntry kTrial[] = {file("trial/board.png", kPng, sizeof(kPng))};
// Siblings stand in byte order, as in the built-in tree. The tests pick entries by position, [3]
// for rules and [6] for the templates, so an entry added before them shifts those indexes.
constexpr BuiltinEntry kRoot[] = {
    file("checks-2026.json"),
    file("interview-2026.json"),
    file("providers.json"),
    folder("rules", kRules),
    file("sections-2026.json"),
    file("taxonomy-2026.json"),
    folder("templates-2026", kTemplates),
    folder("trial", kTrial),
};

TEST(EmbeddedTreeTest, LookupComparesPathsComponentByComponent) {
  struct Case {
    const char* path;
    const BuiltinEntry* expected;
  };
  // Both slashes separate, and repeated separators, trailing ones and an inner "." are skipped.
  // "rules/./forbidden-2026.json" is thus compared as two components. A path that starts with a
  // separator or a drive never matches, and a file has no children to search.
  const Case kCases[] = {
      {"rules", &kRoot[3]},
      {"rules/forbidden-2026.json", &kRules[0]},
      {"rules\\forbidden-2026.json", &kRules[0]},
      {"rules//forbidden-2026.json", &kRules[0]},
      {"rules/./forbidden-2026.json", &kRules[0]},
      {"rules/forbidden-2026.json/", &kRules[0]},
      {"templates-2026/", &kRoot[6]},
      {"checks-2026.json", &kRoot[0]},
      {"trial/board.png", &kTrial[0]},
      {"forbidden-2026.json", nullptr},  // not without its folder
      {"./checks-2026.json", nullptr},   // a leading "." counts
      {".", nullptr},
      {"/checks-2026.json", nullptr},
      {"\\checks-2026.json", nullptr},
      {"C:checks-2026.json", nullptr},
      {"C:\\checks-2026.json", nullptr},
      {"rules/../checks-2026.json", nullptr},  // ".." is not resolved
      {"", nullptr},
      {"/", nullptr},
      {"Checks-2026.json", nullptr},
      {"trial/worksheet.png", nullptr},
      {"trial/board.png/x", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // Addresses are compared, so the lookup must return the tree's own entry and not an equal
    // copy.
    EXPECT_EQ(find_builtin_entry(kRoot, c.path), c.expected);
  }
}

TEST(EmbeddedTreeTest, EntriesShowTheirNamesBytesAndChildren) {
  EXPECT_EQ(kRules[0].name(), "forbidden-2026.json");
  EXPECT_EQ(kRoot[3].name(), "rules");
  // The length is given because the literal contains a zero byte; without it the view would end
  // after "\x89PNG".
  EXPECT_EQ(kTrial[0].contents(), std::string_view("\x89PNG\0\r", 6));
  EXPECT_EQ(kTrial[0].contents().data(), reinterpret_cast<const char*>(kPng));  // never copied
  // Asking a folder for bytes, or a file for children, gives an empty range, so callers may ask
  // before checking the kind.
  EXPECT_TRUE(kRoot[3].contents().empty());
  ASSERT_EQ(kRoot[6].entries().size(), 2u);
  EXPECT_EQ(kRoot[6].entries().front().name(), "autonomy.critique.json");
  EXPECT_TRUE(kRoot[0].entries().empty());
}

// The assets folder, read from the disk, as (path, bytes) in the tree's order.
void list_assets(const std::filesystem::path& folder, const std::string& prefix,
                 std::vector<std::pair<std::string, std::string>>& out) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator promises no order, so names are sorted, by byte value. Sorting happens
  // within each folder, not over full paths: "a", "a/b", "a-c" is the order here, whereas sorting
  // whole paths would put "a-c" before "a/b" because '-' is less than '/'.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const auto path = folder / name;
    if (std::filesystem::is_directory(path)) {
      // The folder itself is listed before its contents, with a marker in place of bytes.
      // list_tree uses the same marker and order, so the two lists can be compared directly.
      out.emplace_back(prefix + name, "<folder>");
      list_assets(path, prefix + name + "/", out);
    } else {
      // Binary mode keeps line ends as they are on disk, since the built-in bytes must match
      // exactly.
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out.emplace_back(prefix + name, bytes.str());
    }
  }
}

void list_tree(std::span<const BuiltinEntry> folder,
               std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& entry : folder) {
    if (entry.is_folder()) {
      out.emplace_back(std::string(entry.path), "<folder>");
      list_tree(entry.entries(), out);
    } else {
      out.emplace_back(std::string(entry.path), std::string(entry.contents()));
    }
  }
}

TEST(EmbeddedTreeTest, ProgramTreeHoldsTheAssetsFolderInByteOrder) {
  std::vector<std::pair<std::string, std::string>> on_disk;
  list_assets(std::filesystem::path(MIREUDAM_FIXTURES) / ".." / ".." / "assets", "", on_disk);
  std::vector<std::pair<std::string, std::string>> built_in;
  list_tree(embedded_root(), built_in);
  // One comparison catches a file missing from the program, one removed from disk but still built
  // in, changed bytes and a wrong order.
  EXPECT_EQ(built_in, on_disk);
  // Being listed is not enough: each path must also be found by lookup and lead to the entry with
  // that same path.
  for (const auto& [path, bytes] : on_disk) {
    SCOPED_TRACE(path);
    const BuiltinEntry* entry = embedded_file(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, path);
  }
  for (const char* name :
       {"checks-2026.json", "interview-2026.json", "sections-2026.json", "taxonomy-2026.json"}) {
    SCOPED_TRACE(name);
    const BuiltinEntry* entry = embedded_file(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->is_file());
    EXPECT_EQ(entry->contents().back(), '\n');
  }
}

TEST(EmbeddedTreeTest, ProgramTreeFindsTheRuleFileAndTemplatesByAnySpelling) {
  const BuiltinEntry* rules = embedded_file("rules");
  ASSERT_NE(rules, nullptr);
  ASSERT_TRUE(rules->is_folder());
  ASSERT_EQ(rules->entries().size(), 1u);
  EXPECT_EQ(rules->entries()[0].path, "rules/forbidden-2026.json");
  for (const char* spelling :
       {"rules\\forbidden-2026.json", "rules//forbidden-2026.json", "rules/./forbidden-2026.json"}) {
    EXPECT_EQ(embedded_file(spelling), &rules->entries()[0]) << spelling;
  }
  for (const char* missing : {"forbidden-2026.json", "./checks-2026.json", "/checks-2026.json",
                              "rules/../checks-2026.json", "", "Checks-2026.json"}) {
    EXPECT_EQ(embedded_file(missing), nullptr) << missing;
  }
  const BuiltinEntry* templates = embedded_file("templates-2026/");
  ASSERT_NE(templates, nullptr);
  // Adding or removing a template in the assets folder means changing this number, and perhaps the
  // first and last names below.
  ASSERT_EQ(templates->entries().size(), 22u);
  EXPECT_EQ(templates->entries().front().name(), "autonomy.critique.json");
  EXPECT_EQ(templates->entries().back().name(), "polish_basic.json");
}

// The whole root is complete only once the provider manifest and the trial pictures are built
// in; until then this test has nothing to look at.
TEST(EmbeddedTreeTest, ProgramRootListsItsEightEntries) {
  for (const char* path : {"providers.json", "trial"}) {
    if (embedded_file(path) == nullptr) GTEST_SKIP() << path << " is not built in yet";
  }
  const auto root = embedded_root();
  ASSERT_EQ(root.size(), 8u);
  EXPECT_EQ(root.front().path, "checks-2026.json");
  EXPECT_EQ(root.back().path, "trial");
}

TEST(CatalogYearFilesTest, YearComesFromTheExactFileName) {
  struct Case {
    const char* name;
    std::optional<SchoolYear> year;
  };
  // Between the prefix and ".json" there must be exactly four ASCII digits. Leading zeros are
  // fine, so 0999 gives 999 and 0000 gives year 0, not "no year". "+026" is also four characters
  // long, but the sign is not a digit, although a general number parser might take it.
  const Case kCases[] = {
      {"checks-2026.json", 2026},
      {"checks-0999.json", 999},
      {"checks-0000.json", 0},
      {"checks-9999.json", 9999},
      {"Checks-2026.json", std::nullopt},
      {"checks-2026.JSON", std::nullopt},
      {"checks-26.json", std::nullopt},
      {"checks-20260.json", std::nullopt},
      {"checks-2026.json.bak", std::nullopt},
      {"checks-20a6.json", std::nullopt},
      {"checks-２０２６.json", std::nullopt},  // full-width digits
      {"checks-+026.json", std::nullopt},
      {"sections-2026.json", std::nullopt},
      {"checks-.json", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_year_file_name(c.name, "checks-"), c.year);
  }
}

TEST(CatalogYearFilesTest, YearListsComeOutInYearOrder) {
  const auto sorted = year_map_from<std::string>({{2027, "a"}, {2026, "b"}, {2028, "c"}});
  EXPECT_EQ(sorted, (YearMap<std::string>{{2026, "b"}, {2027, "a"}, {2028, "c"}}));
  // Of two values for one year, the one found later stays.
  EXPECT_EQ(year_map_from<std::string>({{2026, "first"}, {2025, "x"}, {2026, "second"}}),
            (YearMap<std::string>{{2025, "x"}, {2026, "second"}}));
}

// The section says schoolYear 1 whatever the key, so a year in the result can only have come from
// the file name. The key shows which file's contents ended up there.
std::string one_section(const std::string& key) {
  return R"([{"key":")" + key +
         R"(","label":"L","scope":"homeroom","perClass":false,"limit":{"bytes":3,"chars":1},)"
         R"("unit":"per_year","schoolYear":1,"source":"s"}])";
}

TEST(CatalogYearFilesTest, BuiltInFilesAreFiledByTheYearOfTheirName) {
  const std::string s2027 = one_section("y2027");
  const std::string s2026 = one_section("y2026");
  const std::string s2028 = one_section("y2028");
  // Parses as JSON but lacks `label`. The gap is noticed at the closing brace, the twelfth
  // character, which is the "column 12" in the expected log line.
  const std::string broken = R"([{"key":"x"}])";
  // Returns a pointer into the string, so only the named strings above may be passed, and they
  // must not change while `root` is in use.
  auto bytes = [](const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
  };
  // A folder named like a year file, holding a valid one. Neither 2031 nor 2030 may appear in the
  // result: folders are not read as files, and only the top level is searched.
  const BuiltinEntry inner[] = {
      file("sections-2031.json/sections-2030.json", bytes(s2026), s2026.size())};
  // Not in byte order: the years are sorted whatever order the files are found in.
  const BuiltinEntry root[] = {
      file("sections-2027.json", bytes(s2027), s2027.size()),
      file("sections-2026.json", bytes(s2026), s2026.size()),
      file("sections-2029.json", bytes(broken), broken.size()),
      file("sections-2028.json", bytes(s2028), s2028.size()),
      file("sections-28.json", bytes(s2028), s2028.size()),
      folder("sections-2031.json", inner),
  };
  log::ScopedCapture capture;
  const auto years = builtin_sections(root);
  std::vector<std::pair<SchoolYear, std::string>> keys;
  for (const auto& [year, sections] : years) keys.emplace_back(year, sections.at(0).key);
  // The broken 2029 file costs only its own year; the years around it are still loaded.
  EXPECT_EQ(keys, (std::vector<std::pair<SchoolYear, std::string>>{
                      {2026, "y2026"}, {2027, "y2027"}, {2028, "y2028"}}));
  EXPECT_TRUE(capture.contains(
      " ERROR mireudam::storage::catalog: 내장 항목 정의를 읽지 못함: missing field `label` at "
      "line 1 column 12 file=\"sections-2029.json\""));
  // Names that do not fit, such as sections-28.json, and the folder are passed over without a log
  // line, so the broken file's error is the only one.
  EXPECT_EQ(capture.lines().size(), 1u);
}

}  // namespace
}  // namespace mireudam::storage
