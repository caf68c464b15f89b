/*
 * Builds made-up school records and material files on disk, and times how long an archive takes to
 * be read back. Each record is filled in as a storage struct, turned into JSON by the storage
 * layer's own writers and saved as one file named by its id. Records are tied together by index
 * arithmetic: ids follow from a kind letter and a number, so a draft or material can point to its
 * class without a lookup. The writers use fixed seeds and fixed times, which keeps their output
 * repeatable. write_materials computes class ids without checking them, so the class records must
 * come from write_five_year_folder.
 */
#include "five_year_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

#include "json/json_write.h"
#include "platform/random.h"
#include "storage/import_archive.h"
#include "storage/material_files.h"
#include "storage/record_files.h"
#include "storage/records/material_record.h"
#include "util/clock.h"

namespace mireudam::bench {

namespace fs = std::filesystem;
using namespace mireudam::storage;

namespace {

constexpr int kYears = 5;
constexpr int kStudents = 1000;
constexpr int kNotes = 30000;
constexpr int kDrafts = 5000;
constexpr int kVersions = 8;

}  // namespace

std::string record_id(char kind, int n) {
  char text[32];
  // Three characters, the kind letter and 22 digits make 26 characters, which with the closing
  // null fit the 32-byte buffer.
  std::snprintf(text, sizeof text, "01J%c%022d", kind, n);
  return text;
}

namespace {

// Every record shares these values except the id; reading the clock here instead would make two
// runs differ.
RecordMeta meta_of(std::string id) {
  return RecordMeta{std::move(id),
                    "2025-03-02T01:02:03.456Z",
                    "2025-03-02T01:02:03.456Z",
                    3,
                    "01JBENCHDEVICE000000000000",
                    std::nullopt};
}

// Korean-looking text of about `chars` characters.
std::string prose(std::mt19937& random, std::size_t chars) {
  // Words are drawn from the caller's generator, so adding, removing or reordering prose calls
  // changes every text made after them.
  static const char* kWords[] = {"학생은",   "수업",     "시간에",      "적극적으로", "참여하며",
                                 "친구들과", "협력하여", "과제를",      "해결함.",    "탐구",
                                 "보고서를", "작성하고", "발표하였다.", "꾸준히",     "노력하는",
                                 "모습을",   "보임."};
  std::string out;
  std::size_t count = 0;
  while (count < chars) {
    const char* word = kWords[random() % std::size(kWords)];
    out += word;
    out += ' ';
    // A Hangul syllable takes 3 bytes in UTF-8, so "학생은" counts as 9 / 3 + 1 = 4 with its space. A
    // closing full stop is lost in the division ("해결함." also gives 4), and the last word may run
    // past `chars`.
    count += std::string_view(word).size() / 3 + 1;
  }
  return out;
}

void write_text(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void write_five_year_folder(const fs::path& data_dir) {
  std::mt19937 random(7);
  for (const char* folder : {"classes", "students", "notes", "drafts", "chats", "materials"}) {
    fs::create_directories(data_dir / folder);
  }
  std::vector<std::string> students;
  for (int i = 0; i < kStudents; ++i) {
    Student student;
    student.meta = meta_of(record_id('S', i));
    const int year = 2022 + i % kYears;
    student.school_year = static_cast<std::uint32_t>(year);
    student.grade = 1 + static_cast<std::uint32_t>(i % 3);
    student.ban = 1 + static_cast<std::uint32_t>(i / 30 % 10);
    student.no = 1 + static_cast<std::uint32_t>(i % 30);
    // The trailing index keeps keys distinct: students 0 and 300 both get 2022-1-1-1 from the
    // other four parts.
    student.key = std::to_string(year) + "-" + std::to_string(student.grade) + "-" +
                  std::to_string(student.ban) + "-" + std::to_string(student.no) + "-" +
                  std::to_string(i);
    student.name = "학생" + std::to_string(i);
    student.keywords = {{"성실", std::nullopt, "behavior"}, {"탐구", std::nullopt, "career"}};
    students.push_back(student.meta.id);
    write_text(data_dir / "students" / (student.meta.id + ".json"),
               json::to_file_text(student_json(student)));
  }
  // 1,000 / 30 gives 33 full classes, so the last 10 students (990 to 999) belong to none and
  // students[c * 30 + k] stays in range.
  for (int c = 0; c < kStudents / 30; ++c) {
    Class klass;
    klass.meta = meta_of(record_id('C', c));
    klass.name = std::to_string(c) + "반";
    klass.school_year = 2022 + static_cast<std::uint32_t>(c % kYears);
    klass.grade = 1;
    klass.ban = static_cast<std::uint32_t>(c);
    for (int k = 0; k < 30; ++k) klass.member_ids.push_back(students[c * 30 + k]);
    write_text(data_dir / "classes" / (klass.meta.id + ".json"),
               json::to_file_text(class_json(klass)));
  }
  for (int i = 0; i < kNotes; ++i) {
    Note note;
    note.meta = meta_of(record_id('N', i));
    // The remainder deals the notes out evenly, 30 to a student: note 1005 goes to student 5.
    note.student_id = students[static_cast<std::size_t>(i % kStudents)];
    note.date = "2025-04-01";
    note.domain = "행동";
    note.activity = "모둠 활동";
    note.evidence = prose(random, 120);
    note.tags = {"협력"};
    note.fields.section_keys = std::vector<std::string>{"behavior"};
    note.fields.polarity = NotePolarity::kPositive;
    write_text(data_dir / "notes" / (note.meta.id + ".json"), json::to_file_text(note_json(note)));
  }
  for (int i = 0; i < kDrafts; ++i) {
    Draft draft;
    draft.meta = meta_of(record_id('D', i));
    draft.student_id = students[static_cast<std::size_t>(i % kStudents)];
    // 1,000 is a multiple of 5, so a student's five drafts all fall in the same section: drafts 6,
    // 1006, 2006 and so on are all subject_detail. Only those carry a class; draft 1006 gets class
    // 1006 % 33 = 16.
    draft.section_key = i % 5 == 0 ? "behavior" : "subject_detail";
    if (i % 5 != 0) draft.class_id = record_id('C', i % (kStudents / 30));
    for (int v = 0; v < kVersions; ++v) {
      storage::DraftVersion version;
      version.id = "v" + std::to_string(v);
      version.at = "2025-05-01T00:00:00.000Z";
      version.text = prose(random, 300);
      version.source =
          v % 2 == 0 ? storage::DraftVersionSource::kAi : storage::DraftVersionSource::kManual;
      version.sentences =
          std::vector<storage::DraftSentence>{{prose(random, 40), {"E1", "E2"}, {}}};
      version.target = 1500;
      draft.versions.push_back(std::move(version));
    }
    // The current text is drawn afresh and matches none of the versions.
    draft.current = prose(random, 300);
    draft.status = storage::DraftStatus::kWriting;
    write_text(data_dir / "drafts" / (draft.meta.id + ".json"),
               json::to_file_text(draft_json(draft)));
  }
}

void write_materials(const fs::path& data_dir, int count, std::uint64_t original_bytes) {
  // A generator of its own keeps these texts the same whether or not the records were written
  // first.
  std::mt19937 random(11);
  fs::create_directories(data_dir / "materials");
  std::string chunk(1 << 20, '\0');
  for (char& c : chunk) c = static_cast<char>(random());
  for (int i = 0; i < count; ++i) {
    Material material;
    material.meta = meta_of(record_id('M', i));
    const std::string text = prose(random, 2000);
    material.class_id = record_id('C', i % (kStudents / 30));
    material.name = "수업 자료 " + std::to_string(i) + ".pdf";
    material.kind = MaterialKind::kPdf;
    material.size = original_bytes;
    material.pages = 4;
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx), so a
    // 3-byte syllable adds 1.
    for (unsigned char c : text) material.text_length += (c & 0xC0) != 0x80 ? 1 : 0;
    material.versions = {{1, "2025-03-02T01:02:03.456Z", "넣음", original_bytes, "pdf"}};
    const std::string& id = material.meta.id;
    write_text(data_dir / "materials" / (id + ".json"),
               json::to_file_text(material_json(material)));
    write_text(material_text_path(data_dir, id), text);
    write_text(version_text_path(data_dir, id, 1), text);
    std::ofstream out(material_version_path(data_dir, id, 1), std::ios::binary | std::ios::trunc);
    // Writes exactly `original_bytes` by reusing one block: 2.5 MiB goes out as 1, 1 and 0.5 MiB,
    // and 0 leaves an empty file.
    for (std::uint64_t left = original_bytes; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      chunk[0] = static_cast<char>(i);  // no two originals alike
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
}

double time_import_reading(const fs::path& archive, const fs::path& root) {
  platform::SystemRandom random;
  // The random source is made before the clock starts, so its construction is not timed.
  const auto start = std::chrono::steady_clock::now();
  {
    // The contents and their staged files go before the clock stops.
    auto read = read_import_archive(archive, root, ImportLimits{}, {util::system_clock(), random});
    if (!read) {
      std::fprintf(stderr, "%s\n", read.error().c_str());
      return -1;
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace mireudam::bench
