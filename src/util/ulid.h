// New record ids: ULIDs, 26 characters of Crockford base32 in upper case. The top 48 bits are the
// milliseconds since 1970-01-01 UTC (0 for a clock set earlier), the low 80 bits are drawn afresh
// for every id; ids made within one millisecond are not ordered among themselves.
// Thread rule: any thread; `random` must be thread-safe (every RandomSource is).
#pragma once

#include <string>

#include "util/clock.h"
#include "util/random_source.h"

namespace mireudam::util {

std::string new_ulid(const Clock& clock, RandomSource& random);

}  // namespace mireudam::util
