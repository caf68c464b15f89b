/*
 * Builds the status of a command-line provider by running its tool. cli_provider_status locates
 * the program, runs the version probe, then the sign-in probe, and for a signed-in Codex CLI also
 * asks the app server for plan, usage and models. Without a program or a working version probe it
 * returns early with what is filled in so far. Failures never reach the caller as errors: they end
 * up in the status as a problem, with help looked up in the manifest by error code, or in the log.
 */
#include "providers/internal/cli_status.h"

#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "providers/http/internal/http_answers.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/codex_app.h"
#include "providers/internal/provider_usage.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::status";

// Group 1 of the first match of `pattern`, or none (also for a pattern that does not compile or
// has no group).
std::optional<std::string> first_group(const std::string& pattern, const std::string& text) {
  RE2::Options options;
  // The pattern comes from the manifest, so one that does not compile is handled through ok()
  // below and RE2 prints nothing about it.
  options.set_log_errors(false);
  const RE2 expression(pattern, options);
  if (!expression.ok() || expression.NumberOfCapturingGroups() < 1) return std::nullopt;
  // Slot 0 takes the whole match and slot 1 the first group, hence two slots for one wanted group.
  re2::StringPiece groups[2];
  if (!expression.Match(text, 0, text.size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
  // A group that took no part in the match has null data, as with `a|(b)` on "a"; a group that
  // matched the empty string does not.
  if (groups[1].data() == nullptr) return std::nullopt;
  return std::string(groups[1]);
}

// A missing pattern, or one that does not compile, counts as a match, so the exit code alone then
// decides about the sign-in.
bool pattern_matches(const std::optional<std::string>& pattern, const std::string& text) {
  if (!pattern) return true;
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 expression(*pattern, options);
  if (!expression.ok()) return true;
  return RE2::PartialMatch(text, expression);
}

std::optional<std::string> non_empty_string_at(const nlohmann::json& document,
                                               const std::optional<std::string>& pointer) {
  if (!pointer) return std::nullopt;
  const nlohmann::json* value = json_at(document, *pointer);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

// The manifest's own wording for this error code wins; the built-in sentence with the provider's
// name is the fallback.
AiError not_logged_in(const CliManifest& section) {
  const HelpEntry* help = find_help_entry(section.help, AiErrorCode::kNotLoggedIn);
  std::string message = help != nullptr ? help->message : section.name + "에 로그인되어 있지 않습니다.";
  return AiError{AiErrorCode::kNotLoggedIn, std::move(message), std::nullopt, false,
                 AiAction::kLogin};
}

// Reads the sign-in probe into `status`.
void read_sign_in(const CliProvider& provider, const ProcessOutput& output, ProviderStatus& status) {
  const CliManifest& section = provider.setup().section;
  const StatusSpec& status_rules = section.status;
  if (status_rules.format == StatusFormat::kExitCode) {
    // Both streams are searched as one text, so the pattern matches whichever stream the tool
    // prints its state on.
    const std::string text = output.stdout_text + "\n" + output.stderr_text;
    status.logged_in = output.exit_code == 0 && pattern_matches(status_rules.logged_in_pattern, text);
  } else if (auto document = parse_cli_stdout_json(output.stdout_text)) {
    const nlohmann::json* flag =
        status_rules.logged_in_pointer ? json_at(*document, *status_rules.logged_in_pointer) : nullptr;
    // A boolean in the document outranks the exit code: `false` with exit code 0 means signed out.
    // A missing or non-boolean value falls back to the exit code.
    status.logged_in = flag != nullptr && flag->is_boolean() ? flag->get<bool>() : output.exit_code == 0;
    status.plan = non_empty_string_at(*document, status_rules.plan_pointer);
    status.account = non_empty_string_at(*document, status_rules.account_pointer);
  } else {
    // Output that is not JSON is classified first. Only a not-logged-in error settles logged_in;
    // any other one leaves it untouched and is shown as the problem.
    AiError error = report_cli_output_failure(provider.failure_source(), output, std::nullopt);
    if (error.code == AiErrorCode::kNotLoggedIn) {
      status.logged_in = false;
    } else {
      status.problem = attach_manifest_help(std::move(error), section.help);
    }
  }
  if (status.logged_in == false) {
    status.problem = attach_manifest_help(not_logged_in(section), section.help);
  }
}

}  // namespace

// Without a help entry for the error's code the problem carries the error alone, with no steps,
// address or command.
ProviderProblem attach_manifest_help(AiError error, const HelpMap& help) {
  ProviderProblem problem{std::move(error), {}, std::nullopt, std::nullopt};
  if (const HelpEntry* entry = find_help_entry(help, problem.error.code)) {
    problem.help_steps = entry->steps;
    problem.help_url = entry->url;
    problem.copy_command = entry->copy_command;
  }
  return problem;
}

// For example " Pro " gives "pro", while "Unknown" and blank text give none. Only ASCII letters
// are lowered, so the bytes of other UTF-8 characters stay as they are.
std::optional<std::string> normalize_plan_name(const std::optional<std::string>& plan) {
  if (!plan) return std::nullopt;
  std::string text(text::trim_white_space(*plan));
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text.empty() || text == "unknown") return std::nullopt;
  return text;
}

ProviderStatus cli_provider_status(const CliProvider& provider, bool refresh) {
  const CliSetup& setup = provider.setup();
  const util::Clock& clock = provider.services().clock;
  ProviderStatus status;
  status.id = setup.kind;
  status.name = setup.section.name;
  status.mode = ProviderMode::kSync;
  status.override_active = provider.override_active();
  status.usage_url = provider_usage_url(setup.kind);
  if (!setup.section.models.empty()) status.models = setup.section.models;
  // Set before the search, so that the early return below reports the tool as not installed.
  status.installed = false;
  status.checked_at = util::now_timestamp(clock);

  auto located = provider.locate(refresh);
  if (!located) {
    status.problem = attach_manifest_help(std::move(located).error(), setup.section.help);
    return status;
  }
  status.installed = true;
  std::string path = text::to_utf8_lossy(located->program.native());
  // The leading arguments are joined with plain spaces and no quoting; this text is for display,
  // and the probes use `located` itself.
  for (const std::string& arg : located->leading_args) path += " " + arg;
  status.binary_path = std::move(path);

  auto version = run_cli_probe(provider, *located, setup.section.version.args);
  if (!version) {
    status.problem = attach_manifest_help(std::move(version).error(), setup.section.help);
    return status;
  }
  status.version =
      first_group(setup.section.version.pattern, version->stdout_text + "\n" + version->stderr_text);

  // A failed probe does not return here: logged_in stays unset, which skips the Codex query, and
  // the closing steps still run.
  auto sign_in = run_cli_probe(provider, *located, setup.section.status.args);
  if (!sign_in) {
    status.problem = attach_manifest_help(std::move(sign_in).error(), setup.section.help);
  } else {
    read_sign_in(provider, *sign_in, status);
  }
  if (setup.kind == storage::ProviderId::kCodexCli && status.logged_in == true) {
    auto account = query_codex_app_server(provider);
    if (account) {
      // The app server's plan replaces the probe's even when it is none, whereas an empty model
      // list leaves the manifest's models in place.
      status.plan = account->plan;
      status.usage = account->usage;
      if (!account->models.empty()) status.models = account->models;
    } else {
      // The sign-in is already settled, so this failure is only logged and the probe's plan is
      // kept.
      log::info(kTarget, "Codex 요금제 확인 불가", {{"detail", account.error().detail.value_or("")}});
    }
  }
  status.plan = normalize_plan_name(status.plan);
  if (status.plan) status.free = *status.plan == "free";
  // Stamped again because the probes take time; the first stamp serves the early returns.
  status.checked_at = util::now_timestamp(clock);
  return status;
}

}  // namespace mireudam::ai
