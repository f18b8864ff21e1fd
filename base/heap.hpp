// How a host process keeps its heap.
#pragma once

namespace tarvo::base {

// For the programs' main (and the benchmarks that stand for them), never for a library
// loaded into someone else's process. A workbook is written part by part: glibc hands
// the few hundred KiB each part frees back to the kernel and the next part faults them
// in again, which cost about a tenth of an export. Freed memory is kept up to 64 MiB and
// blocks up to 32 MiB come from the heap instead of their own mappings; the peak, and so
// the resident size a user sees, stays what the largest call needs.
void keep_freed_memory();

}  // namespace tarvo::base
