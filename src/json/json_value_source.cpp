// The value source: walks a value the page already parsed (argument mode). Errors carry no
// position; duplicate keys cannot occur, a parsed object keeps one entry per key.
#include "json/json_value_source.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace mireudam::json {
namespace {

// Presents an already parsed nlohmann::json value through the same calls as a text source, without
// copying the tree. current_ points at the value to read next and becomes null once it is
// consumed; frames_ holds the position in each open container. Stepping a container sets current_,
// and the read methods trust that the caller peeked first. The tree must outlive the source and
// whatever it captures.
class ValueSource final : public Source {
 public:
  explicit ValueSource(const nlohmann::json& value) : current_(&value) {}

  ReadResult<ValueKind> peek() override {
    if (current_ == nullptr) return fail(error_here(ErrorKind::kEof, "EOF while parsing a value"));
    switch (current_->type()) {
      case nlohmann::json::value_t::null:
        return ValueKind::kNull;
      case nlohmann::json::value_t::boolean:
        return ValueKind::kBool;
      case nlohmann::json::value_t::string:
        return ValueKind::kString;
      case nlohmann::json::value_t::array:
        return ValueKind::kArray;
      case nlohmann::json::value_t::object:
        return ValueKind::kObject;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float:
        return ValueKind::kNumber;
      default:
        return fail(error_here(ErrorKind::kSyntax, "expected value"));
    }
  }
  ReadResult<void> read_null() override {
    current_ = nullptr;
    return {};
  }
  ReadResult<bool> read_bool() override {
    bool value = current_->get<bool>();
    current_ = nullptr;
    return value;
  }
  ReadResult<Number> read_number() override {
    Number number;
    if (current_->is_number_unsigned()) {
      number.kind = Number::Kind::kUnsigned;
      number.u = current_->get<std::uint64_t>();
    } else if (current_->is_number_integer()) {
      // Non-negative integers come out as unsigned however they are stored, so 7 has the same kind
      // here as in a text source.
      auto v = current_->get<std::int64_t>();
      if (v >= 0) {
        number.kind = Number::Kind::kUnsigned;
        number.u = static_cast<std::uint64_t>(v);
      } else {
        number.kind = Number::Kind::kSigned;
        number.i = v;
      }
    } else {
      number.kind = Number::Kind::kFloat;
      number.f = current_->get<double>();
    }
    current_ = nullptr;
    return number;
  }
  ReadResult<std::string> read_string() override {
    std::string value = current_->get<std::string>();
    current_ = nullptr;
    return value;
  }
  ReadResult<void> begin_array() override {
    frames_.push_back(Frame{current_, 0, {}});
    return {};
  }
  ReadResult<bool> next_element() override {
    Frame& frame = frames_.back();
    if (frame.index < frame.container->size()) {
      // The index moves on before the element is read, so reading, skipping or capturing it needs
      // no further step here. Opening a nested container may reallocate frames_, so the frame
      // reference must not outlive this call.
      current_ = &(*frame.container)[frame.index++];
      return true;
    }
    frames_.pop_back();
    // The finished container counts as consumed, like a scalar after its read.
    current_ = nullptr;
    return false;
  }
  ReadResult<void> begin_object() override {
    frames_.push_back(Frame{current_, 0, current_->cbegin()});
    return {};
  }
  // Keys come in the order of the parsed object, which nlohmann::json sorts by key, not in
  // document order.
  ReadResult<std::optional<std::string>> next_key() override {
    Frame& frame = frames_.back();
    if (frame.it != frame.container->cend()) {
      std::string key = frame.it.key();
      current_ = &frame.it.value();
      ++frame.it;
      return std::optional<std::string>(std::move(key));
    }
    frames_.pop_back();
    current_ = nullptr;
    return std::optional<std::string>();
  }
  // Nothing needs walking: the enclosing frame has already moved past this value.
  ReadResult<void> skip() override {
    current_ = nullptr;
    return {};
  }
  ReadResult<std::unique_ptr<Source>> capture() override {
    // The new source starts at the same node with no open frames, so it can be read after this one
    // has moved on.
    auto captured = std::make_unique<ValueSource>(*current_);
    current_ = nullptr;
    return std::unique_ptr<Source>(std::move(captured));
  }
  ReadError error_here(ErrorKind kind, std::string message) const override {
    return ReadError{kind, std::move(message), 0, 0};
  }
  ReadError key_error(std::string message) const override {
    return ReadError{ErrorKind::kData, std::move(message), 0, 0};
  }
  bool positioned() const override { return false; }

 private:
  struct Frame {
    const nlohmann::json* container;
    std::size_t index;
    // Used for objects only; arrays go by index.
    nlohmann::json::const_iterator it;
  };
  const nlohmann::json* current_;
  std::vector<Frame> frames_;
};

}  // namespace

std::unique_ptr<Source> value_source(const nlohmann::json& value) {
  return std::make_unique<ValueSource>(value);
}

}  // namespace mireudam::json
