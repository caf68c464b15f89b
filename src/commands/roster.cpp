#include "commands/roster.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "domain/class_rules.h"
#include "domain/record_sentences.h"
#include "domain/roster_import.h"
#include "domain/student_rules.h"
#include "storage/record_files.h"
#include "storage/record_store.h"

namespace mireudam::commands {
namespace {

using dispatch::CommandContext;
using dispatch::CommandDone;
using dispatch::CommandResult;
using dispatch::Pool;

template <class Record, class Write>
nlohmann::ordered_json json_array(const std::vector<Record>& records, Write write) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Record& record : records) out.push_back(write(record));
  return out;
}

void register_class_commands(dispatch::CommandRegistry& registry) {
  registry.add("class_list", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    return json_array(domain::class_list_worker((*state)->store()), storage::class_json);
  });
  registry.add("class_get", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    auto found = storage::get_class((*state)->store(), *id);
    if (!found) return fail(std::string(domain::kClassNotFound));
    return storage::class_json(*found);
  });
  registry.add("class_save", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::ClassInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::class_save_worker((*state)->store(), std::move(*input));
    if (!saved) return fail(std::move(saved).error());
    return storage::class_json(*saved);
  });
  registry.add("class_levels_set", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto class_id = call.required<std::string>("classId");
    if (!class_id) return fail(class_id.error());
    auto student_ids = call.required<std::vector<std::string>>("studentIds");
    if (!student_ids) return fail(student_ids.error());
    auto level = call.optional<storage::ClassLevel>("level");
    if (!level) return fail(level.error());
    auto saved = domain::class_levels_worker((*state)->store(), *class_id, *student_ids, *level);
    if (!saved) return fail(std::move(saved).error());
    return storage::class_json(*saved);
  });
  registry.add("class_delete", Pool::kFast, [](CommandContext& call) -> CommandDone<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    auto done = domain::class_delete_worker((*state)->store(), *id);
    if (!done) return fail(std::move(done).error());
    return {};
  });
}

void register_student_commands(dispatch::CommandRegistry& registry) {
  registry.add("student_list", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto query = call.optional<domain::StudentQuery>("query");
    if (!query) return fail(query.error());
    std::optional<std::string> class_id;
    if (*query) class_id = std::move((*query)->class_id);
    auto students = domain::student_list_worker((*state)->store(), class_id);
    if (!students) return fail(std::move(students).error());
    return json_array(*students, storage::student_json);
  });
  registry.add("student_get", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    auto found = storage::get_student((*state)->store(), *id);
    if (!found) return fail(std::string(domain::kStudentNotFound));
    return storage::student_json(*found);
  });
  registry.add("student_save", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::StudentInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::student_save_worker((*state)->store(), std::move(*input));
    if (!saved) return fail(std::move(saved).error());
    return storage::student_json(*saved);
  });
  registry.add("student_delete", Pool::kFast, [](CommandContext& call) -> CommandDone<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    auto done = domain::student_delete_worker((*state)->store(), *id);
    if (!done) return fail(std::move(done).error());
    return {};
  });
}

void register_import_command(dispatch::CommandRegistry& registry) {
  registry.add("roster_import_rows", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::RosterImportInput>("input");
    if (!input) return fail(input.error());
    auto imported = domain::roster_import_worker((*state)->store(), *input);
    if (!imported) return fail(std::move(imported).error());
    return domain::roster_import_json(*imported);
  });
}

}  // namespace

void register_roster_commands(dispatch::CommandRegistry& registry) {
  register_class_commands(registry);
  register_student_commands(registry);
  register_import_command(registry);
}

}  // namespace mireudam::commands
