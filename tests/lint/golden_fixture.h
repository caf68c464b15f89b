// The shared lint fixture (tests/fixtures/lint/golden.json), which the page's tests read too.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace mireudam::lint::testing {

inline std::string read_fixture_text(const std::string& relative) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parsed with key order kept, so expected issues can be compared with their written form.
inline const nlohmann::ordered_json& golden() {
  static const nlohmann::ordered_json doc =
      nlohmann::ordered_json::parse(read_fixture_text("lint/golden.json"));
  return doc;
}

}  // namespace mireudam::lint::testing
