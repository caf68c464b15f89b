// Reads the rendered OCR pages (tests/fixtures/ocr/pages/) under every candidate engine setting
// (page layout mode 4, 6, 11; ruled lines erased or not; counting confidence 60, 70, 80, 90;
// counted words of 1 or 2 letters) and prints, per page, the names drawn, the names found, the
// roster names and numbers a second reading still finds after painting (with the turn and mode
// it found them in), how far the upright turn's score is ahead of the best other turn, and what
// the sending made of the page; then whether the setting meets the bar (nothing readable after
// painting, the scribbles refused and no printed page refused, the upright turn ahead by more
// than 20 on every turned full page) and how long the sending took.
// The second reading is the masking tests' own (Debian's tesseract program in each quarter turn
// and in modes 3, 6 and 11; each text searched with its white space removed), so that the bar and
// the tests judge a sent page the same way. Settings that send the same bytes share it.
// Run through scripts/ocr-calibrate.sh; settings named after the folder are read alone.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deid/picture_masking.h"
#include "ocr/ocr_reading.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "support/second_reading.h"
#include "text/utf8.h"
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
  // What no sent part may show: full and given names, the teacher, the student codes, and the
  // digit groups of the pages' phone numbers after the first (the area code every mobile shares).
  std::vector<std::string> forms;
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
  for (const std::string& code : out.terms.student_codes) out.forms.push_back(code);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json" || entry.path().filename() == "roster.json") continue;
    for (const auto& item : nlohmann::json::parse(file_text(entry.path()))["items"]) {
      if (item["kind"] != "phone") continue;
      const std::string phone = item["text"];
      for (std::size_t dash = phone.find('-'); dash != std::string::npos;) {
        const std::size_t next = phone.find('-', dash + 1);
        const std::string group = phone.substr(dash + 1, next == std::string::npos ? next : next - dash - 1);
        if (std::find(out.forms.begin(), out.forms.end(), group) == out.forms.end()) {
          out.forms.push_back(group);
        }
        dash = next;
      }
    }
  }
  return out;
}

std::string without_space(const std::string& text) {
  std::string out;
  for (const char32_t c : mireudam::text::to_code_points(text)) {
    if (!mireudam::text::is_unicode_white_space(c)) mireudam::text::append_utf8(out, c);
  }
  return out;
}

// The second reading of every sent part, kept by the part's bytes.
using SecondReadings = std::map<std::string, std::vector<mireudam::test::SecondText>>;

// Reads the parts not read yet, on three threads (each reading runs one tesseract child at a
// time).
void read_second_time(const std::vector<std::string>& parts, SecondReadings& cache) {
  std::vector<std::string> missing;
  for (const std::string& part : parts) {
    if (!cache.contains(part) &&
        std::find(missing.begin(), missing.end(), part) == missing.end()) {
      missing.push_back(part);
    }
  }
  std::vector<std::vector<mireudam::test::SecondText>> texts(missing.size());
  std::atomic<std::size_t> next = 0;
  {
    std::vector<std::jthread> readers;
    for (int i = 0; i < 3; ++i) {
      readers.emplace_back([&] {
        for (std::size_t k = next++; k < missing.size(); k = next++) {
          const auto sent = mireudam::ocr::decode_picture(*mireudam::util::base64_decode(missing[k]));
          if (sent) texts[k] = mireudam::test::second_reading_texts(*sent);
        }
      });
    }
  }
  for (std::size_t k = 0; k < missing.size(); ++k) cache[missing[k]] = std::move(texts[k]);
}

struct Outcome {
  bool meets_bar = true;
  double seconds = 0;
};

// One page as the setting read and sent it.
struct PageRun {
  std::string name;
  nlohmann::json sidecar;
  std::int64_t margin = 0;
  std::string result = "sent";
  std::vector<std::string> parts;  // base64, as sent
  std::vector<std::string> box_texts;
};

