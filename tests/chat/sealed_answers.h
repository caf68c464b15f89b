// Answers in the markers of a chat request, for the scripted runner and the fakes: the fake tool
// and the fake server turn "@NONCE@" into the nonce of the prompt they received, so a script can
// answer a request whose nonce is made inside the send step. Pure helpers.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::testing {

inline constexpr std::string_view kFakeNonce = "@NONCE@";

// `body` between the begin and end markers of `nonce`.
inline std::string sealed(std::string_view nonce, std::string_view body) {
  std::string out = "<<<MRD:BEGIN:";
  out.append(nonce).append(">>>\n").append(body).append("\n<<<MRD:END:").append(nonce);
  return out + ">>>";
}

// The answer {"say": say} in the markers of the prompt the fake read.
inline std::string sealed_say(std::string_view say) {
  return sealed(kFakeNonce, nlohmann::json{{"say", say}}.dump());
}

// A fake tool's "out" line with Claude Code's one-shot result: `text` as the result and, when
// given, the model that answered.
inline std::string claude_out(std::string_view text,
                              const std::optional<std::string>& model = std::nullopt) {
  nlohmann::json result = {{"result", text}, {"is_error", false}};
  if (model) result["modelUsage"] = {{*model, {{"outputTokens", 5}}}};
  return "out " + result.dump() + "\n";
}

}  // namespace mireudam::testing
