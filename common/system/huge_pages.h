// Transparent huge pages for large buffers about to be filled.
//
// On this kind of machine the first touch of every 4 KiB page costs a page
// fault, and a fault is dear in a virtual machine: filling a 36 MB buffer
// took about 100 ms, most of it in faults.  With the kernel's transparent
// huge pages in "madvise" mode, a range advised before its first touch is
// faulted in 2 MiB at a time instead.
#pragma once
#include <cstddef>

namespace seedbank {

// Advises the kernel to back the whole 2 MiB pages inside
// [start, start + bytes) with huge pages.  Best effort: where the kernel
// has none to give, or refuses, the range stays as it was.  Call it before
// the range is first written.
void advise_huge_pages(void *start, std::size_t bytes);

}  // namespace seedbank
