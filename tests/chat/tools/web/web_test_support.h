// Shared pieces of the web tool tests: the agent fixture with one more student whose name is a
// single character, and the percent-encoded form of a text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "support/agent_fixture.h"
#include "support/store_fixture.h"

namespace mireudam::chat::tools::test {

class WebFixture : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    auto locked = store_->write();
    storage::test::put_roster(locked.state(), 2, 5, {{"S9", "솔", 1}});
  }
};

// Every byte of `text` as "%XX", in upper- or lower-case hexadecimal.
inline std::string percent_encoded(std::string_view text, bool upper = true) {
  std::string out;
  for (const char c : text) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, upper ? "%%%02X" : "%%%02x",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += buffer;
  }
  return out;
}

}  // namespace mireudam::chat::tools::test
