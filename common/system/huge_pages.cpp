/*
 * Rounds a buffer inward to whole 2 MiB pages and advises the kernel to back them with transparent
 * huge pages.
 */
#include "huge_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace seedbank {

namespace {

constexpr std::uintptr_t huge_page_bytes = std::uintptr_t{2} << 20;

}  // namespace

void advise_huge_pages(void *start, std::size_t bytes)
{
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start);
    // Skips ranges shorter than one huge page or whose end would wrap the address space.
    if (bytes < huge_page_bytes || first > UINTPTR_MAX - bytes)
        return;
    const std::uintptr_t begin = (first + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const std::uintptr_t end = (first + bytes) & ~(huge_page_bytes - 1);
    if (begin < end)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace seedbank
