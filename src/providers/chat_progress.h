// ChatProgress: one update of the steps the page shows under a conversation while its AI work
// runs ("chat:progress"): a step shown while it runs and the text that stays once it passed, the
// model answering, a partial answer. Members left unset are left out of the event. Value type.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mireudam::ai {

struct ChatProgress {
  struct Step {
    std::string now;
    std::string done;
    bool operator==(const Step&) const = default;
  };
  std::string target_key;  // the conversation's job key
  std::optional<std::string> label;
  std::optional<std::string> partial;
  std::optional<std::vector<std::string>> steps;
  std::optional<Step> step;
  std::optional<std::string> model;
  std::optional<std::string> effort;

  bool operator==(const ChatProgress&) const = default;
};

}  // namespace mireudam::ai
