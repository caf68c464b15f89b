/*
 * Takes one tool from "is it signed in?" to a final SetupOutcome. The flow checks the status,
 * looks for the program, installs it in up to two ways when it is not found, then runs its login
 * and waits for the status to say signed in. Program output, exits and wake-ups for user input
 * arrive through one queue and are handled in the thread that called run_cli_setup. Program
 * reports carry an attempt number, so those of a replaced program are dropped. In the steps, a set
 * outcome ends the flow and nothing lets it go on.
 */
#include "aisetup/internal/cli_setup_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "aisetup/internal/connect_plan.h"
#include "aisetup/internal/setup_flow_queue.h"
#include "aisetup/internal/setup_output.h"
#include "base/log.h"
#include "json/json_scalar_read.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {
namespace {

using Clock = std::chrono::steady_clock;
using storage::ProviderId;

constexpr std::string_view kTarget = "mireudam::aisetup";

SetupEvent event_of(ProviderId provider, SetupStage stage, std::string message) {
  SetupEvent event;
  event.provider = provider;
  event.stage = stage;
  event.message = std::move(message);
  return event;
}

SetupEvent installing(ProviderId provider, SetupMethod method, std::string message) {
  SetupEvent event = event_of(provider, SetupStage::kInstalling, std::move(message));
  event.method = method;
  return event;
}

// The failures recorded by the two install ways.
struct InstallFailures {
  bool network = false;
  bool script = false;
  std::optional<std::string> detail;
  bool any = false;

  // The flags add up, but `detail` is replaced each time, even by nothing. A blocked network
  // followed by a plain install failure therefore gives kNetworkBlocked with the second failure's
  // text.
  void record(SetupFailure failure, std::optional<std::string> text) {
    network = network || failure == SetupFailure::kNetworkBlocked;
    script = script || failure == SetupFailure::kScriptBlocked;
    detail = std::move(text);
    any = true;
  }
  SetupOutcome outcome() const {
    const SetupFailure kind = network  ? SetupFailure::kNetworkBlocked
                              : script ? SetupFailure::kScriptBlocked
                                       : SetupFailure::kInstallFailed;
    return SetupOutcome::failed(kind, detail);
  }
};

// Compares ASCII letters without regard to case: "Free" matches, "freemium" does not. An unknown
// plan is not taken for a free one.
bool is_free_plan(const std::optional<std::string>& plan) {
  if (!plan || plan->size() != 4) return false;
  std::string lower = *plan;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "free";
}

// Being signed in is not enough for Claude: a free plan ends as kPlanNotEligible. Other providers
// are done whatever their plan.
SetupOutcome signed_in(ProviderId provider, const SetupStatus& status) {
  if (provider == ProviderId::kClaudeCli && is_free_plan(status.plan)) {
    return SetupOutcome::failed(SetupFailure::kPlanNotEligible, status.plan);
  }
  return SetupOutcome::done(status.plan);
}

// One object serves one run. It keeps references to the config, its host and the input stream,
// which must outlive it. `feed_` is declared after `queue_` and so destroyed first, because the
// feed was given that queue.
class CliSetup {
 public:
  CliSetup(const SetupConfig& config, ProviderId provider, std::stop_token stop,
           SetupInputStream& inputs)
      : config_(config), host_(*config.host), provider_(provider), stop_(std::move(stop)),
        inputs_(inputs), name_(setup_provider_name(provider)) {}
  // The notifier set in login() captures `this` and pushes to `queue_`, so it is taken away before
  // the members go.
  ~CliSetup() { inputs_.set_notifier(nullptr); }

  SetupOutcome run();

 private:
  // For the two script steps, nothing stands for success and for a recorded failure alike; run()
  // tells them apart by looking for the program again.
  std::optional<SetupOutcome> install_script(InstallFailures& failures);
  std::optional<SetupOutcome> run_script(SetupCommand command, InstallFailures& failures);
  SetupOutcome login(const CliCandidate& candidate);
  std::optional<SetupOutcome> start_attempt(const CliCandidate& candidate);
  std::optional<SetupOutcome> on_output(std::string_view chunk, const CliCandidate& candidate);
  std::optional<SetupOutcome> on_status(const CliCandidate& candidate);
  std::optional<SetupOutcome> take_inputs(const CliCandidate& candidate);
  std::optional<SetupOutcome> switch_to_device_code(const CliCandidate& candidate);
  // Ends the running program and gives the current attempt's output as the detail.
  std::optional<SetupOutcome> failed(SetupFailure failure) {
    if (feed_) feed_->kill();
    return SetupOutcome::failed(failure, output_detail(log_.text));
  }
  void emit(SetupEvent event) { host_.emit(event); }

