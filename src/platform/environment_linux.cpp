/*
 * Reads environment variables and derives the program's folders from them. The folder rules take a
 * lookup function, and the overloads without one pass process_lookup(), so both forms follow the
 * same rules. Nothing is cached: each call asks the lookup again. The temporary folder is the one
 * rule here that also touches the disk, first creating the folder and then verifying it, whoever
 * made it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/private_folder.h"

extern char** environ;

namespace mireudam::platform {
namespace {

std::optional<std::string> non_empty(const VariableLookup& variable, const char* name) {
  auto value = variable(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

const VariableLookup& process_lookup() {
  // The static keeps only the function, not any value, so a later change to the environment is
  // still seen.
  static const VariableLookup lookup = [](const char* name) { return environment_variable(name); };
  return lookup;
}

std::optional<std::string> non_empty_variable(const char* name) {
  return non_empty(process_lookup(), name);
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer from getenv.
  return std::string(value);
}

std::vector<std::pair<std::string, std::string>> environment_entries() {
  std::vector<std::pair<std::string, std::string>> out;
  // The array ends with a null pointer, and environ itself can be null once the environment has
  // been cleared.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    out.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return out;
}

std::optional<std::filesystem::path> local_app_data_folder() {
  return local_app_data_folder(process_lookup());
}

std::optional<std::filesystem::path> local_app_data_folder(const VariableLookup& variable) {
  if (auto local = non_empty(variable, "LOCALAPPDATA")) return std::filesystem::path(*local);
  // The XDG rules ignore a relative data home.
  if (auto xdg = non_empty(variable, "XDG_DATA_HOME")) {
    std::filesystem::path folder(*xdg);
    // A relative value falls through to HOME. LOCALAPPDATA above gets no such check and is used as
    // it stands.
    if (folder.is_absolute()) return folder;
  }
  if (auto home = non_empty(variable, "HOME")) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return std::nullopt;
}

std::filesystem::path program_data_folder() {
  if (auto folder = non_empty_variable("ProgramData")) return std::filesystem::path(*folder);
  return "/var/tmp";
}

Result<std::filesystem::path, OsError> system_temp_folder() {
  return system_temp_folder(process_lookup());
}

Result<std::filesystem::path, OsError> system_temp_folder(const VariableLookup& variable) {
  // With TMPDIR unset and an effective user id of 1000 the folder is /tmp/mireudam-1000.
  const std::filesystem::path base = non_empty(variable, "TMPDIR").value_or("/tmp");
  const std::filesystem::path folder = base / ("mireudam-" + std::to_string(::geteuid()));
  // EEXIST is the normal case from the second run on. It says nothing about what is there, a link
  // or another user's folder included, so the check below decides.
  if (auto made = create_private_folder(folder); !made && made.error().code != EEXIST) {
    return fail(made.error());
  }
  auto checked = verify_private_folder(folder);
  if (checked) return folder;
  switch (checked.error().problem) {
    case PrivateFolderProblem::kOpenToEveryone:
    case PrivateFolderProblem::kOpenToOthers:
      // Ours, only too open (made by an older run or by hand): close it.
      if (auto closed = restrict_to_owner(folder); !closed) return fail(closed.error());
      return folder;
    // Only this case passes on the error the check recorded; the cases below translate the problem
    // into a fixed errno, so callers handle a single error type.
    case PrivateFolderProblem::kUnreadable:
      return fail(checked.error().os);
    case PrivateFolderProblem::kMissing:
      return fail(os_error_from_errno(ENOENT));
    case PrivateFolderProblem::kForeignOwner:
      return fail(os_error_from_errno(EPERM));
    case PrivateFolderProblem::kLink:
    case PrivateFolderProblem::kNotAFolder:
      return fail(os_error_from_errno(ENOTDIR));
    case PrivateFolderProblem::kInheritsAcl:
    case PrivateFolderProblem::kParentWritable:
      return fail(os_error_from_errno(EPERM));
    case PrivateFolderProblem::kUncheckable:
    case PrivateFolderProblem::kAclUnreadable:
      return fail(os_error_from_errno(EACCES));
  }
  // Reached only by a value outside the cases above, as each of them returns.
  return fail(os_error_from_errno(EINVAL));
}

Result<std::filesystem::path, OsError> executable_path() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return fail(last_os_error());
    // readlink cuts a long path off silently and adds no terminator. A result that fills the
    // buffer may therefore be cut, so even exactly 256 bytes leads to another try with 512.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace mireudam::platform
