// The ai_* commands: the usage log of a month, the prepare commands (a request built, sealed and
// kept as pending, nothing sent), the draft plan and the local check of a candidate text. Each
// reads its arguments first (an undecodable one is the plain argument sentence and no body runs),
// then calls one body and writes its answer; AI bodies fail with the AI error value.
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "ai/ai_command_error.h"
#include "ai/checks/run_draft_check.h"
#include "ai/pipeline/cancel_request.h"
#include "ai/pipeline/clipboard_requests.h"
#include "ai/pipeline/draft_plan.h"
#include "ai/pipeline/run_request.h"
#include "ai/pipeline/run_result.h"
#include "ai/pipeline/request_builders.h"
#include "ai/pipeline/request_inputs.h"
#include "ai/pipeline/seal.h"
#include "ai/runtime/ai_runtime.h"
#include "ai/runtime/usage_log.h"
#include "commands/all_commands.h"
#include "json/json_read.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

using AiResult = CommandResult<ai::AiError>;

struct AiLogQuery {
  std::string month;  // "YYYY-MM"; list_ai_log checks the form
};

const json::StructReader<AiLogQuery>& describe(std::type_identity<AiLogQuery>) {
  static const auto reader =
      json::StructReader<AiLogQuery>("AiLogQuery").required("month", &AiLogQuery::month);
  return reader;
}

Result<std::shared_ptr<ai::AiRuntime>, ai::AiError> runtime_of(const state::AppState& state) {
  return ai::ensure_ai_runtime(state.ai_runtime_slot(), state.paths(), state.shared_store_read());
}

// A prepare command: `input` read as Input, the runtime obtained, body(runtime, records, input)
// run on the command's own task and its answer written by `write`.
template <class Input, class Body, class Write>
auto prepare_command(Body body, Write write) {
  return [body, write](CommandContext& call) -> AiResult {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<Input>("input");
    if (!input) return fail(input.error());
    auto runtime = runtime_of(**state);
    if (!runtime) return fail(std::move(runtime).error());
    auto answer = body(**runtime, (*state)->store_read(), *input);
    if (!answer) return fail(std::move(answer).error());
    return write(*answer);
  };
}

nlohmann::ordered_json prepared_json(const ai::pipeline::PreparedRequest& prepared) {
  return ai::pipeline::prepared_request_json(prepared);
}

nlohmann::ordered_json draft_prepared_json(const ai::pipeline::DraftPrepared& done) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["prepared"] = ai::pipeline::prepared_request_json(done.prepared);
  out["plan"] = ai::pipeline::serialize_draft_context(done.plan);
  return out;
}

auto stage_body(ai::pipeline::FollowUpStage stage) {
  return [stage](const ai::AiRuntime& runtime, const storage::RecordStoreRead& records,
                 const ai::pipeline::StageInput& input) {
    return ai::pipeline::prepare_stage_request(runtime, records, stage, input);
  };
}

void register_prepare_commands(dispatch::CommandRegistry& registry) {
  using namespace ai::pipeline;
  registry.add("ai_prepare", Pool::kLong,
               prepare_command<AiRequestInput>(prepare_template_request, prepared_json));
  registry.add("ai_draft_prepare", Pool::kLong,
               prepare_command<DraftPrepareInput>(prepare_draft_request, draft_prepared_json));
  registry.add("ai_critique_prepare", Pool::kLong,
               prepare_command<StageInput>(stage_body(FollowUpStage::kCritique), prepared_json));
  registry.add("ai_revise_prepare", Pool::kLong,
               prepare_command<StageInput>(stage_body(FollowUpStage::kRevise), prepared_json));
  registry.add("ai_shorten_prepare", Pool::kLong,
               prepare_command<StageInput>(stage_body(FollowUpStage::kShorten), prepared_json));
}

