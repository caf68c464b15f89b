// OrderedValue: one ordered JSON value (nlohmann::ordered_json) held behind a pointer, for record
// types whose headers many files include: they can hold such a value without pulling the whole
// JSON library into every one of those files. A plain value type: a copy copies the value. A
// moved-from OrderedValue may only be assigned to or destroyed.
// Thread rule: as for the value it holds (const calls may run concurrently).
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace mireudam::json {

class OrderedValue {
 public:
  OrderedValue();                              // an empty object
  OrderedValue(nlohmann::ordered_json value);  // NOLINT: implicit, a value stands for itself
  OrderedValue(const OrderedValue& other);
  OrderedValue& operator=(const OrderedValue& other);
  OrderedValue(OrderedValue&& other) noexcept;
  OrderedValue& operator=(OrderedValue&& other) noexcept;
  ~OrderedValue();

  nlohmann::ordered_json& operator*() { return *value_; }
  const nlohmann::ordered_json& operator*() const { return *value_; }
  nlohmann::ordered_json* operator->() { return value_.get(); }
  const nlohmann::ordered_json* operator->() const { return value_.get(); }

  bool operator==(const OrderedValue& other) const;

 private:
  std::unique_ptr<nlohmann::ordered_json> value_;
};

}  // namespace mireudam::json
