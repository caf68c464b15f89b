// Student chat context timings, printed: a data folder with a homeroom of 35 students whose
// target holds 40 materials of 50,000 characters each (names scattered, some split over a line
// break, a page head every 2,000 characters). The context of one student is built `rounds` times
// against a plain read and normalisation of the same texts (target: at most 3x that, and under
// 250 ms a call).
//
//   mireudam_student_context_bench [rounds]
//
// The data folder is made in the system's temporary folder and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chat/context/internal/student_context.h"
#include "deid/text_fold.h"
#include "storage/data_paths.h"
#include "storage/material_files.h"
#include "storage/material_texts.h"
#include "storage/record_files.h"
#include "storage/record_store_load.h"
#include "storage/records/material_record.h"

namespace mireudam::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStudents = 35;
constexpr std::size_t kMaterials = 40;
constexpr std::size_t kTextChars = 50000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string student_name(std::size_t i) {
  static const char* kSurnames[] = {"김", "이", "박", "최", "정", "강", "조"};
  static const char* kFirst[] = {"민", "서", "지", "하", "도", "예", "수"};
  static const char* kSecond[] = {"준", "연", "우", "윤", "현", "린", "아"};
  return std::string(kSurnames[i % 7]) + kFirst[(i / 7) % 7] + kSecond[i % 7];
}

// About kTextChars characters: sentences naming students (every seventh name split over a line
// break), a page head every 2,000 characters.
std::string material_text(std::size_t seed) {
  std::string text;
  std::size_t chars = 0;
  std::size_t next_head = 0;
  for (std::size_t n = 0; chars < kTextChars; ++n) {
    if (chars >= next_head) {
      const std::string head = "[" + std::to_string(next_head / 2000 + 1) + "쪽 · " +
                               student_name((seed + n) % kStudents) + "]\n";
      text += head;
      chars += 12;
      next_head += 2000;
    }
    const std::string name = student_name((seed * 3 + n) % kStudents);
    if (n % 7 == 0) {
      text += name.substr(0, 6) + "\n" + name.substr(6);  // two syllables, a line feed, one
    } else {
      text += name;
    }
    text += "은 오늘 모둠 활동에서 자료를 정리하고 발표를 맡았다. 친구들의 질문에 차분히 답했다.\n";
    chars += 50;
  }
  return text;
}

int run(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path base = fs::temp_directory_path() /
                        ("mireudam-context-bench-" +
                         std::to_string(Clock::now().time_since_epoch().count()));
  const storage::DataPaths paths = storage::build_data_paths(base, base, false, false);
  fs::create_directories(paths.data_dir);
  auto loaded = storage::load_record_store(paths);
  if (!loaded) return 1;
  storage::RecordStore& store = **loaded;
  {
    auto locked = store.write();
    storage::Class homeroom;
    homeroom.meta = {"H1", "2026-03-02T00:00:00.000Z", "2026-03-02T00:00:00.000Z", 1, "d", {}};
    homeroom.name = "2학년 3반";
    homeroom.school_year = 2026;
    homeroom.grade = 2;
    for (std::size_t i = 0; i < kStudents; ++i) {
      storage::Student student;
      student.meta = homeroom.meta;
      student.meta.id = "S" + std::to_string(100 + i);
      student.name = student_name(i);
      student.school_year = 2026;
      student.grade = 2;
      student.ban = 3;
      student.no = static_cast<std::uint32_t>(i + 1);
      if (!storage::persist_student_record(locked.state(), student)) return 1;
      homeroom.member_ids.push_back(student.meta.id);
    }
    if (!storage::persist_class_record(locked.state(), homeroom)) return 1;
    for (std::size_t m = 0; m < kMaterials; ++m) {
      storage::Material material;
      material.meta = homeroom.meta;
      material.meta.id = "M" + std::to_string(100 + m);
      material.class_id = "H1";
      material.name = "자료 " + std::to_string(m);
      if (!storage::persist_material_record(locked.state(), material)) return 1;
      const fs::path text_path = storage::material_text_path(paths.data_dir, material.meta.id);
      fs::create_directories(text_path.parent_path());
      std::ofstream(text_path, std::ios::binary) << material_text(m);
    }
  }

  double plain_ms = 0;
  std::size_t plain_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (const storage::Material& m :
         chat::context::target_materials(store, storage::ChatTarget::student("S100"))) {
      auto text = storage::read_material_text(store, m.meta.id);
      if (!text) return 1;
      plain_bytes += deid::normalize_for_masking(*text).size();
    }
    plain_ms += ms_since(start);
  }
  double context_ms = 0;
  std::size_t mention_lines = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    auto context = chat::context::student_chat_context(store, "S100", nullptr, std::nullopt);
    if (!context) return 1;
    context_ms += ms_since(start);
    for (const auto& mention : context->mentions) mention_lines += mention.lines.size();
  }
  plain_ms /= rounds;
  context_ms /= rounds;
  std::printf("read and normalise %zu texts: %.1f ms (%zu bytes)\n", kMaterials, plain_ms,
              plain_bytes / static_cast<std::size_t>(rounds));
  std::printf("student_chat_context: %.1f ms a call, %.2fx the plain read (target <= 3x, < 250 ms);"
              " %zu mention lines\n",
              context_ms, context_ms / plain_ms, mention_lines / static_cast<std::size_t>(rounds));
  fs::remove_all(base);
  return 0;
}

}  // namespace
}  // namespace mireudam::bench

int main(int argc, char** argv) { return mireudam::bench::run(argc, argv); }
