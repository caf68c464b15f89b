#include "base/panic.h"

#include <fmt/format.h>

namespace mireudam {

void panic(std::string_view message, std::source_location where) {
  try {
    throw Panic(std::string(message), where);
  } catch (...) {
    // Inside the handler the Panic is the current exception, which the terminate hooks read.
    std::terminate();
  }
}

std::string describe_location(const std::source_location& where) {
  return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

}  // namespace mireudam
