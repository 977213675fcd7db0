// Asking for a cache line for writing ahead of the stores to it: a job record or ring cell that
// another thread touched last arrives while the work before it is done, and the stores do not
// queue behind its transfer. Only a hint; on processors without it, nothing happens.
#pragma once

inline void PrefetchForWrite(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address, 1);
#endif
}
