/*
 * Moves the AI and workbench settings from one run to the next by way of a small JSON file. The
 * writing side copies them out of the live settings, drops the extra scrub terms and writes the
 * text; the reading side parses it and merges it into the store's settings. Reading treats a
 * failure as nothing carried, while writing reports it, so that a caller can stop before a
 * restart.
 */
#include "trial/carry.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "base/log.h"
#include "domain/settings_workers.h"
#include "json/json_write.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "storage/record_store.h"
#include "trial/trial_folders.h"

namespace mireudam::trial {
namespace {

constexpr std::string_view kTarget = "mireudam::trial";

}  // namespace

const json::StructReader<Carry>& describe(std::type_identity<Carry>) {
  static const auto reader = json::StructReader<Carry>("Carry")
                                 .optional("ai", &Carry::ai)
                                 .optional("workbench", &Carry::workbench);
  return reader;
}

Carry carry_of(const storage::Settings& settings) {
  Carry carry{settings.ai, settings.workbench};
  // `ai` was filled in the line above, so the dereference is valid; the list is cleared in the
  // copy and the caller's settings keep their terms.
  carry.ai->extra_scrub_terms.clear();
  return carry;
}

std::string carry_file_text(const Carry& carry) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (carry.ai) storage::write_ai_settings(object, *carry.ai);
  if (carry.workbench) storage::write_workbench_settings(object, carry.workbench);
  return json::to_file_text(object);
}

Result<void> write_carry_file(const std::filesystem::path& base_folder,
                              const storage::Settings& settings) {
  platform::FileSystem& files = platform::local_file_system();
  if (auto made = files.create_directories(base_folder); !made) {
    return fail(fmt::format("체험 폴더를 만들 수 없습니다: {}", made.error().describe()));
  }
  const std::string text = carry_file_text(carry_of(settings));
  auto file = files.create_for_writing(base_folder / kCarryFile);
  if (!file) return fail(fmt::format("체험 설정을 쓰지 못했습니다: {}", file.error().describe()));
  auto written = (*file)->write_all(text);
  // Closes even after a failed write and keeps both results: the write error is reported first,
  // and an error that shows only at close still counts as a failure.
  auto closed = (*file)->close();
  if (!written)
    return fail(fmt::format("체험 설정을 쓰지 못했습니다: {}", written.error().describe()));
  if (!closed)
    return fail(fmt::format("체험 설정을 쓰지 못했습니다: {}", closed.error().describe()));
  return {};
}

Carry read_carry_file(const std::filesystem::path& base_folder) {
  auto text = platform::read_file(base_folder / kCarryFile);
  if (!text) return {};
  auto carry = json::read_text<Carry>(*text);
  if (!carry) return {};
  return *std::move(carry);
}

storage::Settings merge_carry(storage::Settings trial, const Carry& carry, ScrubTerms terms) {
  if (carry.ai) {
    // The trial's list is taken out before the assignment overwrites the whole block. With trial
    // terms [A] and an empty carried list, kKeepTrials ends with [A] and kTakeCarried with an
    // empty list.
    std::vector<std::string> own = std::move(trial.ai.extra_scrub_terms);
    trial.ai = *carry.ai;
    if (terms == ScrubTerms::kKeepTrials) trial.ai.extra_scrub_terms = std::move(own);
  }
  if (carry.workbench) {
    trial.workbench = carry.workbench;
    trial.workbench->guided = true;
  }
  return trial;
}

void apply_carried_settings(storage::RecordStore& store, const Carry& carry) {
  const storage::Settings untouched = store.settings_snapshot();
  storage::Settings merged = merge_carry(untouched, carry, ScrubTerms::kKeepTrials);
  // An unchanged result, as from an empty carry, ends here without a save.
  if (merged == untouched) return;
  if (auto saved = domain::save_settings(store, std::move(merged)); !saved) {
    log::warn(kTarget,
              fmt::format("넘겨받은 AI 설정을 체험 모드에 넣지 못했습니다: {}", saved.error()));
  }
}

}  // namespace mireudam::trial
