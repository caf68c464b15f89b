/*
 * Runs the scan_result command through the command harness against materials and page stores
 * written directly by the tests, without running a scan. A test adds a material, sets its scan
 * step in the record store, writes a page store whose entry 0 is the kept result and whose other
 * entries are page pictures, and then asks for the result. An answer needs both the waiting step
 * in the record and a readable entry 0 on disk. The last tests cover ids that match no material, a
 * restart over the same folder and the removal of the scan files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "json/json_write.h"
#include "scan/service/kept_result.h"
#include "scan/service/page_store.h"
#include "state/app_state.h"
#include "storage/material_files.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "support/command_harness.h"

namespace mireudam::scan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The two refusals are kept apart: this one means that no material has the id, the next that the
// material exists but has no result to show.
constexpr std::string_view kMaterialMissing = "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.";
constexpr std::string_view kNoResult = "살펴본 결과가 없어요. 「다시 읽기」로 다시 살펴봐 주세요.";

json material_input(std::string_view name, std::string_view kind) {
  json input = {
      {"classId", ""}, {"name", name},   {"kind", kind}, {"size", 10},
      {"pages", 2},    {"status", "ok"}, {"text", ""},   {"folder", {{"kind", "shared"}}}};
  return input;
}

// A report with something in every part, so that a mix-up would show.
ScanReport sample_report() {
  // Page 2 is in the group as well as page 1 and student s2 is missing, so the groups, the missing
  // list and the roster of two are each filled with something that can be compared.
  ScanReport report;
  report.pages = 2;
  report.batch = true;
  report.class_name = "1학년 2반";
  report.roster = 2;
  report.roster_bans = {2};
  report.groups = {ScanGroup{0,
                             {1, 2},
                             ScanGroupStatus::kCheck,
                             "글씨가 흐림",
                             "s1",
                             {{"s1", 0.75F}},
                             std::nullopt,
                             std::nullopt}};
  report.missing = {{"s2", 2, "이서연"}};
  report.assign = "order";
  return report;
}

class ScanResultCommandsTest : public ::testing::Test {
 protected:
  const fs::path& data_dir() { return harness_.state().paths().data_dir; }

  // Adds the material through the real command, so its record and id are made as in the program.
  // Without a scan argument the "scan" key is left out of the input altogether.
  std::string add_material(std::string_view name, std::string_view kind,
                           std::optional<std::string_view> scan = std::nullopt) {
    json input = material_input(name, kind);
    if (scan) input["scan"] = *scan;
    auto reply = harness_.invoke("main", "material_add", {{"input", input}});
    EXPECT_TRUE(reply.ok()) << reply.json();
    return testing::reply_value(reply).at("id").get<std::string>();
  }

  // Saves the material with a scan state in `step`, as the scan commands would.
  storage::Material set_step(const std::string& id, storage::ScanStep step) {
    // The write lock is held from finding the material to saving it. The stored record is reached
    // through a const pointer, so the change is made on a copy that is then saved. A new ScanState
    // replaces any earlier one, leaving only the step and a fixed start time set.
    auto locked = harness_.store().write();
    const storage::Material* stored = storage::live_material(locked.state(), id);
    EXPECT_NE(stored, nullptr);
    storage::Material copy = *stored;
    copy.scan_state = storage::ScanState{};
    copy.scan_state->step = step;
    copy.scan_state->started_at = "2026-12-18T01:00:00.000Z";
    auto saved = storage::save_material(locked.state(), std::move(copy));
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    return *saved;
  }

  storage::Material material(const std::string& id) {
    return storage::get_material(harness_.store(), id).value();
  }

  // Entry 0 is the place of the kept result and entries from 1 on are pages. The path is worked
  // out from the material, so callers pass the one that set_step returned. The writer's finish has
  // to come last, after the entries are added.
  void write_store(const storage::Material& material,
                   const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
    auto path = material_page_store_path(data_dir(), material);
    ASSERT_TRUE(path);
    auto writer = PageStoreWriter::open(harness_.files(), *path);
    ASSERT_TRUE(writer);
    for (const auto& [entry, payload] : entries) ASSERT_TRUE((*writer)->add(entry, payload));
    ASSERT_TRUE((*writer)->finish());
  }

  // Gives the kept result pages and a form besides the report, so the tests can show that a stored
  // result with more in it still answers with the report alone.
  std::string kept_for(const ScanReport& report) {
    Kept kept;
    kept.report = report;
    kept.pages = {kept_page(1, 2, 1, {"s1"}), kept_page(2, 0, 0, {})};
    kept.form = storage::FormTemplate{"f", "양식", {}, std::nullopt, std::nullopt, {}, ""};
    return kept_text(kept);
  }

  testing::CommandHarness harness_;
};

TEST_F(ScanResultCommandsTest, AWaitingScanAnswersItsKeptReportWithTheMaterial) {
  const std::string id = add_material("사진.jpg", "image");
  const storage::Material waiting = set_step(id, storage::ScanStep::kWaiting);
  // The pages are short texts and not real pictures: scan_result is expected to answer from entry
  // 0 without decoding them.
  write_store(waiting, {{0, kept_for(sample_report())}, {1, "jpeg"}, {2, "jpeg"}});

  auto reply = harness_.invoke("main", "scan_result", {{"id", id}});
  ASSERT_TRUE(reply.ok()) << reply.json();
  const ordered_json answer = testing::reply_value(reply);
  ASSERT_EQ(answer.size(), 2U);
  // The order of the two members is part of the answer's form, so it is checked through the
  // iterator and not just by key.
  EXPECT_EQ(answer.begin().key(), "report");
  EXPECT_EQ(std::next(answer.begin()).key(), "material");
  EXPECT_EQ(mireudam::json::to_compact_text(answer.at("report")),
            mireudam::json::to_compact_text(scan_report_json(sample_report())));
  EXPECT_EQ(answer.at("material"), storage::material_json(material(id)));
  // The pages and the form of the kept result stay out of the answer.
  EXPECT_EQ(reply.json().find("\"painted\""), std::string::npos);
}

TEST_F(ScanResultCommandsTest, OnlyAWaitingScanWithAReadableKeptResultAnswers) {
  // Five materials, each failing in one way: no scan state, a sound result but still running,
  // waiting without entry 0, waiting without a store, and an entry 0 whose report is an empty
  // object and so lacks required keys. They get the same sentence, since reading the scan again is
  // the way out of each.
  const std::string without_state = add_material("사진.jpg", "image");
  const std::string running = add_material("스캔.pdf", "pdf", "scan");
  write_store(set_step(running, storage::ScanStep::kRunning), {{0, kept_for(sample_report())}});
  const std::string no_entry = add_material("스캔2.pdf", "pdf", "scan");
  write_store(set_step(no_entry, storage::ScanStep::kWaiting), {{1, "jpeg"}, {2, "jpeg"}});
  const std::string no_store = add_material("사진2.jpg", "image");
  set_step(no_store, storage::ScanStep::kWaiting);
  const std::string damaged = add_material("사진3.jpg", "image");
  write_store(set_step(damaged, storage::ScanStep::kWaiting), {{0, R"({"report":{},"pages":[]})"}});

  for (const std::string& id : {without_state, running, no_entry, no_store, damaged}) {
    SCOPED_TRACE(id);
    auto reply = harness_.invoke("main", "scan_result", {{"id", id}});
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(testing::reply_sentence(reply), kNoResult);
  }
  // A store that holds pages but no kept result still gives its pages.
  EXPECT_EQ(read_page_store(*material_page_store_path(data_dir(), material(no_entry)), 1), "jpeg");
}

TEST_F(ScanResultCommandsTest, UnknownAndMalformedIdsNeverReachAPath) {
  // A sound kept store right where "../x" would lead from the materials folder.
  const std::string kept = kept_for(sample_report());
  {
    std::ofstream out(data_dir() / "x.pages", std::ios::binary);
    // Writes a number with its lowest byte first, so le(1, 4) gives the bytes 1, 0, 0, 0.
    auto le = [&](std::uint64_t value, int bytes) {
      for (int k = 0; k < bytes; ++k) out.put(static_cast<char>((value >> (8 * k)) & 0xFF));
    };
    out << kept;
    // The store is built by hand because the writer helper would put it in its proper place. After
    // a payload of N bytes comes a 20-byte index record with entry 0, offset 0 and length N. The
    // closing 20 bytes are the record count 1, the index position N and the eight-character mark.
    le(0, 4);
    le(0, 8);
    le(kept.size(), 8);
    le(1, 4);
    le(kept.size(), 8);
    out << "MRDPAGE1";
  }
  // Proves that the planted store can be read. Otherwise the refusals below could come from a
  // damaged file and would say nothing about the id.
  ASSERT_EQ(read_page_store(data_dir() / "x.pages", 0), kept);

  // From the materials folder, "../x" would lead to the planted x.pages. It must get the same
  // answer as an id that simply does not exist, which shows that the id is looked up among the
  // materials first.
  for (std::string_view id : {"../x", "nobody", "", "x"}) {
    SCOPED_TRACE(std::string(id));
    auto reply = harness_.invoke("main", "scan_result", {{"id", id}});
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(testing::reply_sentence(reply), kMaterialMissing);
  }
  // An id that is absent, a number or null is refused before any lookup, with a sentence that
  // names the argument.
  for (const json& args : {json::object(), json{{"id", 5}}, json{{"id", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    auto reply = harness_.invoke("main", "scan_result", args);
    EXPECT_FALSE(reply.ok());
    EXPECT_NE(testing::reply_sentence(reply).find("id"), std::string::npos);
  }
}

TEST_F(ScanResultCommandsTest, ARestartAnswersTheSameReport) {
  const std::string id = add_material("사진.jpg", "image");
  write_store(set_step(id, storage::ScanStep::kWaiting), {{0, kept_for(sample_report())}});
  const auto first = harness_.invoke("main", "scan_result", {{"id", id}});
  ASSERT_TRUE(first.ok()) << first.json();

  testing::HarnessOptions options;
  // The root is copied into the lambda, so the new harness gets the folder of the first one and
  // loads its state from what is on disk there.
  const fs::path root = harness_.root();
  options.paths = [root](const fs::path&) {
    return storage::build_data_paths(root, root, false, false);
  };
  testing::CommandHarness restarted(std::move(options));
  const auto again = restarted.invoke("main", "scan_result", {{"id", id}});
  ASSERT_TRUE(again.ok()) << again.json();
  // The whole reply is compared, so the material beside the report must also come back from disk
  // unchanged.
  EXPECT_EQ(again.json(), first.json());
}

TEST_F(ScanResultCommandsTest, DeletingAMaterialRemovesItsStoreAndScanFiles) {
  const std::string id = add_material("스캔.pdf", "pdf", "scan");
  const storage::Material stored = set_step(id, storage::ScanStep::kWaiting);
  write_store(stored, {{0, kept_for(sample_report())}});
  const fs::path store = *material_page_store_path(data_dir(), stored);
  // Appending with += gives the store's own name followed by ".tmp", where / would have made a
  // file inside a folder. It stands for a write that was cut short and must go with the material.
  fs::path temporary = store;
  temporary += ".tmp";
  { std::ofstream(temporary) << "left by a crash"; }
  // The folder holds a file, so the deletion has to remove its contents too. The streams that
  // create these files are closed at once, because Windows does not normally delete a file that is
  // still open.
  const fs::path folder = *material_scan_folder_path(data_dir(), stored);
  fs::create_directories(folder);
  { std::ofstream(folder / "p001.jpg") << "jpeg"; }

  ASSERT_TRUE(storage::delete_material_files(harness_.store().context(), id));
  EXPECT_FALSE(fs::exists(store));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace mireudam::scan
