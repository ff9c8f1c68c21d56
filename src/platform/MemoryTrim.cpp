#include "platform/MemoryTrim.h"

#include <malloc.h>

void releaseFreeHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
