// Panics: internal errors the program cannot go on from. panic() ends the process through
// std::terminate with a Panic as the exception in flight, so that the terminate hook of the log
// (log_panic, installed by init_logging) can record where it happened before the previous hook
// prints the report to standard error and aborts. Any thread.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace mireudam {

class Panic final : public std::exception {
 public:
  Panic(std::string message, std::source_location where)
      : message_(std::move(message)), where_(where) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::source_location& where() const { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

// Ends the process: a panic with `message` at `where`.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// "src/app/startup.cpp:120:7": file, line and column.
std::string describe_location(const std::source_location& where);

}  // namespace mireudam
