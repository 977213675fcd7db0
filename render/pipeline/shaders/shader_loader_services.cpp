/*
 * Connects shader code to an installable service object and supplies the behaviour used while none
 * is installed. Calls reach the current object through one atomic pointer. The default object
 * looks shaders up by name and collects object ids in two locked queues, which the Take functions
 * empty.
 */
#include "render/pipeline/shaders/shader_loader_services.h"

#include <atomic>
#include <mutex>

#include "files/builtin_resource_registry.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"

namespace {
ShaderLoaderServices gAbsentServices;
// Null means the default object above is in use.
std::atomic<ShaderLoaderServices*> gServices{nullptr};

// Draws may fall back on job threads, so the default queues take a lock.
std::mutex gQueueLock;
std::vector<GlobalObjectId> gRevalidationQueue;
std::vector<GlobalObjectId> gReplacementQueue;

// Stores the id and not the pointer, so an entry does not depend on the shader staying alive.
// Repeated requests are kept as duplicates.
void Queue(std::vector<GlobalObjectId>& queue, Shader* shader) {
  if (shader == nullptr) return;
  std::lock_guard<std::mutex> hold(gQueueLock);
  queue.push_back(shader->GetObjectId());
}
std::vector<GlobalObjectId> Take(std::vector<GlobalObjectId>& queue) {
  std::lock_guard<std::mutex> hold(gQueueLock);
  std::vector<GlobalObjectId> taken;
  // The swap empties the queue under the lock; ids queued later wait for the next call.
  taken.swap(queue);
  return taken;
}
}  // namespace

ShaderData* ShaderLoaderServices::GetDefaultShaderData() { return nullptr; }
bool ShaderLoaderServices::FindShaderByName(const CoreString& name, const DynamicArray<int32_t>* shaderList, bool search,
                                            ShaderData** data) {
  // Cleared first, so a failed search leaves null and not an old pointer.
  if (data != nullptr) *data = nullptr;
  std::vector<GlobalObjectId> ids;
  if (shaderList != nullptr) ids.assign(shaderList->begin(), shaderList->end());
  Shader* shader = LookUpShaderByName(name.CStr(), ids, search);
  if (shader == nullptr) return false;
  if (data != nullptr) *data = GetShaderDataOf(shader);
  return true;
}
void ShaderLoaderServices::QueueShaderForRevalidation(Shader* shader) { Queue(gRevalidationQueue, shader); }
void ShaderLoaderServices::QueueShaderForDefaultReplacement(Shader* shader) { Queue(gReplacementQueue, shader); }
uint32_t ShaderLoaderServices::GetDefaultTextureId(int32_t) { return 0; }
ShaderTextureBinding ShaderLoaderServices::GetDefaultTextureBinding(int32_t dimension) {
  return ShaderTextureBinding{0, dimension, dimension, 0, -1};
}

// The acquire load pairs with the release store below, so a thread that sees a new object also
// sees it fully built.
ShaderLoaderServices& GetShaderLoaderServices() {
  ShaderLoaderServices* services = gServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : gAbsentServices;
}
// Ownership is not taken: the object must outlive its use by any thread.
void SetShaderLoaderServices(ShaderLoaderServices* services) { gServices.store(services, std::memory_order_release); }

std::vector<GlobalObjectId> TakeQueuedShadersForRevalidation() { return Take(gRevalidationQueue); }
std::vector<GlobalObjectId> TakeQueuedShadersForDefaultReplacement() { return Take(gReplacementQueue); }

const char* ShaderNameForMessages(const Shader* shader) {
  if (shader == nullptr) return "";
  const char* name = shader->GetName();
  return name != nullptr ? name : "";
}
GlobalObjectId ShaderObjectIdForMessages(const Shader* shader) { return shader != nullptr ? shader->GetObjectId() : 0; }
