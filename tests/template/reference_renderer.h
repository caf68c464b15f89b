// Renders template sources with Jinja itself (Debian's python3-jinja2 under /usr/bin/python3,
// strict undefined values, no escaping), so tests can compare our renderer byte for byte. One
// process for the whole batch. Test helper; one thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mireudam::ai::testing {

struct ReferenceCase {
  std::string source;
  nlohmann::ordered_json context;
};

struct ReferenceResult {
  bool ok = false;
  std::string text;  // the output, or the exception's name and message
};

// One result per case, in order. Fails the calling test (and returns an empty list) when the
// reference renderer cannot run.
std::vector<ReferenceResult> render_with_jinja(const std::vector<ReferenceCase>& cases);

}  // namespace mireudam::ai::testing
