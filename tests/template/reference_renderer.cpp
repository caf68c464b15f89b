/*
 * Hands a batch of cases to a Python script as one JSON file, waits for it to end and reads the
 * results from a second one. Both files lie in a temporary folder that lasts as long as the call.
 * Problems are added as failures to the running test, which goes on, so callers must check the
 * length of the list.
 */
#include "template/reference_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/command_harness.h"

namespace mireudam::ai::testing {

std::vector<ReferenceResult> render_with_jinja(const std::vector<ReferenceCase>& cases) {
  const mireudam::testing::TempDir dir;
  const std::filesystem::path input = dir.path() / "cases.json";
  const std::filesystem::path output = dir.path() / "results.json";
  // The ordered type keeps map keys in insertion order, which a template that loops over a map
  // makes visible.
  auto list = nlohmann::ordered_json::array();
  for (const auto& c : cases) list.push_back({{"source", c.source}, {"context", c.context}});
  // The temporary stream is closed at the end of this statement, before the script starts.
  std::ofstream(input, std::ios::binary) << list.dump();
  const std::string command = std::string("/usr/bin/python3 ") + MIREUDAM_FIXTURES +
                              "/templates/reference_render.py " + input.string() + " " +
                              output.string();
  const int status = std::system(command.c_str());
  std::vector<ReferenceResult> results;
  if (status != 0) {
    ADD_FAILURE() << "the reference renderer did not run (is python3-jinja2 installed?)";
    return results;
  }
  std::stringstream text;
  text << std::ifstream(output, std::ios::binary).rdbuf();
  for (const auto& r : nlohmann::json::parse(text.str())) {
    results.push_back({r.at("ok").get<bool>(), r.at("text").get<std::string>()});
  }
  if (results.size() != cases.size()) ADD_FAILURE() << "the reference renderer lost cases";
  return results;
}

}  // namespace mireudam::ai::testing
