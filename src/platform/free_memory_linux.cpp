#include <malloc.h>

#include "platform/free_memory.h"

namespace mireudam::platform {

void release_free_memory() { ::malloc_trim(0); }

}  // namespace mireudam::platform
