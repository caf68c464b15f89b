// Agent room context timings, printed: a data folder with a homeroom of 35 students, 20 notes a
// student, and 40 labelled materials of 50,000 characters each (names scattered, a page head
// every 2,000 characters). The room context is built `rounds` times against a baseline that only
// scans every material text once per student for the full name with a plain substring search
// (target: at most 4x that, and under 1 s a context).
//
//   mireudam_agent_context_bench [rounds]
//
// The data folder is made in the system's temporary folder and removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chat/context/internal/agent_context.h"
#include "deid/alias_table.h"
#include "domain/mask_context.h"
#include "storage/data_paths.h"
#include "storage/record_files.h"
#include "storage/record_store_load.h"
#include "storage/records/material_record.h"
#include "text/find_bytes.h"

namespace mireudam::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The notes come to 35 × 20 = 700, and one round of a plain search makes 35 × 40 = 1,400 scans,
// one for each student and text.
constexpr std::size_t kStudents = 35;
constexpr std::size_t kNotesPerStudent = 20;
constexpr std::size_t kMaterials = 40;
constexpr std::size_t kTextChars = 50000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 35 distinct three-syllable names.
std::string roster_name(std::size_t i) {
  static const char* kFamily[] = {"강", "윤", "임", "한", "오", "서", "신"};
  static const char* kMiddle[] = {"태", "유", "시", "나", "가", "주", "은"};
  static const char* kLast[] = {"호", "빈", "율", "원", "온", "결", "솔"};
  // The first two syllables are the base-7 digits of i, so names stay distinct up to i = 48, and i
  // = 49 gives the name of i = 0 again. For i = 8 the indexes are 1, 1 and (8 + 1) % 7 = 2, which
  // makes 윤유율.
  return std::string(kFamily[i % 7]) + kMiddle[(i / 7) % 7] + kLast[(i + i / 7) % 7];
}

// About kTextChars characters of sentences naming students, with hint words here and there and a
// page head every 2,000 characters.
std::string labelled_text(std::size_t seed) {
  static const char* kTails[] = {"은 동아리 실험을 준비했다. ", "이 학급 회의에서 의견을 냈다. ",
                                 "은 진로 강연을 듣고 소감을 적었다. ", "이 친구를 도왔다. "};
  std::string text;
  // A running estimate that decides when to stop and where heads fall. It adds a flat 12 for a
  // head and 22 for a sentence, so the text is only roughly kTextChars long. text.size() would not
  // do here, since it counts bytes and a Hangul syllable takes three in UTF-8.
  std::size_t chars = 0;
  std::size_t next_head = 0;
  for (std::size_t n = 0; chars < kTextChars; ++n) {
    // The first head comes at once because both counters start at 0. Later ones come before the
    // first sentence at or past each multiple of 2,000, so heads never split a sentence, and
    // 50,000 characters get 25 of them, numbered from 1.
    if (chars >= next_head) {
      text += "[" + std::to_string(next_head / 2000 + 1) + "쪽 · " +
              roster_name((seed + n) % kStudents) + "]\n";
      chars += 12;
      next_head += 2000;
    }
    // The step of 3 shares no factor with 35, so any 35 sentences in a row name each student once.
    // The seed shifts the starting student by 5, and texts whose seeds differ by 7 start with the
    // same one.
    text += roster_name((seed * 5 + n * 3) % kStudents);
    text += kTails[n % 4];
    if (n % 2 == 1) text += "\n";
    chars += 22;
  }
  return text;
}

storage::RecordMeta meta(std::string id) {
  // Filled by position, so the values must keep the member order of RecordMeta. The fixed times
  // keep the records the same from one run to the next.
  return {std::move(id), "2026-03-02T00:00:00.000Z", "2026-03-02T00:00:00.000Z", 1, "d", {}};
}

// Writes the students with their notes first and the class last, once member_ids is complete. The
// first record that fails to persist ends the seeding with false.
bool seed_store(storage::RecordStore& store) {
  auto locked = store.write();
  storage::Class homeroom;
  homeroom.meta = meta("H1");
  homeroom.name = "2학년 3반";
  homeroom.school_year = 2026;
  homeroom.grade = 2;
  for (std::size_t i = 0; i < kStudents; ++i) {
    storage::Student student;
    student.meta = meta("S" + std::to_string(100 + i));
    student.name = roster_name(i);
    student.school_year = 2026;
    student.grade = 2;
    student.ban = 3;
    student.no = static_cast<std::uint32_t>(i + 1);
    if (!storage::persist_student_record(locked.state(), student)) return false;
    homeroom.member_ids.push_back(student.meta.id);
    for (std::size_t k = 0; k < kNotesPerStudent; ++k) {
      storage::Note note;
      // Numbers run on across students, from N1000 to 1000 + 34 × 20 + 19 = N1699, so no two notes
      // share an id.
      note.meta = meta("N" + std::to_string(1000 + i * kNotesPerStudent + k));
      note.student_id = student.meta.id;
      // The last digit cycles through 0 to 9, so each student has two notes on every day from
      // 2026-03-10 to 2026-03-19.
      note.date = "2026-03-1" + std::to_string(k % 10);
      note.activity = k % 3 == 0 ? "동아리 부장 활동" : "모둠 발표";
      note.evidence = "자료를 정리하고 친구들의 질문에 차분히 답함";
      // The uneven steps of 3, 4 and 5 mix the notes: of a student's 20, seven have the club
      // activity, five a tag and four a section key.
      if (k % 4 == 0) note.tags = {"메모"};
      if (k % 5 == 0) note.fields.section_keys = std::vector<std::string>{"club"};
      if (!storage::persist_note_record(locked.state(), note)) return false;
    }
  }
  return static_cast<bool>(storage::persist_class_record(locked.state(), homeroom));
}

