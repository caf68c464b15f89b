// The ai_* commands: the usage log of a month, the prepare commands (a request built, sealed and
// kept as pending, nothing sent), the draft plan and the local check of a candidate text, the
// providers' status list with its plan and usage readings, and the connection of a provider (the
// in-app setup, the connect windows and pages, the API key, the Windows note). Each
// reads its arguments first (an undecodable one is the plain argument sentence and no body runs),
// then calls one body and writes its answer; AI bodies fail with the AI error value.
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "aisetup/login_console.h"
#include "aisetup/openrouter_login.h"
#include "aisetup/setup_registry.h"
#include "aisetup/setup_task.h"
#include "base/log.h"
#include "commands/ai_command_error.h"
#include "commands/ai_registration.h"
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/settings_workers.h"
#include "drafting/cancel_request.h"
#include "drafting/checks/run_draft_check.h"
#include "drafting/clipboard_requests.h"
#include "drafting/draft_plan.h"
#include "drafting/request_builders.h"
#include "drafting/request_inputs.h"
#include "drafting/run_request.h"
#include "drafting/run_result.h"
#include "drafting/seal.h"
#include "json/json_read.h"
#include "providers/ai_runtime.h"
#include "providers/credential_store.h"
#include "providers/usage_checks.h"
#include "providers/usage_log.h"
#include "state/app_state.h"
#include "state/background_tasks.h"
#include "state/connect_services.h"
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

// A prepare command: `input` read as Input, then body(runtime, records, input) run on the
// command's own task and its answer written by `write`.
template <class Input, class Body, class Write>
void add_prepare(dispatch::CommandRegistry& registry, dispatch::CommandSite site, Body body,
                 Write write) {
  add_ai(
      registry, site, Pool::kLong,
      [body](const ai::AiRuntime& runtime, const state::AppState& state, const Input& input) {
        return body(runtime, state.store_read(), input);
      },
      write, dispatch::Required<Input>{"input"});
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
  add_prepare<AiRequestInput>(registry, "ai_prepare", prepare_template_request, prepared_json);
  add_prepare<DraftPrepareInput>(registry, "ai_draft_prepare", prepare_draft_request,
                                 draft_prepared_json);
  add_prepare<StageInput>(registry, "ai_critique_prepare", stage_body(FollowUpStage::kCritique),
                          prepared_json);
  add_prepare<StageInput>(registry, "ai_revise_prepare", stage_body(FollowUpStage::kRevise),
                          prepared_json);
  add_prepare<StageInput>(registry, "ai_shorten_prepare", stage_body(FollowUpStage::kShorten),
                          prepared_json);
}

// The plan and the check read the records only: they never need the AI runtime.
void register_record_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_draft_plan", Pool::kLong, [](CommandContext& call) -> AiResult {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto query = call.required<ai::pipeline::DraftPlanQuery>("query");
    if (!query) return fail(query.error());
    auto plan = ai::pipeline::build_draft_plan((*state)->store_read(), *query);
    if (!plan) return fail(std::move(plan).error());
    return ai::pipeline::serialize_draft_context(*plan);
  });
  registry.add("ai_check", Pool::kLong, [](CommandContext& call) -> AiResult {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<ai::pipeline::CheckInput>("input");
    if (!input) return fail(input.error());
    auto checked = ai::checks::run_draft_check((*state)->store_read(), *input);
    if (!checked) return fail(std::move(checked).error());
    return ai::checks::check_result_json(*checked);
  });
}

