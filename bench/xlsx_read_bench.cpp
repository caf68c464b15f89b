// Reading a large workbook, against SheetJS and against its floor: a workbook of 10,000 rows × 20
// columns written by SheetJS (bench/tools/make_workbooks.cjs) and the same workbook saved again
// by LibreOffice, whose shared-strings part then holds tens of megabytes of rich text. For each
// file, read_xlsx and sheet_at(0) with every cell's text, against SheetJS's XLSX.read of the same
// bytes in Node (bench/tools/sheetjs_read.cjs) and against a bare read: libzip inflates the sheet
// and the shared strings, pugixml parses both, and every cell's text is reached. Targets: at most
// 0.5 × SheetJS's time and at most 1.5 × the bare read's for each file, and a peak resident
// memory of at most four times the package's uncompressed size plus 64 MiB (each read runs in a
// child process of its own, so each peak is its own). Ours and the bare read take turns over nine
// rounds: the times are the rounds' medians, the peaks the highest. Needs node and the page's
// node_modules (npm ci in ui/); the LibreOffice file is skipped without soffice.
// Prints the times, the ratios and the peaks; exits 2 when a target is missed.
//
//   mireudam_xlsx_read_bench [work folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench_row.h"
#include "office/libreoffice.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/internal/worksheet.h"
#include "platform/zip_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace mireudam;

const fs::path kBench = fs::path(MIREUDAM_BENCH_FIXTURES).parent_path();
const fs::path kXlsxModule = kBench.parent_path() / "ui" / "node_modules" / "xlsx";

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The package's entries uncompressed, in bytes (0 when it cannot be read).
std::uint64_t uncompressed_size(const fs::path& file) {
  auto zip = platform::open_zip_file(file);
  if (!zip) return 0;
  std::uint64_t total = 0;
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t i = 0; i < (*zip)->entry_count(); ++i) {
    auto entry = (*zip)->open_entry(i);
    if (!entry || !entry->stream) continue;
    for (;;) {
      auto got = entry->stream->read(buffer.data(), buffer.size());
      if (!got || *got == 0) break;
      total += *got;
    }
  }
  return total;
}

// A child's work: the fastest of three runs of `read` (which gives the characters of text it
// reached, 0 on a failure), in ms, printed; exits 1 when a run fails.
template <class Read>
[[noreturn]] void print_best_of_three(const Read& read) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (read() == 0) _exit(1);
    best = std::min(best, std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count());
  }
  std::printf("%.1f\n", best);
  std::fflush(stdout);
  _exit(0);
}

// The program's read: the workbook, its first sheet and every cell's text.
[[noreturn]] void read_in_child(const fs::path& file) {
  const std::string bytes = mireudam::testing::read_file_bytes(file);
  print_best_of_three([&]() -> std::size_t {
    auto workbook = office::read_xlsx(bytes);
    if (!workbook) return 0;
    auto sheet = office::sheet_at(*workbook, 0);
    if (!sheet) return 0;
    std::size_t chars = 0;
    for (const auto& row : sheet->rows) {
      for (const auto& cell : row.cells) chars += cell.text.size();
    }
    return chars;
  });
}

// The whole of one entry of the package, or false.
bool entry_bytes(zip_t* zip, const char* name, std::string& out) {
  zip_stat_t stat;
  if (zip_stat(zip, name, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return false;
  zip_file_t* entry = zip_fopen(zip, name, 0);
  if (entry == nullptr) return false;
  out.resize(stat.size);
  const zip_int64_t got = zip_fread(entry, out.data(), stat.size);
  zip_fclose(entry);
  return got == static_cast<zip_int64_t>(stat.size);
}

// The text of an element: its character data and that of every element inside it.
void append_text(const pugi::xml_node& node, std::string& out) {
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    } else if (child.type() == pugi::node_element && std::strcmp(child.name(), "rPh") != 0) {
      append_text(child, out);
    }
  }
}

// The floor: the bare read of the same package.
[[noreturn]] void bare_read_in_child(const fs::path& file) {
  const std::string bytes = mireudam::testing::read_file_bytes(file);
  print_best_of_three([&]() -> std::size_t {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (zip == nullptr) return 0;
    std::string shared_xml;
    std::string sheet_xml;
    if (!entry_bytes(zip, "xl/worksheets/sheet1.xml", sheet_xml)) return 0;
    const bool has_shared = entry_bytes(zip, "xl/sharedStrings.xml", shared_xml);
    zip_discard(zip);
    std::vector<std::string> shared;
    pugi::xml_document strings_doc;
    if (has_shared) {
      if (!strings_doc.load_buffer_inplace(shared_xml.data(), shared_xml.size())) return 0;
      for (const pugi::xml_node& si : strings_doc.child("sst").children("si")) {
        append_text(si, shared.emplace_back());
      }
    }
    pugi::xml_document sheet_doc;
    if (!sheet_doc.load_buffer_inplace(sheet_xml.data(), sheet_xml.size())) return 0;
    std::size_t chars = 0;
    const pugi::xml_node rows = sheet_doc.child("worksheet").child("sheetData");
    for (const pugi::xml_node& row : rows.children("row")) {
      for (const pugi::xml_node& cell : row.children("c")) {
        const std::string_view type = cell.attribute("t").value();
        if (type == "s") {
          const auto index = static_cast<std::size_t>(cell.child("v").text().as_ullong());
          if (index < shared.size()) chars += shared[index].size();
        } else if (type == "inlineStr") {
          std::string text;
          append_text(cell.child("is"), text);
          chars += text.size();
        } else {
          chars += std::strlen(cell.child("v").text().get());
        }
      }
    }
    return chars;
  });
}

