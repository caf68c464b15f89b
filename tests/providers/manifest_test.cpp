/*
 * Checks how the providers manifest, a JSON document built into the program, is parsed and what it
 * holds. Expected command lines, patterns, texts, addresses and binary paths are compared against
 * one shared parse of the built-in document. The reader's strictness is tested mostly by changing
 * that document in one place, as a JSON value or as text, parsing it again and comparing the start
 * of the refusal. A last group looks entries up by status, site and provider, where the match has
 * to be exact.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <string>
#include <vector>

#include "providers/internal/manifest.h"

namespace mireudam::ai {
namespace {

// An unreadable document becomes an empty text, which the parser refuses, so the trouble shows as
// a failed expectation and not as a crash here.
std::string builtin_text() {
  auto bytes = embedded_providers_json();
  return bytes ? std::string(*bytes) : std::string();
}

// Parsed once on first use and shared by the tests. EXPECT is used since ASSERT can only return
// from a void function; after a failed parse the tests go on with an empty manifest.
const ProvidersManifest& builtin() {
  static const ProvidersManifest manifest = [] {
    auto read = parse_providers_manifest(builtin_text());
    EXPECT_TRUE(read) << (read ? "" : read.error().text());
    return read ? *read : ProvidersManifest{};
  }();
  return manifest;
}

// The built-in document as a value to change one thing in.
nlohmann::ordered_json builtin_value() { return nlohmann::ordered_json::parse(builtin_text()); }

// Changes the first occurrence only. A missing search text fails the test, as otherwise an
// unchanged document would be parsed and the case would prove nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(BuiltinManifest, CommandLinesAndRefusedFlagsAsGiven) {
  const CliManifest& claude = builtin().providers.claude_cli;
  const CliManifest& codex = builtin().providers.codex_cli;
  EXPECT_EQ(builtin().schema_version, 1u);
  EXPECT_EQ(claude.run.args,
            (std::vector<std::string>{"-p", "--output-format", "json", "--restricted", "--tools",
                                      "", "--strict-mcp-config", "--no-session-persistence",
                                      "--permission-prompts", "none"}));
  ASSERT_EQ(codex.run.args.size(), 57u);
  std::vector<std::string> features;
  // Collects the word after each --disable. The bound i + 1 < size keeps the read of the following
  // word inside the list. Twenty such pairs take up 40 of the 57 arguments.
  for (std::size_t i = 0; i + 1 < codex.run.args.size(); ++i) {
    if (codex.run.args[i] == "--disable") features.push_back(codex.run.args[i + 1]);
  }
  // Has to stop the test on a mismatch, because the next lines take the first five entries and
  // back().
  ASSERT_EQ(features.size(), 20u);
  EXPECT_EQ((std::vector<std::string>(features.begin(), features.begin() + 5)),
            (std::vector<std::string>{"shell_tool", "unified_exec", "computer_use", "browser_use",
                                      "unified_exec_tty"}));
  EXPECT_EQ(features.back(), "goals");
  // Web search is off by its setting: the two deprecated switches would begin each run with
  // deprecation errors.
  EXPECT_EQ((std::vector<std::string>(codex.run.args.begin() + 7, codex.run.args.begin() + 11)),
            (std::vector<std::string>{"-c", "project_doc_max_bytes=0", "-c",
                                      R"(web_search="disabled")"}));
  // The names in braces are still placeholders at this point; parsing leaves them as text.
  EXPECT_EQ((std::vector<std::string>(codex.run.args.end() - 6, codex.run.args.end())),
            (std::vector<std::string>{"--color", "never", "-C", "{sandbox}", "-o", "{outFile}"}));
  EXPECT_EQ(claude.forbidden_args.size(), 10u);
  EXPECT_EQ(codex.forbidden_args.size(), 13u);
  EXPECT_EQ(codex.forbidden_args[8], "-c");
  EXPECT_EQ(claude.run.system_prompt_args,
            (std::vector<std::string>{"--system-prompt-file", "{systemFile}"}));
  EXPECT_TRUE(codex.run.system_prompt_args.empty());
  EXPECT_EQ(codex.run.trailing_args, std::vector<std::string>{"-"});
  EXPECT_EQ(claude.run.output,
            (OutputSpec{OutputKind::kStdoutJson, "/result", "/is_error"}));
  // A file output carries no JSON pointers; the two above say where in Claude's JSON the result
  // and the error flag are.
  EXPECT_EQ(codex.run.output, (OutputSpec{OutputKind::kFile, std::nullopt, std::nullopt}));
  EXPECT_EQ(claude.status.format, StatusFormat::kJson);
  // The m flag lets ^ match at each line, so a line "  Logged in" counts wherever it stands, while
  // "Not logged in" does not, as only blanks may come before the words.
  EXPECT_EQ(codex.status.logged_in_pattern, "(?mi)^\\s*logged in");
  // Three dotted numbers are captured, so "1.2.3 (abc)" gives 1.2.3. The Codex pattern takes the
  // whole word after codex-cli, which also lets a suffix like 1.2.3-beta through.
  EXPECT_EQ(claude.version.pattern, "(\\d+\\.\\d+\\.\\d+)");
  EXPECT_EQ(codex.version.pattern, "codex-cli\\s+(\\S+)");
  // The word boundaries keep 429 from matching inside a longer number such as 14290.
  EXPECT_EQ(claude.error_patterns[1].pattern, "(?i)rate limit|usage limit|limit reached|\\b429\\b");
  EXPECT_EQ(claude.env, (std::map<std::string, std::string>{{"NO_COLOR", "1"}}));
  // Every built-in pattern arrives with single backslashes and compiles.
  std::vector<std::string> patterns = {claude.version.pattern, codex.version.pattern,
                                       *codex.status.logged_in_pattern};
  for (const CliManifest* cli : {&claude, &codex}) {
    for (const ErrorPattern& p : cli->error_patterns) patterns.push_back(p.pattern);
  }
  // Quiet only keeps RE2 from logging; a pattern that does not compile is reported with its text
  // by the expectation.
  for (const std::string& pattern : patterns) {
    EXPECT_TRUE(RE2(pattern, RE2::Quiet).ok()) << pattern;
  }
  EXPECT_EQ(claude.models.size(), 5u);
  EXPECT_TRUE(codex.models.empty());
}

TEST(BuiltinManifest, TextsCodesAndAddresses) {
  const ProviderManifests& p = builtin().providers;
  EXPECT_EQ(p.claude_cli.name, "Claude Code (본인 구독 로그인)");
  EXPECT_EQ(p.codex_cli.name, "Codex CLI (ChatGPT 로그인)");
  EXPECT_EQ(p.openai_compat.name, "OpenAI 호환 API (OpenRouter 무료 키)");
  EXPECT_EQ(p.gemini_api.data_warning,
            "무료 등급 요청은 Google 제품 개선에 쓰일 수 있습니다. 이 프로그램은 비식별화된 글만 "
            "보냅니다.");
  // Null means that the section has no text for the code, so the pointer is checked before steps
  // is read. Codex is expected to give null for a missing API key.
  const HelpEntry* no_key = find_help_entry(p.openai_compat.help, AiErrorCode::kNoApiKey);
  ASSERT_NE(no_key, nullptr);
  EXPECT_EQ(no_key->steps.size(), 3u);
  EXPECT_EQ(no_key->steps[2], "모델 목록에서 '무료' 표시가 있는 모델을 고릅니다.");
  EXPECT_EQ(find_help_entry(p.claude_cli.help, AiErrorCode::kNotInstalled)->message,
            "이 PC에 Claude가 아직 준비되어 있지 않아요.");
  EXPECT_EQ(find_help_entry(p.codex_cli.help, AiErrorCode::kNoApiKey), nullptr);

  struct Status {
    const HttpManifest* section;
    unsigned status;
    std::optional<AiErrorCode> code;
  };
  // Each section has its own table: 408 is a timeout for the OpenAI-compatible one and has no
  // entry for Gemini. A status without an entry, such as 500, gives nullopt.
  for (const Status& s : std::vector<Status>{
           {&p.openai_compat, 401, AiErrorCode::kInvalidApiKey},
           {&p.gemini_api, 403, AiErrorCode::kInvalidApiKey},
           {&p.openai_compat, 408, AiErrorCode::kTimeout},
           {&p.gemini_api, 408, std::nullopt},
           {&p.gemini_api, 429, AiErrorCode::kRateLimited},
           {&p.openai_compat, 500, std::nullopt},
       }) {
    EXPECT_EQ(status_code_error(*s.section, s.status), s.code) << s.status;
  }
  EXPECT_EQ(p.gemini_api.default_model, "gemini-flash-latest");
  EXPECT_FALSE(p.openai_compat.default_model);
  EXPECT_FALSE(p.claude_cli.default_model);
  EXPECT_FALSE(p.codex_cli.default_model);
  EXPECT_EQ(p.openai_compat.auth, (AuthSpec{"Authorization", "Bearer "}));
  EXPECT_EQ(p.gemini_api.generate_path, "/models/{model}:generateContent");

  std::vector<std::string> site_ids;
  for (const ClipboardSite& site : p.clipboard.sites) site_ids.push_back(site.id);
  EXPECT_EQ(site_ids, (std::vector<std::string>{"chatgpt", "claude", "gemini", "wrtn"}));
  EXPECT_EQ(p.clipboard.sites[3].label, "뤼튼");

  // Every address is https, with the path its kind names.
  struct Address {
    std::string url;
    std::string path;
  };
  std::vector<Address> addresses = {
      {p.clipboard.sites[0].url, "/"},
      {p.clipboard.sites[1].url, "/new"},
      {p.clipboard.sites[2].url, "/app"},
      {p.clipboard.sites[3].url, "/"},
      {p.openai_compat.default_base_url, "/api/v1"},
      {p.openai_compat.presets.at(0).base_url, "/api/v1"},
      {p.openai_compat.presets.at(0).key_url, "/keys"},
      {*no_key->url, "/keys"},
      {p.gemini_api.default_base_url, "/v1beta"},
      {p.gemini_api.presets.at(0).base_url, "/v1beta"},
      {p.gemini_api.presets.at(0).key_url, "/apikey"},
  };
  for (const Address& a : addresses) {
    SCOPED_TRACE(a.url);
    ASSERT_EQ(a.url.rfind("https://", 0), 0u);
    auto path_at = a.url.find('/', 8);
    // An address without a path yields an empty text, which does not match even an expected /. The
    // whole rest is compared, so an added trailing slash fails too.
    EXPECT_EQ(a.url.substr(path_at == std::string::npos ? a.url.size() : path_at),
              a.path == "/" ? "/" : a.path);
  }
}

TEST(BuiltinManifest, BinarySectionsUseLinuxPaths) {
  const BinarySpec& claude = builtin().providers.claude_cli.binary;
  const BinarySpec& codex = builtin().providers.codex_cli.binary;
  EXPECT_EQ(claude.names, std::vector<std::string>{"claude"});
  EXPECT_EQ(codex.names, std::vector<std::string>{"codex"});
  for (const BinarySpec* binary : {&claude, &codex}) {
    // Counts $PATH and $NPM over candidates and shims together; two in all are expected per tool.
    int markers = 0;
    std::vector<std::string> texts = binary->candidates;
    for (const NpmShim& shim : binary->npm_shims) {
      texts.push_back(shim.shim);
      texts.push_back(shim.script);
    }
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(text.find('\\'), std::string::npos);
      EXPECT_EQ(text.find(".cmd"), std::string::npos);
      if (text == "$PATH" || text == "$NPM") {
        ++markers;
        continue;
      }
      EXPECT_EQ(text.find('$'), std::string::npos);  // markers only as whole entries
      // Four shapes are allowed: absolute, beginning with a %NAME% variable, relative to a parent
      // directory, or a bare file name without any slash.
      EXPECT_TRUE(text.starts_with("/") || text.starts_with("%") || text.starts_with("../") ||
                  text.find('/') == std::string::npos);
    }
    EXPECT_EQ(markers, 2);
  }
  // Positions are checked as well as texts: the copy in the home directory stands before $PATH,
  // and $NPM comes after the package path at index 6.
  EXPECT_EQ(claude.candidates.front(), "%HOME%/.local/bin/claude");
  EXPECT_EQ(claude.candidates[1], "$PATH");
  EXPECT_EQ(claude.candidates[10], "$NPM");
  // The npm package's own program is a placeholder until its install script has copied the
  // binary of the platform package over it; the platform package is the one to run then.
  EXPECT_EQ(claude.candidates[6],
            "%HOME%/.local/lib/node_modules/@anthropic-ai/claude-code/node_modules/"
            "@anthropic-ai/claude-code-linux-*/claude");
  EXPECT_TRUE(claude.npm_shims.empty()) << "the package has no cli.js any more";
  EXPECT_EQ(codex.candidates[3],
            "%HOME%/.local/lib/node_modules/@openai/codex/node_modules/@openai/codex-linux-*/"
            "vendor/*-unknown-linux-*/bin/codex");
  EXPECT_EQ(codex.candidates[2], "$PATH");
  EXPECT_EQ(codex.candidates.back(), "$NPM");
  EXPECT_EQ(codex.npm_shims.at(0),
            (NpmShim{"codex", "../lib/node_modules/@openai/codex/bin/codex.js"}));
}

