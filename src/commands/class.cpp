// The class commands: class_list, class_get, class_save, class_levels_set and class_delete, each
// running its worker from src/domain/ on the fast pool and answering the class's compact form or
// one sentence; and class_report, the class's texts of one record section measured against each
// other, CPU work that runs on the blocking pool so store reads keep answering.
#include <string>
#include <utility>
#include <vector>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/class_workers.h"
#include "drafting/checks/class_report.h"
#include "drafting/checks/class_report_json.h"
#include "state/app_state.h"
#include "storage/record_files.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::Optional;
using dispatch::Pool;
using dispatch::Required;

void register_class_commands(dispatch::CommandRegistry& registry) {
  // The worker writes the answer's text itself, under the store's lock: passed on as it is.
  add_plain(registry, "class_list", Pool::kFast, domain::class_list_text_worker,
            [](json::JsonText& text) { return std::move(text); });
  add_plain(registry, "class_get", Pool::kFast, domain::class_get_worker, storage::class_json,
                     Required<std::string>{"id"});
  add_plain(registry, "class_save", Pool::kFast, domain::class_save_worker, storage::class_json,
                     Required<domain::ClassInput>{"input"});
  add_plain(registry, "class_levels_set", Pool::kFast, domain::class_levels_worker,
                     storage::class_json, Required<std::string>{"classId"},
                     Required<std::vector<std::string>>{"studentIds"},
                     Optional<storage::ClassLevel>{"level"});
  add_done(registry, "class_delete", Pool::kFast, domain::class_delete_worker,
                    Required<std::string>{"id"});
  add_plain(registry, "class_report", Pool::kBlocking, ai::checks::build_class_report,
                     ai::checks::class_report_result_json, Required<std::string>{"classId"},
                     Required<std::string>{"sectionKey"});
}

}  // namespace mireudam::commands
