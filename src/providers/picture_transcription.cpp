/*
 * Sends a picture job down the road of its provider and brings back plain text. Both command-line
 * roads find the provider, locate its program and make a run folder, which a guard removes however
 * the run ends. Claude Code's answer is assembled from the lines it streamed, while Codex leaves
 * its answer in a file that has to be read before the folder goes. The HTTP road hands the whole
 * job to transcribe_http_pictures.
 */
#include "providers/picture_transcription.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/file_access.h"
#include "providers/ai_runtime.h"
#include "providers/http/http_provider.h"
#include "providers/http/pictures.h"
#include "providers/internal/claude_cli.h"
#include "providers/internal/cli_provider.h"
#include "providers/internal/codex_cli.h"
#include "providers/internal/stream_json.h"
#include "providers/picture_support.h"
#include "text/utf8.h"
#include "util/base64.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

constexpr std::string_view kCannotRead = "이 AI로는 사진을 읽을 수 없어요. ";

bool is_blank(const std::optional<std::string>& text) {
  return !text || text::trim_white_space(*text).empty();
}

// The options' model or effort as given; a blank one means none (the manifest's default model
// is not applied to a picture run).
std::optional<std::string> given_or_none(const std::optional<std::string>& text) {
  if (is_blank(text)) return std::nullopt;
  return text;
}

AiError provider_missing() { return record_not_found("AI 제공자"); }

// A new run folder in the options' work folder.
Result<AiRunFolder, AiError> new_run_folder(const CliProvider& provider, const RunOptions& options) {
  auto work = cli_run_work_folder(provider, options);
  if (!work) return fail(std::move(work).error());
  const CliServices& services = provider.services();
  return make_ai_run_folder(*work, services.clock, services.random);
}

// Steps of the Claude Code run once the run folder exists; the lines go to `lines`.
Result<ProcessOutput, AiError> run_claude_pictures(const CliProvider& provider,
                                                   const CliLauncher& located, const Args& args,
                                                   const PictureJob& job,
                                                   const AiRunFolder& folder, std::stop_token stop,
                                                   TextSender lines) {
  // The whole job is one stream-json message, and that format is read line by line, so the newline
  // is what completes it.
  std::string input = claude_picture_message(job.pictures, job.instruction);
  push_newline(input);
  const ClaudeRunOptions run{job.options.timeout, job.options.thinking};
  return run_claude_process(provider, located, args, std::move(input), run, claude_quiet_env(),
                            folder, std::move(stop), std::move(lines));
}

Result<std::string, AiError> transcribe_with_claude(const AiRuntime& runtime,
                                                    const PictureJob& job, std::stop_token stop) {
  auto provider = cli_provider_of(runtime, ProviderId::kClaudeCli,
                                  "자료를 직접 읽는 방식과 사진 받아쓰기는 Claude Code에서만 됩니다");
  if (!provider) return fail(std::move(provider).error());
  const CliProvider& claude = **provider;
  auto located = locate_checked(claude);
  if (!located) return fail(std::move(located).error());
  const Args args =
      claude_picture_args(given_or_none(job.options.model), given_or_none(job.options.effort));
  // Both argument checks come before the run folder is made, so a refused command line leaves no
  // folder to remove.
  if (auto checked = check_claude_picture_args(args); !checked) {
    return fail(cli_refusal(claude.setup(), checked.error()));
  }
  if (auto refused = enforce_cli_arg_policy(claude.setup(), args); !refused) {
    return fail(refused.error());
  }
  auto folder = new_run_folder(claude, job.options);
  if (!folder) return fail(std::move(folder).error());

  // The sender is moved into the run, so this function holds no sending end while the loop below
  // waits for the stream to finish.
  auto [sender, receiver] = text_channel();
  // The lambda bounds the guard's life: the folder is removed when it returns, and success or
  // failure is carried out in output.
  Result<ProcessOutput, AiError> output = [&] {
    RunFolderGuard guard(folder->run);
    return run_claude_pictures(claude, *located, args, job, *folder, std::move(stop),
                               std::move(sender));
  }();
  // The folder is gone before the stream is read; the lines wait in the channel.
  ClaudeStreamState state;
  while (std::optional<std::string> line = receiver.receive()) {
    apply_stream_event(state, *line, claude.services().clock);
  }
  if (state.usage) record_provider_usage(runtime, ProviderId::kClaudeCli, *state.usage);
  // The run's own error is looked at only now, because a run that was cancelled or timed out may
  // already have streamed its usage.
  if (!output) return fail(std::move(output).error());
  const CliFailureSource source = claude.failure_source();
  // A stream without a result event is a failure even when the exit code is 0; the report is then
  // built from standard error and the exit code.
  if (!state.result) {
    return fail(report_cli_failure(source, output->stderr_text, output->exit_code, std::nullopt));
  }
  // The tool finished but calls its own result an error, so that result text goes into the report
  // instead of being returned as a transcription.
  if (state.result->is_error) {
    return fail(report_cli_failure(source, output->stderr_text, output->exit_code,
                                   state.result->result));
  }
  return std::move(state.result->result);
}