Outcome run_setting(const fs::path& folder, const Roster& roster,
                    const mireudam::platform::TesseractSettings& settings,
                    SecondReadings& second) {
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
  std::vector<PageRun> runs;
  std::vector<std::string> all_parts;
  std::chrono::steady_clock::duration sending{};
  for (const fs::path& path : pages) {
    PageRun run;
    run.name = path.stem().string();
    run.sidecar = nlohmann::json::parse(file_text(path.parent_path() / (run.name + ".json")));
    const std::string jpeg = file_text(path);
    const RgbPicture page = *mireudam::ocr::decode_picture(jpeg);
    std::vector<mireudam::domain::PagePart> parts;
    for (const auto& part : run.sidecar["parts"]) parts.push_back({part[0], part[1]});
    // How far the upright turn is ahead of the best other turn.
    const auto turns = mireudam::ocr::ocr_four_turns(*engine, page);
    const int upright = (4 - run.sidecar["turned"].get<int>()) % 4;
    std::int64_t upright_score = 0, other_best = INT64_MIN;
    for (const auto& turn : turns.readings) {
      const auto score = mireudam::ocr::reading_score(turn.reading);
      if (turn.turn == upright) {
        upright_score = score;
      } else {
        other_best = std::max(other_best, score);
      }
    }
    run.margin = upright_score - other_best;
    const auto started = std::chrono::steady_clock::now();
    auto prepared = mireudam::ocr::prepare_page_for_sending(*engine, mireudam::util::base64_encode(jpeg),
                                                            parts, &terms);
    sending += std::chrono::steady_clock::now() - started;
    if (!prepared) {
      run.result = prepared.error().message.starts_with("사진에서") ? "unreadable" : "failed";
    } else {
      run.parts = prepared->parts;
      for (const auto& box : *prepared->boxes) {
        for (const auto& text : box.texts) run.box_texts.push_back(text);
      }
      all_parts.insert(all_parts.end(), run.parts.begin(), run.parts.end());
    }
    runs.push_back(std::move(run));
  }
  read_second_time(all_parts, second);
  for (const PageRun& run : runs) {
    int drawn = 0;
    int found = 0;
    int readable = 0;
    std::string missed;       // drawn names no box text holds
    std::string still_read;   // forms the second reading finds after painting, where
    for (const auto& item : run.sidecar["items"]) {
      if (item["kind"] != "name") continue;
      ++drawn;
      const std::string drawn_name = item["text"];
      bool in_a_box = false;
      for (const auto& text : run.box_texts) in_a_box = in_a_box || text.find(drawn_name) != std::string::npos;
      found += in_a_box ? 1 : 0;
      if (!in_a_box) missed += " " + drawn_name;
    }
    for (std::size_t i = 0; i < run.parts.size(); ++i) {
      for (const auto& read : second.at(run.parts[i])) {
        const std::string squeezed = without_space(read.text);
        for (const std::string& form : roster.forms) {
          if (squeezed.find(form) == std::string::npos) continue;
          ++readable;
          still_read += " " + form + " (part " + std::to_string(i + 1) + " turn " +
                        std::to_string(read.turn) + " mode " + std::to_string(read.mode) + ")";
        }
      }
    }
    std::printf("  %-16s drawn %d found %d readable %d margin %lld %s%s%s%s%s\n", run.name.c_str(),
                drawn, found, readable, static_cast<long long>(run.margin), run.result.c_str(),
                missed.empty() ? "" : "  not in a box:", missed.c_str(),
                still_read.empty() ? "" : "  read after painting:", still_read.c_str());
    const bool scribbles = run.name == "scribbles";
    const bool turned_full = run.name.starts_with("bordered") || run.name == "header" ||
                             run.name == "class_sheet";
    if (readable > 0) outcome.meets_bar = false;
    if (scribbles != (run.result == "unreadable")) outcome.meets_bar = false;
    if (!scribbles && run.result != "sent") outcome.meets_bar = false;
    if (turned_full && run.margin <= 20) outcome.meets_bar = false;
  }
  outcome.seconds = std::chrono::duration<double>(sending).count();
  std::printf("  bar %s, sending %.1f s\n", outcome.meets_bar ? "met" : "missed", outcome.seconds);
  std::fflush(stdout);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  mireudam::platform::limit_ocr_library_threads();
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("tests/fixtures/ocr/pages");
  const Roster roster = roster_of(folder);
  SecondReadings second;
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
      run_setting(folder, roster, settings, second);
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
          run_setting(folder, roster, settings, second);
        }
      }
    }
  }
  return 0;
}
