/*
 * Switches on the JSON type tag so that get<> runs only for the type the value holds; numbers go
 * through dump(), while a string does not, since dump() would add quotes and escapes.
 */
#include "deid/arg_text.h"

#include <nlohmann/json.hpp>

namespace mireudam::deid {

std::string arg_as_text(const nlohmann::json* value) {
  if (value == nullptr) return {};
  switch (value->type()) {
    case nlohmann::json::value_t::string:
      return value->get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value->get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return value->dump();
    default:
      return {};
  }
}

}  // namespace mireudam::deid
