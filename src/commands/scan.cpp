// The scan commands. Each runs on the Blocking pool through the scan runner
// (commands/scan_command.h), except scan_status, which answers even when its body does not
// complete. scan_finish and scan_result answer a report with the material, {report, material}:
// the report of the analysis just made, or of a scan that waits for review, read again from the
// page store. scan_preview answers one page as base64 JPEG text. scan_choose, scan_mark and
// scan_confirm answer the material as saved.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "commands/all_commands.h"
#include "commands/scan_command.h"
#include "platform/free_memory.h"
#include "scan/service/confirm_scan.h"
#include "scan/service/finish_scan.h"
#include "scan/service/read_page.h"
#include "scan/service/scan_lifecycle.h"
#include "scan/service/scan_preview.h"
#include "scan/service/scan_result.h"
#include "scan/service/scan_review.h"
#include "state/app_state.h"
#include "storage/records/material_record.h"

namespace mireudam::commands {
namespace {

Result<nlohmann::ordered_json> material_answer(Result<storage::Material> saved) {
  if (!saved) return fail(std::move(saved).error());
  return storage::material_json(*saved);
}

void register_scan_status(dispatch::CommandRegistry& registry,
                          dispatch::CommandSite site = "scan_status") {
  registry.add(
      site.name, dispatch::Pool::kBlocking,
      [](dispatch::CommandContext& call) -> dispatch::CommandResult<> {
        auto state = app_state(call);
        if (!state) return fail(state.error());
        try {
          return scan::read_scan_status((*state)->scan_services());
        } catch (...) {
          return nlohmann::ordered_json{{"ocr", false}, {"hand", false}};
        }
      },
      site.where);
}

}  // namespace

void register_scan_commands(dispatch::CommandRegistry& registry) {
  // Named at the call, where the page's build finds the commands the core registers.
  register_scan_status(registry, "scan_status");
  add_scan_command<scan::ScanStartInput>(
      registry, "scan_start", "input",
      [](state::AppState& state, const scan::ScanStartInput& input) {
        return material_answer(scan::start_scan(state.store(), *state.scan_sessions(), input));
      });
  add_scan_command<std::string>(
      registry, "scan_stop", "id", [](state::AppState& state, const std::string& id) {
        return material_answer(scan::stop_scan(state.store(), *state.scan_sessions(), id));
      });
  add_scan_command<scan::ScanPageInput>(
      registry, "scan_page", "input",
      [](state::AppState& state,
         const scan::ScanPageInput& input) -> Result<nlohmann::ordered_json> {
        const std::shared_ptr<scan::ScanSessions> sessions = state.scan_sessions();
        const scan::ScanPageContext context{state.store(), *sessions, state.scan_services(),
                                            state.scan_pages()};
        auto answer = scan::read_scan_page(context, input);
        // A page's pictures and the readings of its turns are tens of megabytes, freed in pieces
        // on the reading threads; the allocator would otherwise keep them.
        platform::release_free_memory();
        if (!answer) return fail(std::move(answer).error());
        return scan::scan_page_answer_json(*answer);
      });
  add_scan_command<scan::ScanFinishInput>(
      registry, "scan_finish", "input",
      [](state::AppState& state,
         const scan::ScanFinishInput& input) -> Result<nlohmann::ordered_json> {
        const std::shared_ptr<scan::ScanSessions> sessions = state.scan_sessions();
        const scan::ScanFinishContext context{state.store(), *sessions, state.scan_services()};
        auto answer = scan::finish_scan(context, input);
        if (!answer) return fail(std::move(answer).error());
        return scan::write_scan_answer(answer->report, answer->material);
      });
  add_scan_command<scan::ScanPreviewInput>(
      registry, "scan_preview", "input",
      [](state::AppState& state,
         const scan::ScanPreviewInput& input) -> Result<nlohmann::ordered_json> {
        const std::shared_ptr<scan::ScanSessions> sessions = state.scan_sessions();
        const scan::ScanPreviewContext context{state.store(), *sessions, state.scan_services()};
        auto answer = scan::preview_scan_page(context, input);
        if (!answer) return fail(std::move(answer).error());
        return nlohmann::ordered_json(std::move(*answer));
      });
  add_scan_command<std::string>(
      registry, "scan_result", "id",
      [](state::AppState& state, const std::string& id) -> Result<nlohmann::ordered_json> {
        auto answer = scan::read_scan_result(state.store(), id);
        if (!answer) return fail(std::move(answer).error());
        return scan::write_scan_answer(answer->report, answer->material);
      });
  add_scan_command<scan::ScanChooseInput>(
      registry, "scan_choose", "input",
      [](state::AppState& state, const scan::ScanChooseInput& input) {
        return material_answer(scan::apply_scan_choices(state.store(), input));
      });
  add_scan_command<scan::ScanMarkInput>(
      registry, "scan_mark", "input", [](state::AppState& state, const scan::ScanMarkInput& input) {
        return material_answer(scan::mark_scan_page(state.store(), *state.scan_sessions(), input));
      });
  add_scan_command<scan::ScanConfirmInput>(
      registry, "scan_confirm", "input",
      [](state::AppState& state, const scan::ScanConfirmInput& input) {
        return material_answer(scan::confirm_scan(state.store(), *state.scan_sessions(), input));
      });
}

}  // namespace mireudam::commands
