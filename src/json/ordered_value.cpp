/*
 * Keeps every special member that must see the complete JSON type out of line; copies clone the
 * pointed-to value, moves only pass the pointer.
 */
#include "json/ordered_value.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace mireudam::json {

OrderedValue::OrderedValue()
    : value_(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object())) {}

OrderedValue::OrderedValue(nlohmann::ordered_json value)
    : value_(std::make_unique<nlohmann::ordered_json>(std::move(value))) {}

OrderedValue::OrderedValue(const OrderedValue& other)
    : value_(std::make_unique<nlohmann::ordered_json>(*other.value_)) {}

OrderedValue& OrderedValue::operator=(const OrderedValue& other) {
  // The clone is finished before the old value is released, so a throwing copy leaves this object
  // unchanged.
  if (this != &other) value_ = std::make_unique<nlohmann::ordered_json>(*other.value_);
  return *this;
}

// The source is left with a null pointer, which copying and comparing would dereference.
OrderedValue::OrderedValue(OrderedValue&& other) noexcept = default;
OrderedValue& OrderedValue::operator=(OrderedValue&& other) noexcept = default;
OrderedValue::~OrderedValue() = default;

bool OrderedValue::operator==(const OrderedValue& other) const { return *value_ == *other.value_; }

}  // namespace mireudam::json