// ai_run, ai_cancel and the clipboard pair. The clipboard bodies wait on the clipboard and the shell, not
// on files, so they run on the Long pool with the other AI commands; one that ends by an
// exception still answers the AI error value.
void register_request_commands(dispatch::CommandRegistry& registry) {
  using dispatch::Optional;
  using dispatch::Required;
  add_ai(
      registry, "ai_run", Pool::kLong,
      [](const ai::AiRuntime& runtime, const state::AppState& state, const std::string& id) {
        return ai::pipeline::run_ai_request(runtime, state.store_read(), state.events(), id);
      },
      ai::pipeline::ai_run_result_json, Required<std::string>{"requestId"});
  add_ai_done(
      registry, "ai_cancel", Pool::kLong,
      [](const ai::AiRuntime& runtime, const state::AppState&,
         const std::string& id) -> Result<void, ai::AiError> {
        ai::pipeline::cancel_ai_request(runtime, id);
        return {};
      },
      Required<std::string>{"requestId"});
  add_ai_done(registry, "ai_clipboard_send", Pool::kLong,
              ai_guarded([](const ai::AiRuntime& runtime, const state::AppState& state,
                            const std::string& id, bool open_site) {
                return ai::pipeline::send_clipboard_request(runtime, state.store_read(), id,
                                                            open_site);
              }),
              Required<std::string>{"requestId"}, Required<bool>{"openSite"});
  add_ai(registry, "ai_clipboard_paste", Pool::kLong,
         ai_guarded([](const ai::AiRuntime& runtime, const state::AppState&, const std::string& id,
                       const std::optional<bool>& accept) {
           return ai::pipeline::paste_clipboard_answer(runtime, id, accept.value_or(false));
         }),
         ai::pipeline::ai_run_result_json, Required<std::string>{"requestId"},
         Optional<bool>{"acceptWithoutMarkers"});
}

// The status list every status command answers: the statuses as gathered without refresh.
nlohmann::ordered_json statuses_json(const std::vector<ai::ProviderStatus>& statuses) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ai::ProviderStatus& status : statuses) list.push_back(ai::provider_status_json(status));
  return list;
}

// The status list and the two usage readings. Each waits on tools or the network, so all three
// run on the Long pool.
void register_status_commands(dispatch::CommandRegistry& registry) {
  add_ai(
      registry, "ai_provider_status", Pool::kLong,
      [](ai::AiRuntime& runtime, const state::AppState&, bool refresh) {
        return ai::collect_provider_statuses(runtime, refresh);
      },
      statuses_json, dispatch::Required<bool>{"refresh"});
  add_ai(
      registry, "ai_usage_refresh", Pool::kLong,
      [](ai::AiRuntime& runtime, const state::AppState&) {
        ai::refresh_default_usage(runtime);
        return ai::collect_provider_statuses(runtime, false);
      },
      statuses_json);
  add_ai(
      registry, "ai_usage_check_claude", Pool::kLong,
      [](ai::AiRuntime& runtime,
         const state::AppState&) -> Result<std::vector<ai::ProviderStatus>, ai::AiError> {
        if (auto checked = ai::check_claude_usage(runtime); !checked) {
          return fail(std::move(checked).error());
        }
        return ai::collect_provider_statuses(runtime, false);
      },
      statuses_json);
}

constexpr std::string_view kTarget = "mireudam::commands::ai";

bool has_in_app_setup(storage::ProviderId provider) {
  return provider == storage::ProviderId::kClaudeCli ||
         provider == storage::ProviderId::kCodexCli ||
         provider == storage::ProviderId::kOpenaiCompat;
}

// The setup task's services: the OpenRouter sign-in's base address goes in as one locked change
// of the settings.
ai::SetupTaskServices setup_task_services(const state::AppState& state,
                                          std::shared_ptr<ai::AiRuntime> runtime) {
  ai::SetupTaskServices services;
  services.runtime = std::move(runtime);
  services.events = &state.events();
  services.consoles = state.consoles();
  services.cli_flow = state.connect_services().cli_flow;
  services.environment = state.connect_services().environment;
  services.set_base_address = [store = state.shared_store()](const std::string& base) -> Result<void> {
    auto changed = domain::update_settings(*store, [&](storage::Settings& settings) {
      return ai::setup::set_openrouter_base(settings, base);
    });
    if (!changed) return fail(std::move(changed).error());
    return {};
  };
  return services;
}

