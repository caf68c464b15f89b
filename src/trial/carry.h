// The settings carried into the trial: before a restart into trial mode (or a reset of it) the
// AI and workbench blocks of the settings in use go to carry.json in the trial base folder, and
// every trial start merges them into the trial's own settings. Nothing flows back.
//
// carry.json: {"ai": …, "workbench": …} in the settings file's own forms, two-space pretty, no
// line break at the end; "ai" always (with an empty extraScrubTerms), "workbench" only when the
// settings have the block. It lies outside every data folder and is written plainly (a torn
// file only reads as nothing carried).
// Thread rule: any thread; apply_carried_settings takes the store's locks itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

#include "json/json_read.h"
#include "storage/settings.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::trial {

struct Carry {
  std::optional<storage::AiSettings> ai;
  std::optional<storage::WorkbenchSettings> workbench;

  bool empty() const { return !ai && !workbench; }
  bool operator==(const Carry&) const = default;
};

const json::StructReader<Carry>& describe(std::type_identity<Carry>);

// What the settings carry: their AI settings without the extra scrub terms, their workbench.
Carry carry_of(const storage::Settings& settings);
// The file's text.
std::string carry_file_text(const Carry& carry);

// Makes the base folder (0700, with its parents) and writes carry.json (0600) from `settings`.
// Fails with "체험 폴더를 만들 수 없습니다: {}" or "체험 설정을 쓰지 못했습니다: {}" (the system's
// text).
Result<void> write_carry_file(const std::filesystem::path& base_folder,
                              const storage::Settings& settings);

// carry.json of the base folder with the strict reader; a missing, unreadable or malformed file
// (a member twice, text after the object, a value the settings readers refuse) gives an empty
// Carry, silently.
Carry read_carry_file(const std::filesystem::path& base_folder);

// How the carried AI settings meet the trial's scrub terms.
enum class ScrubTerms {
  kKeepTrials,   // entering a trial that has its own: they stay
  kTakeCarried,  // a fresh seed: the carried (empty) list
};

// The merge: a carried `ai` replaces the trial's (scrub terms as `terms` says), a carried
// `workbench` replaces the trial's with `guided` set true; nothing else changes.
storage::Settings merge_carry(storage::Settings trial, const Carry& carry, ScrubTerms terms);

// Merges `carry` into the store's settings and saves them when that changes anything. A refused
// save is the warning "넘겨받은 AI 설정을 체험 모드에 넣지 못했습니다: {}"; the settings then stay.
void apply_carried_settings(storage::RecordStore& store, const Carry& carry);

}  // namespace mireudam::trial
