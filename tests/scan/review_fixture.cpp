/*
 * Builds finished scans in the test harness and sends commands to them. finished_scan adds the
 * material, sets its waiting state and writes its page store, in that order, because the store's
 * path is derived from the material. change_state edits the saved scan state afterwards.
 */
#include "scan/review_fixture.h"

#include "scan/service/page_store.h"
#include "storage/material_store.h"
#include "storage/record_files.h"

namespace mireudam::scan::test {

ScanGroup group(std::uint32_t index, std::vector<std::uint32_t> pages, ScanGroupStatus status,
                std::optional<std::string> student) {
  ScanGroup out;
  out.index = index;
  out.pages = std::move(pages);
  out.status = status;
  out.student_id = std::move(student);
  return out;
}

nlohmann::json box_json(float x, float y, float w, float h) {
  return {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

storage::ScanState ReviewTest::waiting_state() {
  storage::ScanState state;
  state.step = storage::ScanStep::kWaiting;
  state.started_at = std::string(kStartedAt);
  return state;
}

std::string ReviewTest::finished_scan(
    const Kept& kept, const std::vector<std::pair<std::uint32_t, std::string>>& pages,
    std::uint32_t page_count) {
  const std::string id = add_material("스캔.pdf", "pdf", "scan", page_count);
  set_scan_state(id, waiting_state());
  // The kept result goes in first as entry 0, so `pages` should number its pictures from 1.
  std::vector<std::pair<std::uint32_t, std::string>> entries{{0, kept_text(kept)}};
  entries.insert(entries.end(), pages.begin(), pages.end());
  write_store(material(id), entries);
  return id;
}

void ReviewTest::write_store(const storage::Material& material,
                             const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
  auto path = material_page_store_path(harness_->state().paths().data_dir, material);
  // The ASSERT macros return from this function only; a caller such as finished_scan still runs on
  // after a failure.
  ASSERT_TRUE(path);
  auto writer = PageStoreWriter::open(harness_->files(), *path);
  ASSERT_TRUE(writer);
  for (const auto& [entry, payload] : entries) ASSERT_TRUE((*writer)->add(entry, payload));
  ASSERT_TRUE((*writer)->finish());
}

void ReviewTest::change_state(const std::string& id,
                              const std::function<void(storage::ScanState&)>& change) {
  // The lock is held until the function returns, so reading, changing and saving are one step.
  auto locked = harness_->store().write();
  // The change is made on a copy and takes effect through save_material. The material must exist
  // and have a scan state, as both are dereferenced unchecked.
  storage::Material copy = *storage::live_material(locked.state(), id);
  change(*copy.scan_state);
  ASSERT_TRUE(storage::save_material(locked.state(), std::move(copy)));
}

nlohmann::ordered_json ReviewTest::ok(std::string_view name, nlohmann::json args) {
  auto reply = call(name, std::move(args));
  EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
  // A refused command is recorded as a failure but doesn't end the test, which goes on with a null
  // value.
  return reply.ok() ? testing::reply_value(reply) : nlohmann::ordered_json();
}

std::string ReviewTest::refused(std::string_view name, nlohmann::json args) {
  auto reply = call(name, std::move(args));
  EXPECT_FALSE(reply.ok()) << name << " answered " << reply.json();
  return testing::reply_sentence(reply);
}

}  // namespace mireudam::scan::test
