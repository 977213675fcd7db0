/*
 * Builds, hands out and frees media-type records through a replaceable pair of allocation
 * functions. QueryCaptureMediaTypes asks a backend for capabilities and wraps each in a record
 * made by NewCaptureMediaType, with the static callback as its interface; ReadCaptureCapability
 * copies the capability back out. The allocator is file-wide state, and a block goes back to
 * whichever release function is installed when it is freed, so the allocator must not change while
 * records are live.
 */
#include "platform/video_capture/capture_media_type.h"

#include <cstdlib>
#include <cstring>

namespace {

void* LibraryAllocate(size_t size, void*) { return std::malloc(size); }
void LibraryRelease(void* block, void*) { std::free(block); }

CaptureTaskMemory gMemory{&LibraryAllocate, &LibraryRelease, nullptr};

class CaptureCallback final : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID&, void** out) override {
    if (out != nullptr) *out = this;
    return S_OK;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 2; }
};

CaptureCallback gCallback;

}  // namespace

void SetCaptureTaskMemory(const CaptureTaskMemory* memory) {
  // A table lacking either function is replaced as a whole, so allocation and release cannot come
  // from different allocators. The table is copied, but its user pointer must stay valid while
  // installed.
  gMemory = memory != nullptr && memory->allocate != nullptr && memory->release != nullptr
                ? *memory
                : CaptureTaskMemory{&LibraryAllocate, &LibraryRelease, nullptr};
}

void* AllocateCaptureTaskMemory(size_t size) { return gMemory.allocate(size, gMemory.user); }

void FreeCaptureTaskMemory(void* block) {
  if (block != nullptr) gMemory.release(block, gMemory.user);
}

CaptureMediaType* NewCaptureMediaType(const void* format, uint32_t formatSize, IUnknown* unknown) {
  auto* record = static_cast<CaptureMediaType*>(AllocateCaptureTaskMemory(sizeof(CaptureMediaType)));
  if (record == nullptr) return nullptr;
  *record = CaptureMediaType{};
  // With size 0 the format pointer is not read, so it may be null, and the record keeps a null
  // block.
  if (formatSize != 0) {
    record->format = static_cast<uint8_t*>(AllocateCaptureTaskMemory(formatSize));
    if (record->format == nullptr) {
      FreeCaptureTaskMemory(record);
      return nullptr;
    }
    std::memcpy(record->format, format, formatSize);
    record->formatSize = formatSize;
  }
  // The reference is taken after the last step that can fail, so the early returns have none to
  // give back.
  if (unknown != nullptr) {
    unknown->AddRef();
    record->unknown = unknown;
  }
  return record;
}

void FreeCaptureMediaType(CaptureMediaType* mediaType) {
  if (mediaType == nullptr) return;
  if (mediaType->formatSize != 0) {
    FreeCaptureTaskMemory(mediaType->format);
    mediaType->formatSize = 0;
    mediaType->format = nullptr;
  }
  if (mediaType->unknown != nullptr) {
    mediaType->unknown->Release();
    mediaType->unknown = nullptr;
  }
  FreeCaptureTaskMemory(mediaType);
}

int32_t QueryCaptureMediaTypes(CaptureBackend& backend, int32_t device, CaptureMediaType** out, size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  CaptureCapability capabilities[kMaxCaptureCapabilities];
  const size_t asked = capacity < kMaxCaptureCapabilities ? capacity : kMaxCaptureCapabilities;
  // A negative answer, such as -1 for a device that cannot be opened, skips the loop and gives 0
  // records.
  const int32_t found = backend.GetCapabilities(device, capabilities, asked);
  int32_t written = 0;
  for (int32_t i = 0; i < found && static_cast<size_t>(i) < asked; ++i) {
    CaptureMediaType* record = NewCaptureMediaType(&capabilities[i], sizeof(CaptureCapability), &gCallback);
    // Out of memory ends the list early; the records already written still belong to the caller.
    if (record == nullptr) break;
    out[written++] = record;
  }
  return written;
}

bool ReadCaptureCapability(const CaptureMediaType& mediaType, CaptureCapability* capability) {
  // The size must match exactly, since the copy below reads that many bytes.
  if (mediaType.format == nullptr || mediaType.formatSize != sizeof(CaptureCapability) || capability == nullptr) {
    return false;
  }
  std::memcpy(capability, mediaType.format, sizeof(CaptureCapability));
  return true;
}

IUnknown& GetCaptureCallback() { return gCallback; }
