/*
 * Builds the client configuration as nested JSON objects from the inside out, moving each finished
 * object into its parent, and returns it as compact text.
 */
#include "mcp/client_config.h"

#include <nlohmann/json.hpp>

#include "mcp/reply_shapes.h"

namespace mireudam::mcp {

std::string claude_mcp_config(std::string_view url) {
  nlohmann::json server = nlohmann::json::object();
  server["type"] = "http";
  server["url"] = std::string(url);
  nlohmann::json servers = nlohmann::json::object();
  servers[std::string(kServerName)] = std::move(server);
  nlohmann::json config = nlohmann::json::object();
  config["mcpServers"] = std::move(servers);
  return compact_json(config);
}

}  // namespace mireudam::mcp