  const SetupConfig& config_;
  SetupHost& host_;
  const ProviderId provider_;
  const std::stop_token stop_;
  SetupInputStream& inputs_;
  const std::string_view name_;
  FlowQueue queue_;

  // The login's state; one attempt at a time.
  std::unique_ptr<ProgramFeed> feed_;
  // Number of the program started last, raised by the install script and by login attempts alike,
  // so that no two share one.
  int attempt_ = 0;
  // Set together with `switched_` and not cleared again: after the switch, the login stays with
  // the device code.
  bool device_login_ = false;
  bool switched_ = false;
  // Once set, program reports and user inputs are dropped; only a status check, the deadline or a
  // stop ends the flow.
  bool console_opened_ = false;
  bool ended_ = false;
  // Status checks without a sign-in since the program ended.
  int checks_since_end_ = 0;
  bool prompt_shown_ = false;
  bool device_shown_ = false;
  // All output of the current attempt.
  SetupOutputLog log_;
  // Output since the last code was sent; unset until a code has been sent in this attempt.
  std::optional<SetupOutputLog> recent_;
  // Set once in login(), so a switch to the device code does not extend it.
  Clock::time_point deadline_;
  Clock::time_point next_status_;
};

SetupOutcome CliSetup::run() {
  emit(event_of(provider_, SetupStage::kChecking, fmt::format("{} 확인하는 중…", name_)));
  const SetupStatus status = host_.status(provider_);
  if (stop_.stop_requested()) return SetupOutcome::cancelled();
  if (status.logged_in) return signed_in(provider_, status);
  if (auto found = host_.locate(provider_)) return login(*found);

  emit(installing(provider_, SetupMethod::kDirect, fmt::format("{} 준비 중…", name_)));
  InstallFailures failures;
  auto direct = host_.install(
      provider_, [this](const InstallProgress& report) { emit(install_progress(provider_, report)); },
      stop_);
  // Checked before the install's result, so that a stopped install counts as cancelled and not as
  // a failure.
  if (stop_.stop_requested()) return SetupOutcome::cancelled();
  if (!direct) {
    log::info(kTarget, "직접 받기가 실패함",
              {{"provider", json::enum_name(provider_)},
               {"failure", setup_failure_text(direct.error().failure)},
               {"message", direct.error().message}});
    failures.record(direct.error().failure, direct.error().message);
    // Offline or cut off: npm would reach the same network and fail the same way, only slower.
    if (direct.error().unreachable) {
      if (auto found = host_.locate(provider_)) return login(*found);
      return failures.outcome();
    }
  }
  // What locate() finds decides, not the install's result: a program found after a failed install
  // is still used, and a reported success without one leads to the second way.
  if (auto found = host_.locate(provider_)) return login(*found);
  if (auto ended = install_script(failures)) return *ended;
  if (auto found = host_.locate(provider_)) return login(*found);
  return failures.outcome();
}

// The second way: npm's global install into ~/.local, when node and npm are there.
std::optional<SetupOutcome> CliSetup::install_script(InstallFailures& failures) {
  emit(installing(provider_, SetupMethod::kPowershell,
                  fmt::format("{} 준비 중… (다른 방법으로 받는 중)", name_)));
  const LocatorContext locator{*config_.environment, config_.node_locations,
                               config_.npm_cli_locations};
  const auto node = find_node_exe(locator);
  // npm is looked for only when node was found, as the search starts from node's path.
  const auto npm_cli = node ? find_npm_cli(locator, *node) : std::nullopt;
  const auto home = env_var_text(locator, "HOME");
  if (!node || !npm_cli || !home) {
    failures.record(SetupFailure::kInstallFailed,
                    std::string("Node.js와 npm을 찾지 못해 다른 방법으로 받지 못했습니다"));
    return std::nullopt;
  }
  SetupCommand command;
  command.program = *node;
  command.args = npm_install_args(*npm_cli, std::filesystem::path(*home), provider_);
  command.use_job = true;
  return run_script(std::move(command), failures);
}

// Runs the install command until it exits, a stop comes or `script_limit` passes, and collects its
// output to name the failure. A failure is recorded in `failures`, not returned.
std::optional<SetupOutcome> CliSetup::run_script(SetupCommand command, InstallFailures& failures) {
  auto child = config_.launcher->spawn_setup_process(command);
  if (!child) {
    failures.record(start_failure_kind(child.error()), child.error().message);
    return std::nullopt;
  }
  const int attempt = ++attempt_;
  auto feed = std::make_unique<ProgramFeed>(std::move(*child), queue_, attempt);
  const Clock::time_point limit = Clock::now() + config_.script_limit;
  SetupOutputLog output;
  std::optional<SetupFailure> failure;
  for (;;) {
    auto event = queue_.wait(stop_, limit);
    if (stop_.stop_requested()) return SetupOutcome::cancelled();  // the feed ends the group
    // No event and no stop means that the time limit has passed.
    if (!event) {
      failure = SetupFailure::kInstallFailed;
      break;
    }
    if (event->attempt != attempt) continue;
    if (event->kind == FlowEvent::Kind::kOutput) append_setup_output(output, event->chunk);
    if (event->kind != FlowEvent::Kind::kExit) continue;
    // The chunks read before the exit report are already in; take what is still queued.
    feed.reset();
    // With a limit of now, this takes what is queued without waiting for more.
    while (auto rest = queue_.wait(stop_, Clock::now())) {
      if (rest->attempt == attempt && rest->kind == FlowEvent::Kind::kOutput) {
        append_setup_output(output, rest->chunk);
      }
    }
    // A missing exit code also differs from 0 and so counts as a failure.
    if (event->exit.exit_code != 0) {
      failure = classify_install_output(output.text).value_or(SetupFailure::kInstallFailed);
    }
    break;
  }
  if (failure) {
    log::info(kTarget, "공식 설치 명령이 실패함",
              {{"provider", json::enum_name(provider_)}, {"failure", setup_failure_text(*failure)}});
    failures.record(*failure, output_detail(output.text));
  }
  return std::nullopt;
}

// Starts the login program in place of the previous one and clears what belongs to a single
// attempt. The deadline and the device-code choice carry over.
std::optional<SetupOutcome> CliSetup::start_attempt(const CliCandidate& candidate) {
  feed_.reset();
  SetupCommand command;
  command.program = candidate.program;
  command.args = candidate.args;
  for (std::string& arg : cli_login_args(provider_, device_login_)) {
    command.args.push_back(std::move(arg));
  }
  // take_inputs() writes the pasted code to this pipe.
  command.pipe_stdin = true;
  auto child = config_.launcher->spawn_setup_process(command);
  if (!child) return SetupOutcome::failed(start_failure_kind(child.error()), child.error().message);
  feed_ = std::make_unique<ProgramFeed>(std::move(*child), queue_, ++attempt_);
  emit(event_of(provider_, SetupStage::kLoginOpened,
                device_login_ ? "로그인 코드를 받는 중…"
                              : "로그인 창을 열었어요. 브라우저에서 평소 쓰는 계정으로 로그인해 주세요."));
  log_ = {};
  recent_.reset();
  prompt_shown_ = false;
  device_shown_ = false;
  ended_ = false;
  checks_since_end_ = 0;
  next_status_ = Clock::now() + config_.status_interval;
  return std::nullopt;
}

std::optional<SetupOutcome> CliSetup::switch_to_device_code(const CliCandidate& candidate) {
  // Both flags must be set before start_attempt(), which picks the login arguments and the message
  // by `device_login_`.
  switched_ = true;
  device_login_ = true;
  if (feed_) feed_->kill();
  return start_attempt(candidate);
}

std::optional<SetupOutcome> CliSetup::on_output(std::string_view chunk,
                                                const CliCandidate& candidate) {
  // Patterns are searched in the collected text and not in the chunk, since a phrase may be split
  // between two chunks.
  append_setup_output(log_, chunk);
  if (recent_) append_setup_output(*recent_, chunk);
  if (setup_pattern_matches(SetupPattern::kPlanRequired, log_.text)) {
    return failed(SetupFailure::kPlanNotEligible);
  }
  if (provider_ == ProviderId::kClaudeCli) {
    if (prompt_shown_) return std::nullopt;
    // After a code was sent, `log_` still holds the answered prompt and would report it again at
    // once; `recent_` shows only a new one.
    const auto prompt = find_paste_prompt(recent_ ? recent_->text : log_.text);
    if (!prompt) return std::nullopt;
    prompt_shown_ = true;
    SetupEvent event = event_of(provider_, SetupStage::kNeedCode,
                                "브라우저에서 로그인한 뒤 화면에 나온 코드를 아래 칸에 붙여 넣어 주세요.");
    event.url = prompt->url;
    // A repeated prompt may come without the address, so it is then taken from the attempt's whole
    // output.
    if (!event.url) {
      if (const auto whole = find_paste_prompt(log_.text)) event.url = whole->url;
    }
    emit(std::move(event));
    return std::nullopt;
  }
  if (setup_pattern_matches(SetupPattern::kDeviceAuthOff, log_.text)) {
    return failed(SetupFailure::kDeviceAuthOff);
  }
  // Tested only before the switch, so that a device-code login is not restarted by the same
  // message.
  if (!device_login_ && setup_pattern_matches(SetupPattern::kPortInUse, log_.text)) {
    log::info(kTarget, "Codex 로그인: 브라우저 응답을 받을 수 없어 기기 코드로 바꿈");
    return switch_to_device_code(candidate);
  }
  // Searched again with each chunk until the details are found, then reported once per attempt.
  if (device_login_ && !device_shown_) {
    if (const auto device = find_device_login(log_.text)) {
      device_shown_ = true;
      SetupEvent event = device_code_event(provider_);
      event.url = device->url;
      event.code = device->code;
      emit(std::move(event));
    }
  }
  return std::nullopt;
}

std::optional<SetupOutcome> CliSetup::take_inputs(const CliCandidate& candidate) {
  while (auto input = inputs_.try_pop()) {
    if (console_opened_) continue;
    // An input without text asks for the device code. It is followed only for Codex and only once.
    if (!input->text) {
      if (provider_ == ProviderId::kCodexCli && !device_login_ && !switched_) {
        if (auto ended = switch_to_device_code(candidate)) return ended;
      }
      continue;
    }
    // White space around the code goes and one newline is added, so " abc " reaches the program as
    // the line "abc". Blank codes are skipped.
    const std::string_view code = text::trim_white_space(*input->text);
    TextSender* stdin_of = feed_ ? feed_->child().input() : nullptr;
    if (code.empty() || stdin_of == nullptr) continue;
    // A failed send leaves the state as it was: the prompt still counts as shown and no
    // confirmation is emitted.
    if (!stdin_of->send(std::string(code) + "\n")) continue;
    // Lets a new prompt be reported, should the program ask again; the empty `recent_` keeps the
    // old one from matching.
    prompt_shown_ = false;
    recent_ = SetupOutputLog{};
    emit(event_of(provider_, SetupStage::kLoginOpened, "코드를 넣었어요. 확인하는 중…"));
    next_status_ = Clock::now() + config_.status_interval;
  }
  return std::nullopt;
}

// Runs when no event came before `next_status_`. The tool's status, not its output or exit code,
// decides that the login worked.
std::optional<SetupOutcome> CliSetup::on_status(const CliCandidate& candidate) {
  const SetupStatus status = host_.status(provider_);
  next_status_ = Clock::now() + config_.status_interval;
  if (status.logged_in) {
    feed_.reset();
    return signed_in(provider_, status);
  }
  // Comes after the sign-in test, so a login seen at the last check still wins over the timeout.
  if (Clock::now() >= deadline_) return failed(SetupFailure::kTimeout);
  if (console_opened_ || !ended_) return std::nullopt;
  // One miss after the exit is forgiven, as the sign-in may show up late. The check right after
  // the exit makes the count 1 and waits on; the next, an interval later, makes it 2 and goes on
  // to the failure.
  if (++checks_since_end_ < 2) return std::nullopt;
  // Only Claude, and only when its output matches the no-terminal pattern, gets a second chance in
  // a console window.
  if (provider_ != ProviderId::kClaudeCli ||
      !setup_pattern_matches(SetupPattern::kNoTerminal, log_.text)) {
    return failed(SetupFailure::kLoginFailed);
  }
  log::warn(kTarget, "Claude 로그인: 숨긴 실행이 안 돼 로그인 창을 따로 엶");
  if (auto opened = host_.open_login_console(provider_, candidate); !opened) {
    return SetupOutcome::failed(SetupFailure::kLoginFailed, opened.error().message);
  }
  feed_.reset();  // the program has ended already
  // `ended_` stays true, but the test of this flag above comes first, so the misses are no longer
  // counted.
  console_opened_ = true;
  SetupEvent event = event_of(provider_, SetupStage::kLoginOpened,
                              "로그인 창을 따로 열었어요. 그 창과 브라우저의 안내를 따라 로그인해 주세요.");
  event.window = true;
  emit(std::move(event));
  return std::nullopt;
}

SetupOutcome CliSetup::login(const CliCandidate& candidate) {
  deadline_ = Clock::now() + config_.login_limit;
  if (auto ended = start_attempt(candidate)) return *ended;
  // The event only wakes the wait below; the input itself stays in `inputs_` until take_inputs()
  // reads it at the top of the loop.
  inputs_.set_notifier([this] { queue_.push(FlowEvent{}); });
  queue_.push(FlowEvent{});  // inputs sent before the login started
  for (;;) {
    if (auto ended = take_inputs(candidate)) return *ended;
    auto event = queue_.wait(stop_, next_status_);
    if (stop_.stop_requested()) {
      feed_.reset();
      return SetupOutcome::cancelled();
    }
    std::optional<SetupOutcome> ended;
    if (!event) {
      ended = on_status(candidate);
    } else if (event->attempt != attempt_ || console_opened_) {
      continue;  // a replaced program's reports, or a wake-up for the inputs
    } else if (event->kind == FlowEvent::Kind::kOutput) {
      ended = on_output(event->chunk, candidate);
    } else if (event->kind == FlowEvent::Kind::kExit) {
      // An exit does not end the login, whatever its code. It brings the next status check forward
      // to now, and on_status() decides.
      ended_ = true;
      log::info(kTarget, "로그인 프로그램이 끝남",
                {{"provider", json::enum_name(provider_)},
                 {"exit_code", static_cast<std::int64_t>(event->exit.exit_code.value_or(-1))}});
      next_status_ = Clock::now();
    }
    if (ended) {
      feed_.reset();
      return *ended;
    }
  }
}

}  // namespace