// Override documents and what the reader makes of them: "" means accepted, else the start of the
// refusal (every refusal ends with the position).
TEST(ProvidersManifestReader, OverrideDocumentsTable) {
  using Edit = std::function<void(nlohmann::ordered_json&)>;
  struct Case {
    std::string name;
    Edit edit;
    std::string refusal;
  };
  // Returns a reference so that an edit lands in the document itself and not in a copy.
  auto providers = [](nlohmann::ordered_json& d) -> nlohmann::ordered_json& {
    return d["providers"];
  };
  // The code names as the document spells them. An unknown code must be answered with the whole
  // list, so a code added to the reader has to be added here too.
  const std::string codes =
      "expected one of `SCOPE_DENIED`, `DEID_FAILED`, `REQUEST_EXPIRED`, `NOT_INSTALLED`, "
      "`NOT_LOGGED_IN`, `NO_API_KEY`, `INVALID_API_KEY`, `RATE_LIMITED`, `NETWORK`, `TIMEOUT`, "
      "`CANCELLED`, `PROCESS_FAILED`, `CLIPBOARD_EMPTY`, `CLIPBOARD_IS_PROMPT`, "
      "`MARKER_NOT_FOUND`, `NONCE_MISMATCH`, `PARSE_FAILED`, `INSUFFICIENT_EVIDENCE`, `UNKNOWN`";
  // The cases also fix how nulls are treated: defaultModel, dataWarning, images and note may be
  // null, efforts and unverifiedArgs may not. Unknown keys are ignored, but a key in another case
  // is unknown too, and its proper name is then missing. 4294967296 is 2^32, one more than a u32
  // holds.
  const std::vector<Case> cases = {
      {"built-in as it is", [](auto&) {}, ""},
      {"section missing", [&](auto& d) { providers(d).erase("gemini-api"); },
       "missing field `gemini-api`"},
      {"mode in capitals", [&](auto& d) { providers(d)["codex-cli"]["mode"] = "Sync"; },
       "unknown variant `Sync`, expected `roundtrip` or `sync`"},
      {"cli mode roundtrip", [&](auto& d) { providers(d)["codex-cli"]["mode"] = "roundtrip"; },
       ""},
      {"schemaVersion float", [](auto& d) { d["schemaVersion"] = 1.0; }, "invalid type"},
      {"schemaVersion negative", [](auto& d) { d["schemaVersion"] = -1; }, "invalid value"},
      {"schemaVersion text", [](auto& d) { d["schemaVersion"] = "1"; }, "invalid type"},
      {"schemaVersion above u32", [](auto& d) { d["schemaVersion"] = 4294967296ull; },
       "invalid value"},
      {"schemaVersion 2", [](auto& d) { d["schemaVersion"] = 2; }, ""},
      {"schemaVersion absent", [](auto& d) { d.erase("schemaVersion"); },
       "missing field `schemaVersion`"},
      {"efforts null",
       [&](auto& d) { providers(d)["claude-cli"]["models"][0]["efforts"] = nullptr; },
       "invalid type"},
      {"efforts given",
       [&](auto& d) {
         providers(d)["claude-cli"]["models"][0]["efforts"] = {"low", "high"};
       },
       ""},
      {"unverifiedArgs null",
       [&](auto& d) { providers(d)["claude-cli"]["unverifiedArgs"] = nullptr; }, "invalid type"},
      {"nulls for optional keys",
       [&](auto& d) {
         providers(d)["gemini-api"]["defaultModel"] = nullptr;
         providers(d)["gemini-api"]["dataWarning"] = nullptr;
         providers(d)["claude-cli"]["models"][0]["images"] = nullptr;
         providers(d)["claude-cli"]["note"] = nullptr;
       },
       ""},
      {"extra section and keys",
       [&](auto& d) {
         providers(d)["other-ai"] = {{"anything", 1}};
         providers(d)["clipboard"]["sites"][0]["extra"] = {1, 2};
         d["comment"] = "x";
       },
       ""},
      {"key spelt with a capital",
       [&](auto& d) {
         auto& s = providers(d)["openai-compat"];
         s["DefaultBaseUrl"] = s["defaultBaseUrl"];
         s.erase("defaultBaseUrl");
       },
       "missing field `defaultBaseUrl`"},
      {"map left out", [&](auto& d) { providers(d)["gemini-api"].erase("statusCodes"); },
       "missing field `statusCodes`"},
      {"zeroPricing as text",
       [&](auto& d) { providers(d)["openai-compat"]["freeRule"]["zeroPricing"] = "true"; },
       "invalid type: string \"true\", expected a boolean"},
      {"idPattern absent",
       [&](auto& d) { providers(d)["openai-compat"]["freeRule"].erase("idPattern"); }, ""},
      {"help entry without steps",
       [&](auto& d) { providers(d)["gemini-api"]["help"]["NO_API_KEY"].erase("steps"); },
       "missing field `steps`"},
      {"help code in lower case",
       [&](auto& d) {
         // steps is an empty but present array, so the only thing wrong with the entry is the
         // spelling of its code.
         providers(d)["gemini-api"]["help"]["rate_limited"] = {{"message", "m"},
                                                               {"steps", nlohmann::json::array()}};
       },
       "unknown variant `rate_limited`, " + codes},
      {"status code in lower case",
       [&](auto& d) { providers(d)["openai-compat"]["statusCodes"]["500"] = "network"; },
       "unknown variant `network`, " + codes},
      {"error pattern code in lower case",
       [&](auto& d) { providers(d)["codex-cli"]["errorPatterns"][0]["code"] = "not_logged_in"; },
       "unknown variant `not_logged_in`, " + codes},
      {"output kind in capitals",
       [&](auto& d) { providers(d)["codex-cli"]["run"]["output"]["kind"] = "FILE"; },
       "unknown variant `FILE`, expected one of `stdout-json`, `stdout-text`, `file`"},
      {"status format in capitals",
       [&](auto& d) { providers(d)["claude-cli"]["status"]["format"] = "JSON"; },
       "unknown variant `JSON`, expected `json` or `exit-code`"},
      {"env value a number", [&](auto& d) { providers(d)["claude-cli"]["env"]["CI"] = 1; },
       "invalid type"},
      {"stdin as text", [&](auto& d) { providers(d)["claude-cli"]["run"]["stdin"] = "true"; },
       "invalid type"},
      {"run without trailingArgs",
       [&](auto& d) { providers(d)["claude-cli"]["run"].erase("trailingArgs"); },
       "missing field `trailingArgs`"},
      {"version without pattern",
       [&](auto& d) { providers(d)["codex-cli"]["version"].erase("pattern"); },
       "missing field `pattern`"},
      {"exit-code status without pattern",
       [&](auto& d) { providers(d)["codex-cli"]["status"].erase("loggedInPattern"); }, ""},
      {"file output without pointers",
       [&](auto& d) {
         auto& out = providers(d)["claude-cli"]["run"]["output"];
         out = {{"kind", "file"}};
       },
       ""},
      {"required text null", [&](auto& d) { providers(d)["clipboard"]["name"] = nullptr; },
       "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case, so that edits do not add up.
    nlohmann::ordered_json doc = builtin_value();
    c.edit(doc);
    auto read = parse_providers_manifest(doc.dump(2));
    if (c.refusal.empty()) {
      EXPECT_TRUE(read) << (read ? "" : read.error().text());
      continue;
    }
    ASSERT_FALSE(read);
    const std::string text = read.error().text();
    // Found at position 0 means that the text starts with the expected refusal; what follows is
    // left open except for the position.
    EXPECT_EQ(text.rfind(c.refusal, 0), 0u) << text;
    EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    EXPECT_NE(text.find(" column "), std::string::npos) << text;
  }
}

TEST(ProvidersManifestReader, RefusalsInTextPositionsAndBytes) {
  const std::string text = builtin_text();
  // A record key given twice refuses; a map key given twice keeps the later value.
  auto duplicate = parse_providers_manifest(
      replaced(text, "\"label\": \"ChatGPT\",", "\"label\": \"ChatGPT\", \"label\": \"x\","));
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().text().rfind("duplicate field `label` at line ", 0), 0u);
  // X-Title comes twice with A-First between. The map holds the later value, and the earlier one
  // leaves no trace.
  auto headers = parse_providers_manifest(
      replaced(text, "\"X-Title\": \"Mireudam\"",
               "\"X-Title\": \"first\", \"A-First\": \"a\", \"X-Title\": \"second\""));
  ASSERT_TRUE(headers) << headers.error().text();
  EXPECT_EQ(headers->providers.openai_compat.extra_headers,
            (std::map<std::string, std::string>{{"A-First", "a"}, {"X-Title", "second"}}));

  // A missing section is reported where the providers object closes.
  auto missing = parse_providers_manifest(
      R"({"schemaVersion": 1,
"providers": {
}})");
  ASSERT_FALSE(missing);
  // All sections are missing, and clipboard is the one named. The position is that of the brace at
  // the start of the third line, which closes providers.
  EXPECT_EQ(missing.error().text(), "missing field `clipboard` at line 3 column 1");

  // Nothing throws, whatever the bytes.
  for (std::string bytes : {std::string("\xFF\xFE{}"), std::string("{\"schemaVersion\":\"\xC3\""),
                            text.substr(0, text.size() / 2), std::string()}) {
    // Tried here: bytes that cannot occur in UTF-8, a string cut inside a two-byte character, half
    // of the document and nothing at all.
    EXPECT_FALSE(parse_providers_manifest(bytes));
  }
  auto bad_utf8 = parse_providers_manifest(
      replaced(text, "\"note\": \"Codex", "\"note\": \"\xC3\x28 Codex"));
  // After the byte C3 UTF-8 needs a continuation byte, and 28 is an ordinary parenthesis. The
  // reader may refuse the document or replace the bytes, but the broken byte must not reach the
  // note.
  EXPECT_FALSE(bad_utf8 && bad_utf8->providers.codex_cli.note->find('\xC3') != std::string::npos);
}

