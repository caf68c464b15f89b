#include "platform/free_memory.h"

#include <malloc.h>

namespace mireudam::platform {

void release_free_memory() { ::malloc_trim(0); }

}  // namespace mireudam::platform
