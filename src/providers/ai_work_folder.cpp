/*
 * Keeps a folder private to this account in which the command-line AI tools run, and makes a new
 * subfolder for each run. ensure_ai_work_folder has the shared AiWorkFolderState check its folder;
 * when that fails, choose_ai_work_folder takes the one named in the marker file or makes a new
 * one. The path itself is then tested, since it reaches the AI: non-ASCII text or a masked name in
 * it stops the run. make_ai_run_folder adds the run folder, and clear_ai_work_folder removes what
 * earlier runs left, found by the run- prefix that both use.
 */
#include "providers/ai_work_folder.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/atomic_writer.h"
#include "base/log.h"
#include "deid/mask_terms.h"
#include "deid/request_masking.h"
#include "deid/text_fold.h"
#include "platform/environment.h"
#include "platform/path_removal.h"
#include "platform/private_folder.h"
#include "storage/config_line.h"
#include "storage/record_store_read.h"
#include "text/utf8.h"
#include "util/ulid.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::work_folder";
constexpr std::string_view kFolderPrefix = "Mireudam-ai-";
// Two hexadecimal digits for each of the 16 random bytes in new_folder_name; the two numbers must
// change together.
constexpr std::size_t kHexDigits = 32;
constexpr int kAttempts = 3;

std::string problem_sentence(const platform::PrivateFolderError& error,
                             const std::filesystem::path& folder) {
  using Problem = platform::PrivateFolderProblem;
  const std::string path = folder.string();
  switch (error.problem) {
    case Problem::kMissing:
      return fmt::format("AI 작업 폴더를 열 수 없습니다: {} ({})", path,
                         platform::os_error_from_errno(ENOENT).describe());
    case Problem::kUnreadable:
      return fmt::format("AI 작업 폴더를 열 수 없습니다: {} ({})", path, error.os.describe());
    case Problem::kLink:
      return fmt::format("AI 작업 폴더가 다른 곳으로 이어진 연결(심볼릭 링크)입니다: {}", path);
    case Problem::kNotAFolder:
      return fmt::format("AI 작업 폴더가 폴더가 아닙니다: {}", path);
    case Problem::kUncheckable:
      return fmt::format("AI 작업 폴더를 확인할 수 없습니다: {}", path);
    case Problem::kForeignOwner:
      return fmt::format("AI 작업 폴더의 주인이 이 Linux 계정이 아닙니다: {}", path);
    case Problem::kInheritsAcl:
      return fmt::format("AI 작업 폴더가 위 폴더의 권한을 물려받습니다: {}", path);
    case Problem::kOpenToEveryone:
      return fmt::format("AI 작업 폴더를 누구나 열 수 있습니다: {}", path);
    case Problem::kOpenToOthers:
      return fmt::format("AI 작업 폴더를 다른 계정도 열 수 있습니다: {}", path);
    case Problem::kAclUnreadable:
      return fmt::format("AI 작업 폴더의 권한을 읽을 수 없습니다: {}", path);
    case Problem::kParentWritable:
      return fmt::format("AI 작업 폴더가 든 폴더를 다른 계정도 바꿀 수 있습니다: {}", path);
  }
  return fmt::format("AI 작업 폴더를 확인할 수 없습니다: {}", path);
}

// Returns the open handle, so the caller can go on working in the folder that was checked, not in
// whatever the path names later.
Result<platform::FolderHandle> open_work_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return fail("AI 작업 폴더가 없습니다");
  auto opened = platform::open_private_folder(folder);
  if (!opened) return fail(problem_sentence(opened.error(), folder));
  return *std::move(opened);
}