// Runs `work` in a child whose output goes to `out`; its time (ms) and peak (KiB), or false.
bool measure_child(void (*work)(const fs::path&), const fs::path& file, const fs::path& out,
                   double& ms, long& peak_kib) {
  std::fflush(stdout);  // or the child's freopen writes out the parent's unwritten lines again
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(1);
    work(file);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  ms = std::stod(mireudam::testing::read_file_bytes(out));
  peak_kib = usage.ru_maxrss;
  return true;
}

bool measure_sheetjs(const fs::path& file, const fs::path& out, double& ms) {
  const std::string command = "node " + quoted(kBench / "tools" / "sheetjs_read.cjs") + " " +
                              quoted(kXlsxModule) + " " + quoted(file) + " > " + quoted(out);
  if (std::system(command.c_str()) != 0) return false;
  ms = std::stod(mireudam::testing::read_file_bytes(out));
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Prints one file's line; false when a target is missed or a run failed. Our read and the bare
// read take turns for kRounds rounds, each a child of its own, the first of each round swapped
// every round; the times are the medians of the rounds, the peaks the highest.
bool compare(const char* label, const fs::path& file, const fs::path& work) {
  constexpr int kRounds = 9;
  std::vector<double> ours_rounds, bare_rounds, ratios;
  long peak_kib = 0, bare_peak_kib = 0;
  for (int round = 0; round < kRounds; ++round) {
    double ours_ms = 0, bare_ms = 0;
    long ours_peak = 0, bare_peak = 0;
    const auto ours_run = [&] {
      return measure_child(read_in_child, file, work / "ours.txt", ours_ms, ours_peak);
    };
    const auto bare_run = [&] {
      return measure_child(bare_read_in_child, file, work / "bare.txt", bare_ms, bare_peak);
    };
    const bool ran = round % 2 == 0 ? ours_run() && bare_run() : bare_run() && ours_run();
    if (!ran) {
      std::fprintf(stderr, "%s: a read failed\n", label);
      return false;
    }
    ours_rounds.push_back(ours_ms);
    bare_rounds.push_back(bare_ms);
    ratios.push_back(ours_ms / bare_ms);
    peak_kib = std::max(peak_kib, ours_peak);
    bare_peak_kib = std::max(bare_peak_kib, bare_peak);
  }
  double theirs = 0;
  if (!measure_sheetjs(file, work / "theirs.txt", theirs)) {
    std::fprintf(stderr, "%s: a read failed\n", label);
    return false;
  }
  const double ours = median(ours_rounds);
  const double bare = median(bare_rounds);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  const double unpacked_mib = static_cast<double>(uncompressed_size(file)) / (1 << 20);
  const double peak_mib = static_cast<double>(peak_kib) / 1024;
  std::printf(
      "%s (%.1f MiB unpacked): ours %.0f ms, floor libzip + pugixml %.0f ms, ratio %.2f "
      "(target at most 1.5); SheetJS %.0f ms, ratio %.2f (target at most 0.5); peak %.0f "
      "MiB (target at most %.0f; the floor's %.0f MiB)\n",
      label, unpacked_mib, ours, bare, ours / bare, theirs, ours / theirs, peak_mib,
      4 * unpacked_mib + 64, static_cast<double>(bare_peak_kib) / 1024);
  namespace bench = mireudam::bench;
  bench::print_row({std::string("XLSX read 10,000 x 20, ") + label + ", time", bench::fixed(ours, 0) +
                        " ms", "libzip + pugixml " + bench::fixed(bare, 0) + " ms",
                    bench::fixed(ours / bare) + "x", "<= 1.5x", kRounds,
                    bench::fixed(*low) + "-" + bench::fixed(*high), ours <= 1.5 * bare});
  bench::print_row({std::string("XLSX read 10,000 x 20, ") + label + ", peak memory",
                    bench::fixed(peak_mib, 0) + " MiB",
                    "4 x unpacked + 64 MiB = " + bench::fixed(4 * unpacked_mib + 64, 0) + " MiB",
                    bench::fixed(peak_mib / (4 * unpacked_mib + 64)), "<= 1", kRounds, "-",
                    peak_mib <= 4 * unpacked_mib + 64});
  return ours <= 1.5 * bare && ours <= 0.5 * theirs && peak_mib <= 4 * unpacked_mib + 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (!fs::exists(kXlsxModule) || std::system("command -v node >/dev/null") != 0) {
    std::fprintf(stderr, "needs node and ui/node_modules/xlsx (npm ci in ui/)\n");
    return 1;
  }
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path work = parent / ("mireudam-xlsx-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(work / "lo");
  const fs::path sheetjs = work / "sheetjs.xlsx";
  const std::string make = "node " + quoted(kBench / "tools" / "make_workbooks.cjs") + " " +
                           quoted(kXlsxModule) + " " + quoted(sheetjs);
  int result = 1;
  if (std::system(make.c_str()) == 0) {
    bool met = compare("SheetJS-written", sheetjs, work);
    if (!mireudam::testing::find_soffice()) {
      std::printf("LibreOffice-written: skipped (soffice is not installed)\n");
    } else if (mireudam::testing::libreoffice_convert({sheetjs}, "xlsx", work / "lo", work)) {
      met = compare("LibreOffice-written", work / "lo" / "sheetjs.xlsx", work) && met;
    } else {
      std::fprintf(stderr, "LibreOffice could not save the twin\n");
      met = false;
    }
    result = met ? 0 : 2;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return result;
}