// These materials are built in memory and not written to the store; the context receives them as
// an argument. Both plain searches read the same item.text, so all three timings work on identical
// texts.
std::vector<chat::context::LabelledMaterial> labelled_materials() {
  std::vector<chat::context::LabelledMaterial> out;
  for (std::size_t m = 0; m < kMaterials; ++m) {
    chat::context::LabelledMaterial item;
    item.label = "자료" + std::to_string(m + 1);
    item.material.meta = meta("M" + std::to_string(100 + m));
    storage::Material& body = item.material;
    body.class_id = "H1";
    body.name = "활동 기록 " + std::to_string(m);
    body.kind = storage::MaterialKind::kPdf;
    item.text = labelled_text(m);
    out.push_back(std::move(item));
  }
  return out;
}

int run(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that or a negative count to 1, so
  // the divisions by rounds below are never by zero.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path base =
      fs::temp_directory_path() /
      ("mireudam-agent-context-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  const storage::DataPaths paths = storage::build_data_paths(base, base, false, false);
  fs::create_directories(paths.data_dir);
  auto loaded = storage::load_record_store(paths);
  if (!loaded || !seed_store(**loaded)) return 1;
  storage::RecordStore& store = **loaded;
  const std::vector<chat::context::LabelledMaterial> materials = labelled_materials();
  // Copies of the class and the students are taken before any timing, so the loops below do not
  // include these lookups. The dereferences rely on seed_store having succeeded.
  const storage::Class homeroom = *store.get_class("H1");
  std::vector<storage::Student> roster;
  for (const std::string& id : homeroom.member_ids) roster.push_back(*store.get_student(id));

  double baseline_ms = 0;
  std::size_t found = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (const storage::Student& student : roster) {
      for (const auto& item : materials) {
        // The search resumes after the whole name, so hits do not overlap. Counting them also
        // gives the loop a result that is used later, which keeps the scan from being optimised
        // away.
        for (std::size_t at = item.text.find(student.name); at != std::string::npos;
             at = item.text.find(student.name, at + student.name.size())) {
          ++found;
        }
      }
    }
    baseline_ms += ms_since(start);
  }
  // The same scans with the search the context's own name lookups use (glibc's memmem), for
  // comparison: how much of the margin is the search itself.
  double memmem_ms = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (const storage::Student& student : roster) {
      for (const auto& item : materials) {
        for (std::size_t at = text::find_bytes(item.text, student.name); at != std::string::npos;
             at = text::find_bytes(item.text, student.name, at + student.name.size())) {
          ++found;
        }
      }
    }
    memmem_ms += ms_since(start);
  }
  // Both searches added their hits to the same counter, so half of it belongs to one search over
  // all rounds. With 5 rounds and H hits a round, 10H becomes 5H here, and the division by rounds
  // in the print gives H.
  found /= 2;
  double context_ms = 0;
  std::size_t length = 0;
  for (int r = 0; r < rounds; ++r) {
    // Built anew each round and before the clock starts, so its cost stays out of the context time
    // and no round gets a table that an earlier one has used.
    deid::AliasTable aliases =
        deid::build_alias_table(domain::class_masking_table(store, homeroom));
    const auto start = Clock::now();
    const std::string text =
        chat::context::agent_room_context(store, storage::ChatTarget::room("H1"), homeroom, roster,
                                          aliases, materials, "반 전체를 정리해 줘");
    context_ms += ms_since(start);
    // Summed over the rounds and divided in the print, so the byte count shown is the mean size of
    // a context.
    length += text.size();
  }
  baseline_ms /= rounds;
  memmem_ms /= rounds;
  context_ms /= rounds;
  std::printf("baseline: %zu name scans of %zu texts: %.1f ms (%zu hits)\n", kStudents, kMaterials,
              baseline_ms, found / static_cast<std::size_t>(rounds));
  std::printf("the same scans with memmem: %.1f ms; the context is %.2fx that\n", memmem_ms,
              context_ms / memmem_ms);
  std::printf(
      "agent_room_context: %.1f ms a context, %.2fx the baseline (target <= 4x, < 1 s);"
      " %zu bytes\n",
      context_ms, context_ms / baseline_ms, length / static_cast<std::size_t>(rounds));
  fs::remove_all(base);
  // The targets are only printed: a missed one still exits with 0. Only a failure to load or seed
  // the store returns 1.
  return 0;
}

}  // namespace
}  // namespace mireudam::bench

int main(int argc, char** argv) { return mireudam::bench::run(argc, argv); }
