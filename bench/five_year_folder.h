// The synthetic five-year data folder of the benchmarks, in the real file forms: 1,000
// students over five school years, their classes of 30, 30,000 notes and 5,000 drafts of 8
// versions each; optionally materials with a text and one original each. Ids are fixed, so two
// runs write the same folder. Also the timed import reading of an archive of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace mireudam::bench {

// "01J" + the kind letter + the number zero-padded to 22 digits.
std::string record_id(char kind, int n);

// Writes the records into `data_dir` (its collection folders made on the way).
void write_five_year_folder(const std::filesystem::path& data_dir);

// Writes `count` materials of the first classes, each with a text of about 2,000 characters and
// one original of `original_bytes` bytes (version 1).
void write_materials(const std::filesystem::path& data_dir, int count, std::uint64_t original_bytes);

// The seconds the import reader takes over `archive` (staging under `root`, dropped after), or
// -1 with the reader's sentence printed to standard error.
double time_import_reading(const std::filesystem::path& archive, const std::filesystem::path& root);

}  // namespace mireudam::bench
