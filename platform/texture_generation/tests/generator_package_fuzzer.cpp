// Arbitrary bytes as a package through the linker, and the linked result and the bytes themselves
// as a blob through InstanceCreate and one small render.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/texture_generation/texture_generation.h"

namespace {
void* Allocate(size_t size, size_t) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* pointer) { std::free(pointer); }

void RenderBlob(GenRuntime* runtime, const void* bytes, uint32_t count) {
  GenInstance* instance = nullptr;
  if (InstanceCreate(&instance, runtime, bytes, count, 0) != 0) return;
  // Keep renders small: only outputs the fuzzer cannot blow up to full size.
  uint32_t outputs = 0;
  InstanceGetCounts(instance, nullptr, &outputs);
  GeneratorRenderOptions options{};
  const uint32_t quarter = kGenQualityQuarter;
  __builtin_memcpy(options.bytes + kGenOptionsQualityOffset, &quarter, 4);
  InstanceSetRenderOptions(instance, 0, &options, 0, 0);
  if (outputs <= 4) InstanceRender(instance, 0);
  InstanceEndRender(instance);
  InstanceRelease(instance);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  GenLinker* linker = nullptr;
  GenRuntime* runtime = nullptr;
  if (LinkerCreate(&linker, kGenLinkerVersion, kGenLinkerFeatures) != 0) return 0;
  if (RuntimeCreate(&runtime, nullptr, kGenRuntimeVersion, 0) == 0) {
    RuntimeSetCallback(runtime, kGenCallbackAllocate, reinterpret_cast<void (*)()>(&Allocate));
    RuntimeSetCallback(runtime, kGenCallbackFree, reinterpret_cast<void (*)()>(&Free));
    GenLinkSession* session = nullptr;
    if (LinkSessionCreate(&session, linker) == 0) {
      if (LinkSessionAddPackage(session, data, static_cast<uint32_t>(size)) == 0) {
        const void* blob = nullptr;
        uint32_t count = 0;
        if (LinkSessionGetResult(session, &blob, &count) == 0) RenderBlob(runtime, blob, count);
      }
      LinkSessionRelease(session);
    }
    // A count of 0 asks the instance to trust the blob's own length: only the linker's blobs may.
    if (size != 0) RenderBlob(runtime, data, static_cast<uint32_t>(size));
    RuntimeRelease(runtime);
  }
  LinkerRelease(linker);
  return 0;
}
