/*
 * Defines how JSON objects of the providers manifest are read into the C++ structs that the CLI
 * code uses. Each describe overload returns a table that ties JSON keys to struct members and
 * marks which keys must be present. The structs nest, with npm shims inside the binary section and
 * that section inside the manifest, so a change to an inner table affects reading the whole
 * manifest. Every table is a function-local static, built on the first call and shared afterwards.
 */
#include "providers/cli_manifest.h"

namespace mireudam::ai {

// The unnamed argument carries only a type: overloads cannot differ by return type alone, so it
// selects the table. The quoted strings are the manifest's keys; renaming a member is free, but
// renaming a key requires changing the manifest.
const json::StructReader<NpmShim>& describe(std::type_identity<NpmShim>) {
  static const auto reader = json::StructReader<NpmShim>("NpmShim", 0)
                                 .required("shim", &NpmShim::shim)
                                 .required("script", &NpmShim::script);
  return reader;
}

// The order inside these lists matters, since collect_cli_candidates keeps it as the order of
// preference. Entries of "candidates" may be path patterns or the tokens "$PATH" and "$NPM".
const json::StructReader<BinarySpec>& describe(std::type_identity<BinarySpec>) {
  static const auto reader = json::StructReader<BinarySpec>("BinarySpec", 0)
                                 .required("names", &BinarySpec::names)
                                 .required("candidates", &BinarySpec::candidates)
                                 .required("npmShims", &BinarySpec::npm_shims);
  return reader;
}

const json::StructReader<VersionSpec>& describe(std::type_identity<VersionSpec>) {
  static const auto reader = json::StructReader<VersionSpec>("VersionSpec", 0)
                                 .required("args", &VersionSpec::args)
                                 .required("pattern", &VersionSpec::pattern);
  return reader;
}

// Only "args" and "format" must be present. The pointers and the pattern can each be left out, so
// code that uses them has to handle their absence.
const json::StructReader<StatusSpec>& describe(std::type_identity<StatusSpec>) {
  static const auto reader = json::StructReader<StatusSpec>("StatusSpec", 0)
                                 .required("args", &StatusSpec::args)
                                 .required("format", &StatusSpec::format)
                                 .optional("loggedInPointer", &StatusSpec::logged_in_pointer)
                                 .optional("planPointer", &StatusSpec::plan_pointer)
                                 .optional("accountPointer", &StatusSpec::account_pointer)
                                 .optional("loggedInPattern", &StatusSpec::logged_in_pattern);
  return reader;
}

const json::StructReader<OutputSpec>& describe(std::type_identity<OutputSpec>) {
  static const auto reader = json::StructReader<OutputSpec>("OutputSpec", 0)
                                 .required("kind", &OutputSpec::kind)
                                 .optional("pointer", &OutputSpec::pointer)
                                 .optional("errorPointer", &OutputSpec::error_pointer);
  return reader;
}

// The key "stdin" fills prompt_on_stdin, the one member here whose name is not just the key in
// snake case.
const json::StructReader<RunSpec>& describe(std::type_identity<RunSpec>) {
  static const auto reader = json::StructReader<RunSpec>("RunSpec", 0)
                                 .required("args", &RunSpec::args)
                                 .required("modelArgs", &RunSpec::model_args)
                                 .required("systemPromptArgs", &RunSpec::system_prompt_args)
                                 .required("trailingArgs", &RunSpec::trailing_args)
                                 .required("stdin", &RunSpec::prompt_on_stdin)
                                 .required("output", &RunSpec::output);
  return reader;
}

// The name and the help map also feed the NOT_INSTALLED message in CliProgramCache::locate. Of the
// keys that may be missing, "unverifiedArgs" is declared with a default, while "defaultModel" and
// "note" are optional.
const json::StructReader<CliManifest>& describe(std::type_identity<CliManifest>) {
  static const auto reader = json::StructReader<CliManifest>("CliManifest", 0)
                                 .required("name", &CliManifest::name)
                                 .required("mode", &CliManifest::mode)
                                 .required("binary", &CliManifest::binary)
                                 .required("version", &CliManifest::version)
                                 .required("status", &CliManifest::status)
                                 .required("run", &CliManifest::run)
                                 .required("forbiddenArgs", &CliManifest::forbidden_args)
                                 .required("env", &CliManifest::env)
                                 .required("errorPatterns", &CliManifest::error_patterns)
                                 .required("help", &CliManifest::help)
                                 .required("models", &CliManifest::models)
                                 .optional("defaultModel", &CliManifest::default_model)
                                 .defaulted("unverifiedArgs", &CliManifest::unverified_args)
                                 .optional("note", &CliManifest::note);
  return reader;
}

}  // namespace mireudam::ai
