// The value source: a Source over a value already parsed (argument mode: the page's command
// arguments); its errors carry no position. Callers include json/json_read.h; most read through
// read_value() there. Thread rule: one thread at a time; the value must outlive the source and
// must not change while it is read.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "json/json_source.h"

namespace mireudam::json {

std::unique_ptr<Source> value_source(const nlohmann::json& value);

}  // namespace mireudam::json
