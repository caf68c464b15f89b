// One call from the page, as the bridge hands it to the dispatcher: the command name as sent,
// the calling window, where its page came from, and the arguments. Every command takes a JSON
// argument object with camelCase keys; upload_chunk alone takes raw bytes with its parameters in
// the headers "x-token" and "x-offset". A plain value; moved into the task that runs it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dispatch/permissions.h"

namespace mireudam::dispatch {

struct CallHeader {
  std::string name;  // compared without regard to ASCII case
  std::string value;
};

struct CommandCall {
  std::string name;
  std::string window;  // "main", "memo"
  // The bridge sets kLocal only for a request from the program's own pages.
  dispatch::PageOrigin origin = dispatch::PageOrigin::kForeign;
  // The argument object; a value that is not an object has no keys.
  nlohmann::json args = nlohmann::json::object();
  std::string raw_body;  // upload_chunk only
  // upload_chunk only: the request came as JSON (its Content-Type said so), not as raw bytes.
  bool json_body = false;
  std::vector<CallHeader> headers;
};

}  // namespace mireudam::dispatch