// Decodes all pictures or none: the first one that is not valid base64 fails the job. The order is
// kept, so decoded[i] is the picture at index i of the job.
Result<std::vector<std::string>, AiError> decode_pictures(const std::vector<std::string>& pictures) {
  std::vector<std::string> decoded;
  decoded.reserve(pictures.size());
  for (const std::string& picture : pictures) {
    std::optional<std::string> bytes = util::base64_decode(picture);
    if (!bytes) {
      return fail(plain_ai_error(
          AiErrorCode::kUnknown,
          "보낼 그림이 올바르지 않습니다(쪽 그림 JPEG 한 장, 조각 8개까지, 24MB까지)."));
    }
    decoded.push_back(*std::move(bytes));
  }
  return decoded;
}

std::string path_text(const std::filesystem::path& path) {
  return text::to_utf8_lossy(path.native());
}

// Steps of the Codex run once the run folder exists; the caller removes the folder.
Result<std::string, AiError> run_codex_pictures(const CliProvider& codex,
                                                const CliLauncher& located,
                                                const std::vector<std::string>& decoded,
                                                const PictureJob& job, const AiRunFolder& folder,
                                                const std::vector<std::string>& switched_off,
                                                std::stop_token stop) {
  // paths and decoded run in parallel: index 0 becomes "page-part-1.jpg", index 1
  // "page-part-2.jpg". The comparison before the launch relies on this pairing.
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    paths.push_back(folder.run / ("page-part-" + std::to_string(i + 1) + ".jpg"));
    if (auto written = write_picture_file(paths.back(), decoded[i]); !written) {
      return fail(std::move(written).error());
    }
  }
  // Called before the files are read back, so anything the hook does to them is noticed by the
  // comparison below.
  if (job.after_pictures_written) job.after_pictures_written(paths);
  auto line = build_cli_run_args(codex.setup(), located, given_or_none(job.options.model),
                                 given_or_none(job.options.effort), std::nullopt, folder);
  if (!line) return fail(std::move(line).error());
  // Splits the launcher's leading arguments from the tool's own, so that the pictures are placed
  // after the tool's first argument. With leading_args of [w] and a line of [w, exec, x], the
  // prefix is [w] and the rest [exec, x]. The min keeps the iterator in range if the line is the
  // shorter one.
  const auto own_start = line->begin() + static_cast<std::ptrdiff_t>(
                                             std::min(located.leading_args.size(), line->size()));
  const Args prefix(line->begin(), own_start);
  const Args args =
      insert_codex_image_args(with_codex_disables(Args(own_start, line->end()), switched_off), paths);
  // Checked after the disables and the pictures are in, so the check sees the tool's arguments
  // exactly as they are launched; the prefix is not part of it.
  if (auto checked = check_codex_picture_args(args, folder.run, paths); !checked) {
    return fail(cli_refusal(codex.setup(), checked.error()));
  }
  // Each file is read again without following links and compared byte for byte with what was
  // decoded. A picture altered, replaced or removed since it was written stops the run before the
  // tool starts.
  for (std::size_t i = 0; i < std::min(paths.size(), decoded.size()); ++i) {
    auto bytes = platform::read_file_no_follow(paths[i]);
    if (!bytes || *bytes != decoded[i]) {
      return fail(cli_refusal(codex.setup(), "AI 작업 폴더의 그림이 앱이 쓴 것과 다릅니다"));
    }
  }
  ProcessRequest launch;
  launch.program = located.program;
  launch.args = prefix;
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  // The process runner refuses a working folder that is not empty, so the tool starts in
  // folder.work while the pictures and the answer file are addressed under folder.run.
  launch.work_dir = folder.work;
  launch.stdin_text = job.instruction;
  launch.timeout = job.options.timeout;
  launch.env = cli_child_env(codex.setup());
  auto output = codex.services().runner.run(std::move(launch), std::move(stop));
  if (!output) return fail(std::move(output).error());
  // Has to happen before returning, since the caller's guard removes the folder that holds
  // answer.txt.
  return read_cli_answer(codex, *output, folder.run / "answer.txt");
}

