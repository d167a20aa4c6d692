#pragma once

namespace skerro {

// Gives the system back the memory the allocator holds free. glibc keeps what was freed in the arena of
// the thread that allocated it, resident until reused: a large listing made on a worker and dropped on the
// main thread would otherwise stay tens of megabytes of the program's memory.
void releaseFreedMemory();

}  // namespace skerro
