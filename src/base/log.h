// The program's log: structured events, each a level, the target of the module that writes it,
// a Korean message and named fields in the order given. Every area writes with an explicit
// module-path target, because the filter matches targets by prefix:
//
//   log::info("mireudam::app_state", "자료 폴더 열림", {{"data_dir", paths.data_dir},
//                                                    {"portable", paths.portable}});
//
// Until init_logging (base/log_file.h) has installed the log file, and for the whole life of a
// process whose log could not be opened, every call simply writes nothing. Thread rule: any
// thread at any time; events are filtered on the calling thread and each line is written whole.
// Field values are views: they need to live only for the call.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace mireudam::log {

// Most severe first.
enum class Level { kError, kWarn, kInfo, kDebug, kTrace };

// One field value: text (written quoted and escaped), a number or a truth value (written bare).
class Value {
 public:
  using Storage =
      std::variant<std::string_view, std::string, bool, std::int64_t, std::uint64_t, double>;

  Value(std::string_view text) : value_(text) {}                       // NOLINT: implicit
  Value(const char* text) : value_(std::string_view(text)) {}          // NOLINT: implicit
  Value(const std::string& text) : value_(std::string_view(text)) {}   // NOLINT: implicit
  Value(const std::filesystem::path& path) : value_(path.string()) {}  // NOLINT: implicit
  Value(bool flag) : value_(flag) {}                                   // NOLINT: implicit
  template <std::signed_integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I number)
      : value_(static_cast<std::int64_t>(number)) {}  // NOLINT: implicit
  template <std::unsigned_integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I number)
      : value_(static_cast<std::uint64_t>(number)) {}  // NOLINT: implicit
  Value(double number) : value_(number) {}             // NOLINT: implicit

  const Storage& storage() const { return value_; }

 private:
  Storage value_;
};

struct Field {
  std::string_view name;
  Value value;
};

using Fields = std::initializer_list<Field>;

// Writes one event when the filter lets `level` through for `target`.
void write(Level level, std::string_view target, std::string_view message, Fields fields = {});

// Whether an event of `level` for `target` would be written now (to skip costly fields).
bool enabled(Level level, std::string_view target);

inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::kError, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::kWarn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::kInfo, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::kDebug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::kTrace, target, message, fields);
}

}  // namespace mireudam::log