// A name read from the marker must have exactly the shape new_folder_name gives: 12 prefix
// characters and 32 lower-case digits, 44 in all. A separator or a dot therefore cannot pass, and
// the joined path stays directly inside the base.
bool is_folder_name(std::string_view name) {
  if (name.size() != kFolderPrefix.size() + kHexDigits || !name.starts_with(kFolderPrefix)) {
    return false;
  }
  for (const char c : name.substr(kFolderPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string new_folder_name(util::RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  random.fill(bytes);
  std::string name(kFolderPrefix);
  // The zero padding keeps the length fixed: byte 10 becomes 0a, not a.
  for (const std::uint8_t byte : bytes) name += fmt::format("{:02x}", byte);
  return name;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for ASCII without the
    // cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `term` (ASCII lower case) stands in `path` as a whole word: ASCII letters and digits
// are word characters, everything else and the ends are boundaries; compared without ASCII case.
bool holds_word(std::string_view path, std::string_view term) {
  // An empty term would match at position 0 of a path that starts with a slash.
  if (term.empty() || term.size() > path.size()) return false;
  // With the term kim, /home/kim1 is passed over, because the 1 continues the word, while
  // /home/kim-1 matches at position 6: a slash stands before the word and a hyphen after it.
  for (std::size_t at = 0; at + term.size() <= path.size(); ++at) {
    if (at > 0 && is_word_char(path[at - 1])) continue;
    const std::size_t end = at + term.size();
    if (end < path.size() && is_word_char(path[end])) continue;
    bool same = true;
    for (std::size_t i = 0; i < term.size() && same; ++i)
      same = ascii_lower(path[at + i]) == term[i];
    if (same) return true;
  }
  return false;
}

std::vector<std::string> store_mask_terms(const storage::RecordStoreRead& store) {
  // The trimmed views below point into this copy, so it has to live until their text is copied
  // into terms.
  const storage::Settings settings = store.settings_snapshot();
  deid::StudentMaskTerms terms;
  for (storage::StudentNameEntry& entry : store.student_name_list()) {
    terms.other_students.push_back(deid::PersonTerm{std::move(entry.id), std::move(entry.name),
                                                    std::move(entry.former_names)});
  }
  const std::string_view teacher = text::trim_white_space(settings.profile.teacher_name);
  if (!teacher.empty()) terms.teacher_names.emplace_back(teacher);
  terms.extra_terms = settings.ai.extra_scrub_terms;
  const std::string_view school = text::trim_white_space(settings.profile.school_name);
  if (!school.empty()) terms.school_name = std::string(school);
  return deid::collect_mask_terms(terms);
}

// Whether the base part of the work folder (everything but its own name, which is ours) holds a
// masking term as a whole word. Terms are compared in their folded form (letters and digits,
// lower case), the form de-identification compares them in.
bool base_holds_term(const std::filesystem::path& folder, const std::vector<std::string>& terms) {
  // The folder's own name holds ai between two hyphens, so if it were included, a term that folds
  // to ai would match in every work folder.
  const std::string base = folder.parent_path().string();
  for (const std::string& term : terms) {
    const std::string folded = deid::fold_for_match(term).folded;
    if (folded.empty() || !is_ascii(folded)) continue;  // cannot occur in an ASCII path
    if (holds_word(base, folded)) return true;
  }
  return false;
}

std::string deid_sentence(const std::filesystem::path& base) {
  return fmt::format(
      "AI 작업 폴더의 경로에 한글이나 이름이 들어 있어 AI를 실행하지 않았어요. 이 경로는 AI에게도 "
      "전해지기 때문이에요. {}에 폴더를 만들 수 있는지 PC 관리자에게 물어봐 주세요.",
      base.string());
}

std::string private_sentence(const std::filesystem::path& base) {
  return fmt::format(
      "AI 작업 폴더({} 아래)를 이 Linux 계정만 쓰는 폴더로 만들지 못해 AI를 실행하지 않았어요. "
      "앱을 "
      "다시 실행해 보고, 그래도 같으면 PC 관리자에게 {}에 폴더를 만들 수 있는지 물어봐 주세요.",
      base.string(), base.string());
}

// The base folder named in the sentences: the configured one, else the folder's parent, else
// the platform's default.
std::filesystem::path sentence_base(const std::filesystem::path& folder,
                                    const std::optional<storage::AiWorkFolderConfig>& config) {
  if (config) return config->base;
  if (!folder.empty() && folder.has_parent_path()) return folder.parent_path();
  return platform::program_data_folder();
}

Result<std::filesystem::path, AiError> checked_tool_path(const std::filesystem::path& folder,
                                                         const storage::RecordStoreRead& store,
                                                         const std::filesystem::path& base) {
  const std::string& text = folder.native();
  // The order matters for cost: the student names are read only for a path that is already plain
  // ASCII.
  if (!text::is_valid_utf8(text) || !is_ascii(text) ||
      base_holds_term(folder, store_mask_terms(store))) {
    return fail(plain_ai_error(AiErrorCode::kDeidFailed, deid_sentence(base)));
  }
  return folder;
}

// Makes `folder` and the folders above it that are missing, each private to this account (a
// ProgramData folder that a new machine does not have yet). Answers whether `folder` was made.
Result<bool, platform::OsError> make_missing_folders(const std::filesystem::path& folder) {
  // Tries the folder itself first and climbs only when its parent is missing. For /a/b/c with only
  // /a present, c fails with ENOENT, the call for b makes b, and the second try makes c.
  auto made = platform::create_private_folder(folder);
  if (made) return true;
  if (made.error().code == EEXIST) return false;
  const std::filesystem::path parent = folder.parent_path();
  // The parent of the root is the root itself, and a one-part relative path has an empty parent;
  // both end the climb.
  if (made.error().code != ENOENT || parent.empty() || parent == folder) return fail(made.error());
  if (auto above = make_missing_folders(parent); !above) return fail(std::move(above).error());
  made = platform::create_private_folder(folder);
  if (made) return true;
  if (made.error().code == EEXIST) return false;
  return fail(made.error());
}

}  // namespace

Result<void> verify_ai_work_folder(const std::filesystem::path& folder) {
  auto opened = open_work_folder(folder);
  if (!opened) return fail(std::move(opened).error());
  return {};
}

Result<std::filesystem::path> choose_ai_work_folder(const storage::AiWorkFolderConfig& config,
                                                    util::RandomSource& random) {
  // The outer test is for a failed read, the inner one for a marker without a line. Either case,
  // or a name of the wrong shape, leads to a new folder below.
  if (auto line = storage::read_config_line(config.marker);
      line && *line && is_folder_name(**line)) {
    const std::filesystem::path named = config.base / **line;
    auto verified = verify_ai_work_folder(named);
    if (verified) return named;
    log::warn(kTarget, "AI 작업 폴더를 쓰지 않고 새로 만듦", {{"why", verified.error()}});
  }
  auto base_made = make_missing_folders(config.base);
  if (!base_made) {
    return fail(fmt::format("AI 작업 폴더를 만들지 못했습니다: {}", base_made.error().describe()));
  }
  if (*base_made) {
    // A base made here is checked as the work folder is: ours, closed, not a link.
    if (auto checked = platform::verify_private_folder(config.base); !checked) {
      return fail(problem_sentence(checked.error(), config.base));
    }
  }
  std::string reason;
  // Each try draws a new name, so a name that is taken does not block the next one. reason keeps
  // the last failure, which is returned when all three fail.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = new_folder_name(random);
    const std::filesystem::path folder = config.base / name;
    if (auto made = platform::create_private_folder(folder); !made) {
      reason = fmt::format("AI 작업 폴더를 만들지 못했습니다: {}", made.error().describe());
      continue;
    }
    if (auto verified = verify_ai_work_folder(folder); !verified) {
      reason = std::move(verified).error();
      continue;
    }
    // Only the memory of the name is lost when this fails, so the folder is still returned; a
    // later choice just cannot find it through the marker.
    if (auto written = base::atomic_write(config.marker, name + "\r\n"); !written) {
      log::warn(kTarget, fmt::format("AI 작업 폴더 이름을 저장하지 못했습니다: {}",
                                     written.error().describe()));
    }
    return folder;
  }
  return fail(std::move(reason));
}

Result<void> clear_ai_work_folder(const std::filesystem::path& folder) {
  // No folder, or none made yet (the first start): nothing is left over, so nothing to clear.
  if (folder.empty()) return {};
  auto opened = platform::open_private_folder(folder);
  if (!opened && opened.error().problem == platform::PrivateFolderProblem::kMissing) return {};
  if (!opened) return fail(problem_sentence(opened.error(), folder));
  auto names = platform::entry_names(*opened);
  if (!names) {
    return fail(fmt::format("AI 작업 폴더를 읽을 수 없습니다: {}", names.error().describe()));
  }
  int failures = 0;
  for (const std::string& name : *names) {
    // Other entries stay untouched. The prefix must match the one make_ai_run_folder gives, or old
    // runs would no longer be cleared.
    if (!std::string_view(name).starts_with("run-")) continue;
    if (!platform::remove_entry_in(*opened, name)) ++failures;
  }
  if (failures > 0) {
    return fail(fmt::format("AI 작업 폴더 안의 항목 {}개를 지우지 못했습니다.", failures));
  }
  return {};
}

AiWorkFolderState::AiWorkFolderState(std::optional<storage::AiWorkFolderConfig> config,
                                     std::filesystem::path current, util::RandomSource& random)
    : config_(std::move(config)), random_(random), current_(std::move(current)) {}

std::filesystem::path AiWorkFolderState::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

Result<std::filesystem::path> AiWorkFolderState::repick() {
  // Held through check and choice, so two runs that start together do not each make a folder: the
  // second finds the first one's choice and verifies it.
  std::lock_guard lock(mu_);
  auto verified = verify_ai_work_folder(current_);
  if (verified) return current_;
  if (!config_) return fail(std::move(verified).error());
  log::warn(kTarget, "AI 작업 폴더를 새로 고름", {{"why", verified.error()}});
  auto chosen = choose_ai_work_folder(*config_, random_);
  if (!chosen) return fail(std::move(chosen).error());
  // Stored only after a successful choice; a failure leaves the earlier path in place for the next
  // call to check again.
  current_ = *chosen;
  return *std::move(chosen);
}

std::string ai_work_folder_private_sentence(const AiWorkFolderState& state) {
  return private_sentence(sentence_base(state.current(), state.config()));
}

Result<std::filesystem::path, AiError> ensure_ai_work_folder(AiWorkFolderState& state,
                                                             const storage::RecordStoreRead& store,
                                                             storage::ProviderId provider) {
  // Other providers get the current path as it is, without a check or a new folder.
  if (provider != storage::ProviderId::kClaudeCli && provider != storage::ProviderId::kCodexCli) {
    return state.current();
  }
  // Checked again on each call, so a folder deleted or opened to others since the last run is
  // replaced or refused.
  auto folder = state.repick();
  if (!folder) {
    return fail(AiError{AiErrorCode::kProcessFailed, ai_work_folder_private_sentence(state),
                        std::move(folder).error(), false, std::nullopt});
  }
  return checked_tool_path(*folder, store, sentence_base(*folder, state.config()));
}

Result<AiRunFolder, AiError> make_ai_run_folder(const std::filesystem::path& work_folder,
                                                const util::Clock& clock,
                                                util::RandomSource& random) {
  const std::filesystem::path base = sentence_base(work_folder, std::nullopt);
  const std::string& text = work_folder.native();
  // Only the character tests are repeated here; the masking terms need the record store, which
  // ensure_ai_work_folder has and this function is not given.
  if (!text::is_valid_utf8(text) || !is_ascii(text)) {
    return fail(plain_ai_error(AiErrorCode::kDeidFailed, deid_sentence(base)));
  }
  auto opened = open_work_folder(work_folder);
  if (!opened) {
    return fail(AiError{AiErrorCode::kProcessFailed, private_sentence(base),
                        std::move(opened).error(), false, std::nullopt});
  }
  const std::string name = "run-" + util::new_ulid(clock, random);
  auto made_failure = [](const platform::OsError& error) {
    // Retryable, unlike the two failures above: the work folder passed its check, and a new try
    // gets a new run name.
    return AiError{AiErrorCode::kProcessFailed, "AI 작업 폴더를 만들지 못했습니다.",
                   error.describe(), true, AiAction::kRetry};
  };
  // Made through the open handles, not by path, so both folders land in the folder that was just
  // checked even if its path is renamed meanwhile.
  auto run = platform::create_private_folder_in(*opened, name);
  if (!run) return fail(made_failure(run.error()));
  auto work = platform::create_private_folder_in(*run, "work");
  if (!work) return fail(made_failure(work.error()));
  return AiRunFolder{work_folder / name, work_folder / name / "work"};
}

}  // namespace mireudam::ai
