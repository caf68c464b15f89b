// New record ids: ULIDs, 26 characters of Crockford base32 in upper case. The top 48 bits are the
// milliseconds since 1970-01-01 UTC (0 for a clock set earlier), the low 80 bits are drawn afresh
// for every id; ids made within one millisecond are not ordered among themselves.
// Thread rule: any thread. The overload without arguments draws from a generator of the calling
// thread.
#pragma once

#include <string>

#include "platform/random.h"
#include "util/clock.h"

namespace mireudam::util {

std::string new_ulid(const Clock& clock, platform::RandomSource& random);
std::string new_ulid();

}  // namespace mireudam::util
