/*
 * Keeps two function pointers in separate atomics and calls those that are set, the camera one
 * first.
 */
#include "objects/interfaces/before_render_hooks.h"

#include <atomic>

namespace {
std::atomic<BeforeRenderHookWithCamera> gFirst{nullptr};
std::atomic<BeforeRenderHook> gSecond{nullptr};
}  // namespace

void SetBeforeRenderHooks(BeforeRenderHookWithCamera first, BeforeRenderHook second) {
  gFirst.store(first, std::memory_order_release);
  gSecond.store(second, std::memory_order_release);
}

void RunBeforeRenderHooks(void* camera) {
  // One load serves both test and call, so a concurrent store cannot put null between them.
  if (BeforeRenderHookWithCamera first = gFirst.load(std::memory_order_acquire)) first(camera);
  if (BeforeRenderHook second = gSecond.load(std::memory_order_acquire)) second();
}
