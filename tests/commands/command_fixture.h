// A command-test fixture over the harness: calls that must answer (the value) or must be refused
// (the sentence), the record files of the data folder, and a fresh load of the folder, which
// proves what a later start would read back. The store runs on a fake clock that only moves when
// a test moves it (saves within one moment still get rising `updatedAt` stamps).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "storage/record_store.h"
#include "support/command_harness.h"
#include "util/clock.h"

namespace mireudam::commands::test {

class CommandTest : public ::testing::Test {
 protected:
  // The answer's value; a test failure (and null) when the call was refused.
  nlohmann::ordered_json ok(std::string_view name, nlohmann::json args = nlohmann::json::object());
  // The sentence of a refusal; a test failure when the call answered.
  std::string refused(std::string_view name, nlohmann::json args = nlohmann::json::object());

  const std::filesystem::path& data_dir() { return harness_.state().paths().data_dir; }
  // The bytes of `<data>/<folder>/<id>.json`, or "" when there is no such file.
  std::string file_text(std::string_view folder, std::string_view id);
  // The keys of the record file's object, in file order.
  std::vector<std::string> file_keys(std::string_view folder, std::string_view id);
  // Every file name in `<data>/<folder>`, sorted.
  std::vector<std::string> files_in(std::string_view folder);
  void write_text(const std::filesystem::path& relative, std::string_view bytes);

  // A second store loaded from the data folder as a restart would.
  std::unique_ptr<storage::RecordStore> reload();

  util::FakeClock clock_;
  testing::CommandHarness harness_{harness_options(clock_)};

 private:
  static testing::HarnessOptions harness_options(const util::Clock& clock);
};

}  // namespace mireudam::commands::test