Result<std::string, AiError> transcribe_with_codex(const AiRuntime& runtime, const PictureJob& job,
                                                   std::stop_token stop) {
  // Decoding comes first, so a malformed picture fails the job before any program is located or
  // folder made.
  auto decoded = decode_pictures(job.pictures);
  if (!decoded) return fail(std::move(decoded).error());
  auto provider = cli_provider_of(runtime, ProviderId::kCodexCli,
                                  "Codex로 자료를 직접 읽는 방식은 Codex CLI에서만 됩니다");
  if (!provider) return fail(std::move(provider).error());
  const CliProvider& codex = **provider;
  auto located = locate_checked(codex);
  if (!located) return fail(std::move(located).error());
  // The features found here to be switched off are passed along and become arguments of the run; a
  // failed check ends the job before a folder exists.
  auto switched_off = check_codex_features(codex, *located, "사진 읽기를");
  if (!switched_off) return fail(std::move(switched_off).error());
  auto folder = new_run_folder(codex, job.options);
  if (!folder) return fail(std::move(folder).error());
  // Lives in this function rather than in run_codex_pictures, so it covers each early return there
  // as well as the reading of the answer.
  const RunFolderGuard guard(folder->run);
  return run_codex_pictures(codex, *located, *decoded, job, *folder, *switched_off,
                            std::move(stop));
}

Result<std::string, AiError> transcribe_over_http(const AiRuntime& runtime, const PictureJob& job,
                                                  std::stop_token stop) {
  auto provider = runtime.provider_as<HttpProvider>(job.provider);
  if (provider == nullptr) return fail(provider_missing());
  // The job is const, so its options are copied; the job's request_id replaces whatever id the
  // options carried.
  RunOptions options = job.options;
  options.request_id = job.request_id;
  return transcribe_http_pictures(*provider, job.pictures, job.instruction, options,
                                  std::move(stop));
}

}  // namespace

Result<std::string, AiError> transcribe_pictures(const AiRuntime& runtime, const PictureJob& job,
                                                 std::stop_token stop) {
  switch (job.provider) {
    case ProviderId::kClipboard:
      return fail(plain_ai_error(
          AiErrorCode::kUnknown,
          std::string(kCannotRead) +
              "복사·붙이기로는 사진을 보낼 수 없어요. Claude·ChatGPT·무료 키 중 하나를 연결해 주세요."));
    case ProviderId::kClaudeCli:
      return transcribe_with_claude(runtime, job, std::move(stop));
    case ProviderId::kCodexCli:
      return transcribe_with_codex(runtime, job, std::move(stop));
    case ProviderId::kOpenaiCompat:
    case ProviderId::kGeminiApi:
      return transcribe_over_http(runtime, job, std::move(stop));
  }
  // Reached only by a value outside the named providers, since each case above returns.
  return fail(provider_missing());
}

Result<void, AiError> write_picture_file(const std::filesystem::path& path,
                                         std::string_view bytes) {
  auto written = platform::write_new_file(path, bytes);
  if (!written) {
    return fail(AiError{AiErrorCode::kProcessFailed, "AI 작업 폴더에 그림을 쓰지 못했습니다.",
                        written.error().describe(), true, std::nullopt});
  }
  return {};
}

std::vector<std::string> insert_codex_image_args(const std::vector<std::string>& args,
                                                 const std::vector<std::filesystem::path>& pictures) {
  // Without a first argument there is nothing to place the pictures behind, so an empty list comes
  // back empty and the pictures are left out. This also keeps args.begin() + 1 below valid.
  if (args.empty()) return args;
  std::vector<std::string> out{args.front()};
  // The flag is repeated for each picture: [exec, x] with a.jpg and b.jpg becomes [exec, --image,
  // a.jpg, --image, b.jpg, x].
  for (const std::filesystem::path& picture : pictures) {
    out.emplace_back("--image");
    out.push_back(path_text(picture));
  }
  out.insert(out.end(), args.begin() + 1, args.end());
  return out;
}

void push_newline(std::string& text) { text.push_back('\n'); }

}  // namespace mireudam::ai
