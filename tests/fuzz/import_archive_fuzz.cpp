// Fuzzing the import reader: each input is an archive read through the in-memory ZIP reader with
// small limits, and the reading must keep its promises whatever the bytes: valid ids only,
// version names of the validated form, nothing outside the staging folder, nothing left behind.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "platform/zip_reader.h"
#include "storage/import_archive.h"
#include "storage/record_id.h"
#include "util/clock.h"
#include "util/random_source.h"

namespace {

namespace fs = std::filesystem;
using mireudam::storage::ImportLimits;

const fs::path& fuzz_root() {
  static const fs::path root = [] {
    fs::path path = fs::temp_directory_path() / ("mireudam-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return root;
}

void check(bool holds) {
  if (!holds) std::abort();
}

bool valid_version_name(const std::string& name) {
  const auto id = mireudam::storage::material_version_file_id(name);
  return id && mireudam::storage::is_valid_record_id(*id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto zip = mireudam::platform::open_zip_bytes(
      std::string(reinterpret_cast<const char*>(data), size));
  if (!zip) return 0;
  ImportLimits limits;
  limits.record_cap = 64 * 1024;
  limits.version_cap = 256 * 1024;
  limits.memory_total = 512 * 1024;
  limits.staged_total = 1024 * 1024;
  limits.free_space_reserve = 0;
  limits.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1u << 30); };
  static mireudam::util::FakeClock clock;
  static mireudam::util::FakeRandom random;
  {
    auto contents = mireudam::storage::read_import_archive(**zip, fuzz_root(), limits,
                                                           {clock, random});
    if (contents) {
      auto ids_valid = [](const auto& list) {
        for (const auto& record : list) check(mireudam::storage::is_valid_record_id(record.meta.id));
      };
      ids_valid(contents->classes);
      ids_valid(contents->students);
      ids_valid(contents->notes);
      ids_valid(contents->drafts);
      ids_valid(contents->conversations);
      ids_valid(contents->materials);
      for (const auto& [name, file] : contents->version_files) {
        check(valid_version_name(name));
        check(file.path.parent_path() == contents->staging.path());
      }
    }
  }
  // Only the uploads folder may exist under the root, and it must be empty again.
  for (const auto& entry : fs::directory_iterator(fuzz_root())) {
    check(entry.path().filename() == "uploads");
    check(fs::is_empty(entry.path()));
  }
  return 0;
}