SetupEvent install_progress(ProviderId provider, const InstallProgress& progress) {
  const std::string_view name = setup_provider_name(provider);
  if (progress.kind == InstallProgressKind::kFinishing) {
    return installing(provider, SetupMethod::kDirect, fmt::format("{} 준비 중… 마무리", name));
  }
  // Keeps the number within what the 8-bit field can hold: 300 becomes 255 and -5 becomes 0. The
  // message shows the same value.
  const int percent = std::clamp(progress.percent, 0, 255);
  SetupEvent event =
      installing(provider, SetupMethod::kDirect, fmt::format("{} 준비 중… {}%", name, percent));
  event.percent = static_cast<std::uint8_t>(percent);
  return event;
}

// Leaves the address and the code unset; on_output() fills them in before it emits the event.
SetupEvent device_code_event(ProviderId provider) {
  return event_of(provider, SetupStage::kDeviceCode,
                  "아래 주소를 열고, 코드를 넣은 뒤 ChatGPT 계정으로 로그인해 주세요.");
}

// Blocks until the flow has an outcome. The input notifier is gone by the time it returns.
SetupOutcome run_cli_setup(const SetupConfig& config, ProviderId provider, std::stop_token stop,
                           SetupInputStream& inputs) {
  CliSetup setup(config, provider, std::move(stop), inputs);
  return setup.run();
}

}  // namespace mireudam::ai::setup
