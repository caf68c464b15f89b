/*
 * Loads fixture files by whole-file reads and hands the bytes to the picture decoder or the JSON
 * parser. The engine is built once and shared by later callers.
 */
#include "support/rendered_pages.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace mireudam::test {

// A file that cannot be opened gives an empty string, on which the JSON parse in the callers below
// throws.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

ocr::RgbPicture rendered_page(const std::filesystem::path& pages, const std::string& name) {
  auto picture = ocr::decode_picture(file_bytes(pages / (name + ".jpg")));
  return picture ? std::move(*picture) : ocr::RgbPicture{};
}

nlohmann::json rendered_sidecar(const std::filesystem::path& pages, const std::string& name) {
  return nlohmann::json::parse(file_bytes(pages / (name + ".json")));
}

platform::OcrEngine& rendered_page_engine() {
  // Built on the first call, even when threads race for it, and kept until the program ends, so
  // the returned reference stays good.
  static const auto made = platform::tesseract_ocr_engine("/usr/share/tesseract-ocr/5/tessdata");
  return *made;
}

deid::ClassMaskTerms rendered_roster_terms(const std::filesystem::path& pages) {
  const nlohmann::json roster = nlohmann::json::parse(file_bytes(pages / "roster.json"));
  deid::ClassMaskTerms terms;
  std::uint32_t position = 0;
  for (const auto& student : roster["students"]) {
    deid::StudentTerm term;
    term.id = student["id"];
    term.name = student["name"];
    // Numbers follow the order in the file, starting at 1.
    term.number = ++position;
    terms.students.push_back(term);
    terms.student_codes.push_back(student["code"]);
  }
  // After this a code's index no longer matches its student's index in `students`.
  std::sort(terms.student_codes.begin(), terms.student_codes.end());
  terms.teacher_names = {roster["teacher"]};
  terms.school_name = roster["school"].get<std::string>();
  return terms;
}

}  // namespace mireudam::test
