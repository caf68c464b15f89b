/*
 * Carries the calls and file reads that command tests share. ok and refused both invoke through
 * the harness and mark the test failed when the outcome is the opposite one. The file functions
 * work on the data folder directly, past the store, while reload builds a second store from that
 * same folder.
 */
#include "commands/command_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "storage/record_store_load.h"

namespace mireudam::commands::test {

// The options keep a pointer to the clock, so clock_ has to be declared before harness_ and
// outlive it.
testing::HarnessOptions CommandTest::harness_options(const util::Clock& clock) {
  testing::HarnessOptions options;
  options.services.store.clock = &clock;
  return options;
}

nlohmann::ordered_json CommandTest::ok(std::string_view name, nlohmann::json args) {
  dispatch::CommandReply reply = harness_.invoke("main", name, std::move(args));
  EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
  // The null lets the test go on; reading a key of it with at throws.
  if (!reply.ok()) return nullptr;
  return testing::reply_value(reply);
}

std::string CommandTest::refused(std::string_view name, nlohmann::json args) {
  dispatch::CommandReply reply = harness_.invoke("main", name, std::move(args));
  EXPECT_FALSE(reply.ok()) << name << " answered " << reply.json();
  return testing::reply_sentence(reply);
}

std::string CommandTest::file_text(std::string_view folder, std::string_view id) {
  std::ifstream in(data_dir() / folder / (std::string(id) + ".json"), std::ios::binary);
  if (!in) return "";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> CommandTest::file_keys(std::string_view folder, std::string_view id) {
  std::vector<std::string> keys;
  // Parsing without exceptions turns an absent or broken file into a discarded value, which is no
  // object and so gives no keys.
  auto value = nlohmann::ordered_json::parse(file_text(folder, id), nullptr, false);
  if (!value.is_object()) return keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  return keys;
}

std::vector<std::string> CommandTest::files_in(std::string_view folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // An absent folder sets the error code and gives an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() / folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CommandTest::write_text(const std::filesystem::path& relative, std::string_view bytes) {
  const auto path = data_dir() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<storage::RecordStore> CommandTest::reload() {
  auto store = storage::load_record_store(harness_.state().paths());
  EXPECT_TRUE(store) << store.error();
  return store ? std::move(*store) : nullptr;
}

}  // namespace mireudam::commands::test