// The plan and the check read the records only: they never need the AI runtime.
void register_record_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_draft_plan", Pool::kLong, [](CommandContext& call) -> AiResult {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto query = call.required<ai::pipeline::DraftPlanQuery>("query");
    if (!query) return fail(query.error());
    auto plan = ai::pipeline::build_draft_plan((*state)->store_read(), *query);
    if (!plan) return fail(std::move(plan).error());
    return ai::pipeline::serialize_draft_context(*plan);
  });
  registry.add("ai_check", Pool::kLong, [](CommandContext& call) -> AiResult {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<ai::pipeline::CheckInput>("input");
    if (!input) return fail(input.error());
    auto checked = ai::checks::run_draft_check((*state)->store_read(), *input);
    if (!checked) return fail(std::move(checked).error());
    return ai::checks::check_result_json(*checked);
  });
}

// A clipboard body that ends by an exception still answers the AI error value.
template <class Body>
auto guarded(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& error) {
    return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                   std::string("작업이 중간에 멈췄습니다: ") + error.what()));
  }
}

// ai_run, ai_cancel and the clipboard pair. The clipboard bodies wait on the clipboard and the shell, not
// on files, so they run on the Long pool with the other AI commands.
void register_request_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_run", Pool::kLong, [](CommandContext& call) -> AiResult {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("requestId");
    if (!id) return fail(id.error());
    auto runtime = runtime_of(**state);
    if (!runtime) return fail(std::move(runtime).error());
    auto result =
        ai::pipeline::run_ai_request(**runtime, (*state)->store_read(), (*state)->events(), *id);
    if (!result) return fail(std::move(result).error());
    return ai::pipeline::ai_run_result_json(*result);
  });
  registry.add("ai_cancel", Pool::kLong, [](CommandContext& call) -> dispatch::CommandDone<ai::AiError> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("requestId");
    if (!id) return fail(id.error());
    auto runtime = runtime_of(**state);
    if (!runtime) return fail(std::move(runtime).error());
    ai::pipeline::cancel_ai_request(**runtime, *id);
    return {};
  });
  registry.add("ai_clipboard_send", Pool::kLong,
               [](CommandContext& call) -> dispatch::CommandDone<ai::AiError> {
                 auto state = call.state();
                 if (!state) return fail(state.error());
                 auto id = call.required<std::string>("requestId");
                 if (!id) return fail(id.error());
                 auto open_site = call.required<bool>("openSite");
                 if (!open_site) return fail(open_site.error());
                 auto runtime = runtime_of(**state);
                 if (!runtime) return fail(std::move(runtime).error());
                 auto sent = guarded([&]() {
                   return ai::pipeline::send_clipboard_request(**runtime, (*state)->store_read(),
                                                               *id, *open_site);
                 });
                 if (!sent) return fail(std::move(sent).error());
                 return {};
               });
  registry.add("ai_clipboard_paste", Pool::kLong, [](CommandContext& call) -> AiResult {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("requestId");
    if (!id) return fail(id.error());
    auto accept = call.optional<bool>("acceptWithoutMarkers");
    if (!accept) return fail(accept.error());
    auto runtime = runtime_of(**state);
    if (!runtime) return fail(std::move(runtime).error());
    auto pasted = guarded([&]() {
      return ai::pipeline::paste_clipboard_answer(**runtime, *id, accept->value_or(false));
    });
    if (!pasted) return fail(std::move(pasted).error());
    return ai::pipeline::ai_run_result_json(*pasted);
  });
}

}  // namespace

void register_ai_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_log_list", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto query = call.required<AiLogQuery>("query");
    if (!query) return fail(query.error());
    const storage::RecordStore& store = (*state)->store();
    auto entries = ai::list_ai_log((*state)->paths().ai_log_dir, query->month,
                                   store.context().clock);
    if (!entries) return fail(std::move(entries).error());
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ai::AiLogEntry& entry : *entries) list.push_back(ai::ai_log_entry_json(entry));
    return list;
  });
  register_prepare_commands(registry);
  register_record_commands(registry);
  register_request_commands(registry);
}

}  // namespace mireudam::commands
