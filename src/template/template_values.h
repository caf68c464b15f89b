// How the template engine treats the values of a context: the JSON values a context holds behave
// as the matching Python values do in Jinja (text, whole and decimal numbers, true/false, none,
// lists, maps). Internal to the template engine; pure functions, any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mireudam::ai::template_values {

// Python's str(): text as it is, numbers in decimal, "True"/"False", "None", containers as repr.
std::string to_text(const nlohmann::ordered_json& value);
// Python's repr(): text in quotes with Python's escapes, containers with their elements' repr.
std::string to_repr(const nlohmann::ordered_json& value);
// Python's truth: none, false, 0, empty text and empty containers are false.
bool is_true(const nlohmann::ordered_json& value);
// Python's ==: numbers by value (true is 1), texts byte for byte, containers element by element
// (maps regardless of key order); different kinds are unequal.
bool equals(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);
// Python's <: numbers by value, texts by code point. Nothing when the two cannot be ordered.
std::optional<bool> less_than(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);
// "str", "int", "float", "bool", "NoneType", "list", "dict": for error messages.
std::string_view type_name(const nlohmann::ordered_json& value);

// Python's str.upper() / str.lower(): full Unicode case mapping without a locale.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace mireudam::ai::template_values
