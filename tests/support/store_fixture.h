// A fresh data root for store tests: a temporary folder, a fake clock, a fixed random source, a
// file system that fails on request and a sleeper that only records. Helpers write and read files
// under the data folder and load the store over it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/random.h"
#include "platform/sleeper.h"
#include "storage/data_paths.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "storage/record_store_load.h"
#include "support/command_harness.h"
#include "support/fault_injecting_file_system.h"
#include "util/clock.h"

namespace mireudam::storage::test {

// The local file system without the flush to the disk: store tests check what is written and in
// which order, not that it survives a power cut, and thousands of flushes would make them slow.
class UnflushedFileSystem final : public platform::FileSystem {
 public:
  Result<std::unique_ptr<platform::WritableFile>, platform::OsError> create_for_writing(
      const std::filesystem::path& path) override;
  Result<void, platform::OsError> rename_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) override;
  Result<void, platform::OsError> rename_no_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) override;
  Result<void, platform::OsError> remove_file(const std::filesystem::path& path) override;
  Result<void, platform::OsError> create_directories(const std::filesystem::path& path) override;
  Result<void, platform::OsError> sync_folder(const std::filesystem::path& path) override;
};

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture();

  const std::filesystem::path& data_dir() const { return paths_.data_dir; }
  // Writes `bytes` to `relative` under the data folder, making the folders on the way.
  void write_file(const std::string& relative, std::string_view bytes) const;
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  Result<std::unique_ptr<RecordStore>> try_load(unsigned reader_threads = 2);
  // Loads and fails the test when the load fails.
  std::unique_ptr<RecordStore> load(unsigned reader_threads = 2);

  testing::TempDir root_;
  storage::DataPaths paths_;
  util::FakeClock clock_;
  util::FakeRandom random_;
  UnflushedFileSystem unflushed_;
  platform::FaultInjectingFileSystem files_{unflushed_};
  platform::RecordingSleeper sleeper_;
};

// Small records with valid metadata, for files and saves.
RecordMeta meta_of(std::string id, std::uint64_t rev = 1);
Class make_class(std::string id, std::vector<std::string> members);
Student make_student(std::string id, std::string key, std::uint32_t grade = 1,
                     std::uint32_t ban = 1, std::uint32_t no = 1);
Note make_note(std::string id, std::string student_id);
Draft make_draft(std::string id, std::string student_id, std::string section_key,
                 std::optional<std::string> class_id = std::nullopt);

// One student of a test roster: its id, name and number, with former names and a deletion where
// the test needs them.
struct RosterSeed {
  const char* id;
  const char* name;
  std::uint32_t no;
  std::vector<std::string> former_names = {};
  bool deleted = false;
};
// Stores every seed as a student of `grade` and `ban` (school year 2026); a failed save fails the
// test.
void put_roster(RecordStoreState& state, std::uint32_t grade, std::uint32_t ban,
                std::initializer_list<RosterSeed> seeds);

// The file form, as the store writes it.
std::string file_of(const Class& record);
std::string file_of(const Student& record);
std::string file_of(const Note& record);
std::string file_of(const Draft& record);

}  // namespace mireudam::storage::test
