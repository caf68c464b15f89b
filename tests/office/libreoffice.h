// LibreOffice as the peer that must open what the program writes: finds soffice and converts a
// list of files in one headless run with a private profile and HOME inside `work`, bounded at
// 120 s, its whole process group ended afterwards. Tests skip (with the reason) without soffice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mireudam::testing {

// The soffice program on PATH, or none.
std::optional<std::filesystem::path> find_soffice();

// Converts `files` into `out` as `format` ("pdf", "xlsx", "docx", "txt", or the UTF-8 CSV
// filter through csv_format()); false when the run failed or timed out.
bool libreoffice_convert(const std::vector<std::filesystem::path>& files, const std::string& format,
                         const std::filesystem::path& out, const std::filesystem::path& work);

// The CSV export filter with the UTF-8 options (comma, double quote, UTF-8, from line 1).
std::string csv_format();

// The file's whole content ("" when it cannot be read).
std::string read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace mireudam::testing