// ai_setup_start, ai_setup_send and ai_setup_cancel: the in-app setup, which answers at once and
// goes on as a task of the state; its progress reaches the page as "ai:setup" events.
void register_setup_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_setup_start", Pool::kLong,
               [](CommandContext& call) -> dispatch::CommandDone<ai::AiError> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto provider = call.required<storage::ProviderId>("provider");
    if (!provider) return fail(provider.error());
    auto runtime = runtime_of(**state);
    if (!runtime) return fail(std::move(runtime).error());
    if (!has_in_app_setup(*provider)) {
      return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown, "이 AI는 「연결」 버튼이 없어요."));
    }
    ai::setup::SetupRegistry& setups = ai::setup::setup_registry();
    auto ticket = setups.start(*provider);
    if (!ticket) return fail(std::move(ticket).error());
    log::info(kTarget, "AI 연결 시작", {{"provider", json::enum_name(*provider)}});
    auto held = std::make_shared<const ai::HeldSetup>(setups, *std::move(ticket));
    auto started = (*state)->background().start(
        [services = setup_task_services(**state, *runtime), held](std::stop_token stop) {
          ai::run_setup_task(services, *held, std::move(stop));
        });
    // A task that could not start dropped its registration with it.
    if (!started) {
      return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                     "작업이 중간에 멈췄습니다: " + started.error()));
    }
    return {};
  });
  registry.add("ai_setup_send", Pool::kLong,
               [](CommandContext& call) -> dispatch::CommandDone<ai::AiError> {
    auto provider = call.required<storage::ProviderId>("provider");
    if (!provider) return fail(provider.error());
    auto code = call.optional<std::string>("code");
    if (!code) return fail(code.error());
    auto device = call.optional<bool>("deviceAuth");
    if (!device) return fail(device.error());
    ai::setup::SetupInput input;
    if (*code) {
      input.text = **code;  // as typed: a code is never trimmed
    } else if (!device->value_or(false)) {
      return fail(ai::plain_ai_error(ai::AiErrorCode::kUnknown, "보낼 내용이 없어요."));
    }
    auto sent = ai::setup::setup_registry().send_input(*provider, std::move(input));
    if (!sent) return fail(std::move(sent).error());
    return {};
  });
  registry.add("ai_setup_cancel", Pool::kLong, [](CommandContext& call) -> CommandResult<> {
    auto provider = call.required<storage::ProviderId>("provider");
    if (!provider) return fail(provider.error());
    return nlohmann::ordered_json(ai::setup::setup_registry().cancel(*provider));
  });
}

// ai_connect_plan and ai_connect: what the connect button would do, and doing it (a guide page in
// the browser, or the install or login in a terminal window of its own).
void register_connect_commands(dispatch::CommandRegistry& registry) {
  auto connect_command = [](bool carry_out) {
    return [carry_out](CommandContext& call) -> AiResult {
      auto state = app_state(call);
      if (!state) return fail(state.error());
      auto provider = call.required<storage::ProviderId>("provider");
      if (!provider) return fail(provider.error());
      auto action = call.required<ai::SetupAction>("action");
      if (!action) return fail(action.error());
      auto runtime = runtime_of(**state);
      if (!runtime) return fail(std::move(runtime).error());
      ai::ConsoleHub& consoles = *(*state)->consoles();
      auto view = carry_out ? consoles.connect(*provider, *action)
                            : consoles.plan_view(*provider, *action);
      if (!view) return fail(std::move(view).error());
      return *std::move(view);
    };
  };
  registry.add("ai_connect_plan", Pool::kLong, connect_command(false));
  registry.add("ai_connect", Pool::kLong, connect_command(true));
}

// ai_set_secret and ai_windows_info. The keyring call waits on D-Bus, bounded by the store, so it
// runs on the Long pool with the other AI commands.
void register_key_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_set_secret", Pool::kLong,
               [](CommandContext& call) -> dispatch::CommandDone<ai::AiError> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto provider = call.required<storage::ProviderId>("providerId");
    if (!provider) return fail(provider.error());
    auto key = call.optional<std::string>("key");
    if (!key) return fail(key.error());
    auto runtime = runtime_of(**state);
    if (!runtime) return fail(std::move(runtime).error());
    platform::SecretStore* secrets = (*runtime)->secrets();
    if (secrets == nullptr) {
      return fail(ai::AiError{ai::AiErrorCode::kUnknown, "자격 증명 저장소 오류",
                              "키링을 쓸 수 없습니다", false, std::nullopt});
    }
    auto written = ai_guarded([&]() { return ai::write_secret(*secrets, *provider, *key); })();
    if (!written) return fail(std::move(written).error());
    (*runtime)->forget_provider_status(*provider);
    return {};
  });
  registry.add("ai_windows_info", Pool::kLong, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    const auto& read_build = (*state)->connect_services().windows_build;
    return ai::setup::windows_info_json(read_build ? read_build() : platform::read_windows_build());
  });
}

}  // namespace

void register_ai_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_log_list", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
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
  register_status_commands(registry);
  register_setup_commands(registry);
  register_connect_commands(registry);
  register_key_commands(registry);
}

}  // namespace mireudam::commands
