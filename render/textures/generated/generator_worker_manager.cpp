/*
 * Holds the installed manager in one atomic pointer; the release store and acquire load publish
 * it, fully built, between threads.
 */
#include "render/textures/generated/generator_worker_manager.h"

#include <atomic>

namespace {
std::atomic<GeneratorWorkerManager*> gManager{nullptr};
}  // namespace

GeneratorWorkerManager* GetGeneratorWorkerManager() { return gManager.load(std::memory_order_acquire); }
void SetGeneratorWorkerManager(GeneratorWorkerManager* manager) { gManager.store(manager, std::memory_order_release); }
