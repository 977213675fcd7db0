#include "foundation/memory/fresh_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
// Below this a range is a few pages at most and the calls cost more than the faults they save.
constexpr size_t kWorthPreparing = 1024 * 1024;
constexpr uintptr_t kLargePage = 2u * 1024 * 1024;
#if defined(__linux__) && !defined(MADV_COLLAPSE)
constexpr int MADV_COLLAPSE = 25;
#endif
}  // namespace

void PrepareRangeForFullWrite(void* start, size_t bytes) {
#if defined(__linux__)
  if (start == nullptr || bytes < kWorthPreparing) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
  // The page holding the range's first byte is mapped (the range is), and the calls below keep contents,
  // so it may take part even though it can hold other objects: a freshly mapped block's first page
  // already holds the block's own header, and without it the first large page could never be used.
  const uintptr_t head = begin & ~(page - 1);
  const uintptr_t end = (begin + bytes) & ~(page - 1);
  if (end <= head) return;
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(head), end - head, MADV_HUGEPAGE);
  const uintptr_t firstLarge = head & ~(kLargePage - 1);
  if (firstLarge == head && head + kLargePage <= end) {
    // Only the header page is present there: joining it into a large page now copies one page.
    madvise(reinterpret_cast<void*>(head), kLargePage, MADV_COLLAPSE);
  }
#endif
  // Wholly covered pages are mapped in one call instead of one fault each.
  const uintptr_t first = (begin + page - 1) & ~(page - 1);
#if defined(MADV_POPULATE_WRITE)
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
#else
  (void)start;
  (void)bytes;
#endif
}
