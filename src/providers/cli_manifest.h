// The section of providers.json for one command-line provider (Claude Code, Codex): where its
// program may be installed, the version and sign-in probes, the one-shot command line and where
// its answer comes from, the flags it refuses, the environment it adds, its error patterns, help
// texts and models. Read under the manifest's rules; immutable after loading, so any thread reads
// a section without a lock.
//
// Paths in `binary` use "%NAME%" for environment variables, "*" for a wildcard component and the
// whole entries "$PATH" and "$NPM" for the PATH and npm searches.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_read.h"
#include "providers/internal/provider_status.h"
#include "providers/manifest_entries.h"

namespace mireudam::ai {

// One npm launcher and the entry point run in its place (the launcher itself is never run).
struct NpmShim {
  std::string shim;    // a path when it holds "\", "/" or ":", else a name searched in PATH
  std::string script;  // absolute, or relative to the launcher's folder

  bool operator==(const NpmShim&) const = default;
};

struct BinarySpec {
  std::vector<std::string> names;       // file names searched in the PATH folders
  std::vector<std::string> candidates;  // paths in order, with the markers "$PATH" and "$NPM"
  std::vector<NpmShim> npm_shims;       // tried at the place of "$NPM"

  bool operator==(const BinarySpec&) const = default;
};

// The version probe: capture group 1 of `pattern` in the probe's output.
struct VersionSpec {
  std::vector<std::string> args;
  std::string pattern;

  bool operator==(const VersionSpec&) const = default;
};

enum class StatusFormat { kJson, kExitCode };

// The sign-in probe. The pointers serve the "json" format, the pattern the "exit-code" one.
struct StatusSpec {
  std::vector<std::string> args;
  StatusFormat format = StatusFormat::kJson;
  std::optional<std::string> logged_in_pointer;
  std::optional<std::string> plan_pointer;
  std::optional<std::string> account_pointer;
  std::optional<std::string> logged_in_pattern;

  bool operator==(const StatusSpec&) const = default;
};

enum class OutputKind { kStdoutJson, kStdoutText, kFile };

// Where the answer of a one-shot run is read; the pointers matter for "stdout-json" only.
struct OutputSpec {
  OutputKind kind = OutputKind::kStdoutJson;
  std::optional<std::string> pointer;
  std::optional<std::string> error_pointer;

  bool operator==(const OutputSpec&) const = default;
};

// The one-shot command line: templates with the placeholders {model}, {system}, {systemFile},
// {sandbox} and {outFile}.
struct RunSpec {
  std::vector<std::string> args;
  std::vector<std::string> model_args;
  std::vector<std::string> system_prompt_args;  // empty: the system text goes before the prompt
  std::vector<std::string> trailing_args;
  bool prompt_on_stdin = true;  // the key "stdin"; false: the prompt is the last argument
  OutputSpec output;

  bool operator==(const RunSpec&) const = default;
};

struct CliManifest {
  std::string name;
  ProviderMode mode = ProviderMode::kSync;  // read and checked; the tools always run one-shot
  BinarySpec binary;
  VersionSpec version;
  StatusSpec status;
  RunSpec run;
  std::vector<std::string> forbidden_args;
  std::map<std::string, std::string> env;  // kept as written; the runner filters the names
  std::vector<ErrorPattern> error_patterns;
  HelpMap help;
  std::vector<ModelInfo> models;
  std::optional<std::string> default_model;  // kept untrimmed; blank means no model when run
  std::vector<std::string> unverified_args;  // may be left out, never null
  std::optional<std::string> note;

  bool operator==(const CliManifest&) const = default;
};

const json::StructReader<NpmShim>& describe(std::type_identity<NpmShim>);
const json::StructReader<BinarySpec>& describe(std::type_identity<BinarySpec>);
const json::StructReader<VersionSpec>& describe(std::type_identity<VersionSpec>);
const json::StructReader<StatusSpec>& describe(std::type_identity<StatusSpec>);
const json::StructReader<OutputSpec>& describe(std::type_identity<OutputSpec>);
const json::StructReader<RunSpec>& describe(std::type_identity<RunSpec>);
const json::StructReader<CliManifest>& describe(std::type_identity<CliManifest>);

}  // namespace mireudam::ai

namespace mireudam::json {
template <>
struct EnumNames<ai::StatusFormat> {
  static constexpr std::array<std::pair<ai::StatusFormat, std::string_view>, 2> kNames{{
      {ai::StatusFormat::kJson, "json"},
      {ai::StatusFormat::kExitCode, "exit-code"},
  }};
};
template <>
struct EnumNames<ai::OutputKind> {
  static constexpr std::array<std::pair<ai::OutputKind, std::string_view>, 3> kNames{{
      {ai::OutputKind::kStdoutJson, "stdout-json"},
      {ai::OutputKind::kStdoutText, "stdout-text"},
      {ai::OutputKind::kFile, "file"},
  }};
};
}  // namespace mireudam::json
