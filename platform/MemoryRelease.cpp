/*
 * Hands free heap pages back through glibc, keeping no top padding.
 */
#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace skerro {

void releaseFreedMemory() { ::malloc_trim(0); }

}  // namespace skerro
