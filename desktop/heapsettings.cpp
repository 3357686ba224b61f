#include "desktop/heapsettings.h"

// Any header of the C library tells whether it is glibc.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void HeapSettings::keepFreedMemory()
{
#ifdef __GLIBC__
    // Setting either one also stops glibc from adjusting both by itself.
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE_BYTES);
    mallopt(M_MMAP_THRESHOLD, DIRECT_BLOCK_BYTES);
#endif
}