TEST(ProvidersManifestReader, DeepFaultRefusesTheWholeDocument) {
  nlohmann::ordered_json doc = builtin_value();
  // One wrong word five keys deep: the error must be passed up through each enclosing object.
  doc["providers"]["codex-cli"]["run"]["output"]["kind"] = "json-file";
  auto read = parse_providers_manifest(doc.dump());
  ASSERT_FALSE(read);  // no partly read document: only the refusal reaches the caller
  EXPECT_EQ(read.error().text().rfind("unknown variant `json-file`", 0), 0u);
}

TEST(ProvidersManifestLookups, MapsInKeyOrderAndExactLookups) {
  nlohmann::ordered_json doc = builtin_value();
  auto& help = doc["providers"]["gemini-api"]["help"];
  // The entries are written in reverse, and ordered_json keeps that order in the text. NO_API_KEY
  // still comes first after parsing, so the map sorts by code and not by position.
  nlohmann::ordered_json rewritten = nlohmann::ordered_json::object();
  rewritten["RATE_LIMITED"] = help["RATE_LIMITED"];
  rewritten["NO_API_KEY"] = help["NO_API_KEY"];
  help = rewritten;
  auto& codes = doc["providers"]["gemini-api"]["statusCodes"];
  // Three keys that come close to 429: a leading zero, a leading space and an extra digit. A
  // lookup that read them as loose numbers could take the first two; none may match.
  codes = {{"0429", "TIMEOUT"}, {" 429", "TIMEOUT"}, {"4290", "TIMEOUT"}};
  auto read = parse_providers_manifest(doc.dump());
  ASSERT_TRUE(read) << read.error().text();
  const HttpManifest& gemini = read->providers.gemini_api;
  ASSERT_EQ(gemini.help.size(), 2u);
  EXPECT_EQ(gemini.help.begin()->first, AiErrorCode::kNoApiKey);
  EXPECT_FALSE(status_code_error(gemini, 429));
  EXPECT_EQ(status_code_error(builtin().providers.gemini_api, 429), AiErrorCode::kRateLimited);

  const ClipboardManifest& clipboard = builtin().providers.clipboard;
  ASSERT_NE(find_clipboard_site(clipboard, "gemini"), nullptr);
  EXPECT_EQ(find_clipboard_site(clipboard, "gemini")->url, "https://gemini.google.com/app");
  // Ids are compared exactly; another case or an empty id finds nothing.
  EXPECT_EQ(find_clipboard_site(clipboard, "Gemini"), nullptr);
  EXPECT_EQ(find_clipboard_site(clipboard, ""), nullptr);

  // The returned pointer is the section inside the manifest, not a copy, so it is valid only as
  // long as the manifest is. Asking for the command-line section of an HTTP provider gives null.
  EXPECT_EQ(builtin().providers.cli(storage::ProviderId::kCodexCli),
            &builtin().providers.codex_cli);
  EXPECT_EQ(builtin().providers.cli(storage::ProviderId::kGeminiApi), nullptr);
  EXPECT_EQ(builtin().providers.http(storage::ProviderId::kGeminiApi),
            &builtin().providers.gemini_api);
}

}  // namespace
}  // namespace mireudam::ai
