// Reads the rendered OCR pages (tests/fixtures/ocr/pages/) under every candidate engine setting
// (page layout mode 4, 6, 11; ruled lines erased or not; counting confidence 60, 70, 80, 90;
// counted words of 1 or 2 letters) and prints, per page, the names drawn, the names found, the
// roster names a second reading still finds after painting, how far the upright turn's score is
// ahead of the best other turn, and what the sending made of the page; then whether the setting
// meets the bar (no name readable after painting, the scribbles refused and no printed page
// refused, the upright turn ahead by more than 20 on every turned full page) and its time.
// Run through scripts/ocr-calibrate.sh; settings named after the folder are read alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "deid/picture_masking.h"
#include "ocr/ocr_reading.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "util/base64.h"

namespace {

namespace fs = std::filesystem;
using mireudam::ocr::RgbPicture;

const fs::path kData = "/usr/share/tesseract-ocr/5/tessdata";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Roster {
  mireudam::deid::ClassMaskTerms terms;
  std::vector<std::string> forms;  // full and given names, the teacher
};

Roster roster_of(const fs::path& folder) {
  const auto roster = nlohmann::json::parse(file_text(folder / "roster.json"));
  Roster out;
  std::uint32_t position = 0;
  for (const auto& student : roster["students"]) {
    mireudam::deid::StudentTerm term;
    term.id = student["id"];
    term.name = student["name"];
    term.number = ++position;
    out.terms.students.push_back(term);
    out.terms.student_codes.push_back(student["code"]);
    out.forms.push_back(term.name);
    out.forms.push_back(term.name.substr(3));
  }
  std::sort(out.terms.student_codes.begin(), out.terms.student_codes.end());
  out.terms.teacher_names = {roster["teacher"]};
  out.terms.school_name = roster["school"].get<std::string>();
  out.forms.push_back(roster["teacher"]);
  return out;
}

std::string squeezed_text(const mireudam::ocr::FourTurns& turns) {
  std::string text;
  for (const auto& turn : turns.readings) {
    for (const auto& line : turn.reading.lines) {
      for (const auto& word : line.words) text += word.text;
    }
  }
  return text;
}

struct Outcome {
  bool meets_bar = true;
  double seconds = 0;
};

Outcome run_setting(const fs::path& folder, const Roster& roster,
                    const mireudam::platform::TesseractSettings& settings,
                    mireudam::platform::OcrEngine& second_6,
                    mireudam::platform::OcrEngine& second_11) {
  auto engine = mireudam::platform::tesseract_ocr_engine(kData, settings);
  const auto terms = *mireudam::deid::picture_mask_terms(roster.terms);
  Outcome outcome;
  std::printf("mode %d, erased %s, confidence %.0f, letters %zu\n", settings.layout_mode,
              settings.erase_ruled_lines ? "yes" : "no", settings.counted_confidence,
              settings.counted_letters);
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".jpg") pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& path : pages) {
    const std::string name = path.stem().string();
    const auto sidecar = nlohmann::json::parse(file_text(path.parent_path() / (name + ".json")));
    const std::string jpeg = file_text(path);
    const RgbPicture page = *mireudam::ocr::decode_picture(jpeg);
    std::vector<mireudam::domain::PagePart> parts;
    for (const auto& part : sidecar["parts"]) parts.push_back({part[0], part[1]});
    int drawn = 0;
    for (const auto& item : sidecar["items"]) drawn += item["kind"] == "name" ? 1 : 0;
    // How far the upright turn is ahead of the best other turn.
    const auto turns = mireudam::ocr::ocr_four_turns(*engine, page);
    const int upright = (4 - sidecar["turned"].get<int>()) % 4;
    std::int64_t upright_score = 0, other_best = INT64_MIN;
    for (const auto& turn : turns.readings) {
      const auto score = mireudam::ocr::reading_score(turn.reading);
      if (turn.turn == upright) {
        upright_score = score;
      } else {
        other_best = std::max(other_best, score);
      }
    }
    const std::int64_t margin = upright_score - other_best;
    auto prepared = mireudam::ocr::prepare_page_for_sending(*engine, mireudam::util::base64_encode(jpeg),
                                                            parts, &terms);
    std::string result = "sent";
    int found = 0;
    int readable = 0;
    std::string missed;       // drawn names no box text holds
    std::string still_read;   // roster forms the second reading finds after painting
    if (!prepared) {
      result = prepared.error().message.starts_with("사진에서") ? "unreadable" : "failed";
    } else {
      for (const auto& item : sidecar["items"]) {
        if (item["kind"] != "name") continue;
        const std::string drawn_name = item["text"];
        bool in_a_box = false;
        for (const auto& box : *prepared->boxes) {
          for (const auto& text : box.texts) in_a_box = in_a_box || text.find(drawn_name) != std::string::npos;
        }
        found += in_a_box ? 1 : 0;
        if (!in_a_box) missed += " " + drawn_name;
      }
      for (const std::string& part : prepared->parts) {
        const RgbPicture sent = *mireudam::ocr::decode_picture(*mireudam::util::base64_decode(part));
        const std::string text = squeezed_text(mireudam::ocr::ocr_four_turns(second_6, sent)) +
                                 squeezed_text(mireudam::ocr::ocr_four_turns(second_11, sent));
        for (const std::string& form : roster.forms) {
          if (text.find(form) == std::string::npos) continue;
          ++readable;
          still_read += " " + form;
        }
      }
    }
    std::printf("  %-16s drawn %d found %d readable %d margin %lld %s%s%s%s%s\n", name.c_str(),
                drawn, found, readable, static_cast<long long>(margin), result.c_str(),
                missed.empty() ? "" : "  not in a box:", missed.c_str(),
                still_read.empty() ? "" : "  read after painting:", still_read.c_str());
    const bool scribbles = name == "scribbles";
    const bool turned_full = name.starts_with("bordered") || name == "header" ||
                             name == "class_sheet";
    if (readable > 0) outcome.meets_bar = false;
    if (scribbles != (result == "unreadable")) outcome.meets_bar = false;
    if (!scribbles && result != "sent") outcome.meets_bar = false;
    if (turned_full && margin <= 20) outcome.meets_bar = false;
  }
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  bar %s, %.1f s\n", outcome.meets_bar ? "met" : "missed", outcome.seconds);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  mireudam::platform::limit_ocr_library_threads();
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("tests/fixtures/ocr/pages");
  const Roster roster = roster_of(folder);
  mireudam::platform::TesseractSettings plain6;
  plain6.erase_ruled_lines = false;
  mireudam::platform::TesseractSettings plain11 = plain6;
  plain11.layout_mode = 11;
  auto second_6 = mireudam::platform::tesseract_ocr_engine(kData, plain6);
  auto second_11 = mireudam::platform::tesseract_ocr_engine(kData, plain11);
  // Settings named on the command line ("mode,erased,confidence,letters", e.g. "6,1,80,2") are
  // read alone; none: every candidate.
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) {
      mireudam::platform::TesseractSettings settings;
      int erased = 1;
      if (std::sscanf(argv[i], "%d,%d,%f,%zu", &settings.layout_mode, &erased,
                      &settings.counted_confidence, &settings.counted_letters) != 4) {
        std::fprintf(stderr, "not a setting: %s\n", argv[i]);
        return 2;
      }
      settings.erase_ruled_lines = erased != 0;
      run_setting(folder, roster, settings, *second_6, *second_11);
    }
    return 0;
  }
  for (const int mode : {4, 6, 11}) {
    for (const bool erased : {true, false}) {
      for (const float confidence : {60.0f, 70.0f, 80.0f, 90.0f}) {
        for (const std::size_t letters : {std::size_t{1}, std::size_t{2}}) {
          mireudam::platform::TesseractSettings settings;
          settings.layout_mode = mode;
          settings.erase_ruled_lines = erased;
          settings.counted_confidence = confidence;
          settings.counted_letters = letters;
          run_setting(folder, roster, settings, *second_6, *second_11);
        }
      }
    }
  }
  return 0;
}
