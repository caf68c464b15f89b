// How many CPUs this process may run on: the threads worth starting for work that keeps each of
// them busy.
#pragma once

namespace mireudam::platform {

// The CPUs of the calling thread's affinity mask (what `taskset` or a container's CPU set leaves
// it), at least 1; the machine's count when the mask cannot be read.
unsigned usable_cpu_count();

}  // namespace mireudam::platform
