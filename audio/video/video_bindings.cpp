// The bodies of the capture texture's bindings: its creation (the registered capture source of that
// name, or a new texture) and the pixels of its current frame. The frame is kept as bytes A, R, G,
// B per pixel; scripts read it as 4-byte R, G, B, A colours or as four floats.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/video/capture_device_registry.h"
#include "audio/video/capture_texture.h"
#include "audio_bindings.gen.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr size_t kColour32Size = 4;
constexpr size_t kColourSize = 16;

// Every pixel operation first needs a frame to read.
bool IsReadable(const CaptureTexture& texture) {
  if (texture.pixels != nullptr && texture.width > 0 && texture.height > 0) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, texture.GetObjectId(),
                  "The capture texture \"%s\" has no frame to read yet: play it and wait for its first frame",
                  texture.GetName());
  return false;
}

// Pixel (x, y) of the frame, clamped to its edge or wrapped around by the texture's wrap mode.
const uint8_t* PixelAt(const CaptureTexture& texture, int32_t x, int32_t y) {
  auto place = [&texture](int32_t value, int32_t size) {
    if (texture.settings.wrapMode == kWrapClamp) return std::clamp(value, 0, size - 1);
    const int32_t wrapped = value % size;
    return wrapped < 0 ? wrapped + size : wrapped;
  };
  const int32_t px = place(x, texture.width);
  const int32_t py = place(y, texture.height);
  return reinterpret_cast<const uint8_t*>(texture.pixels) + (static_cast<size_t>(py) * texture.width + px) * 4;
}

FloatColor ToFloatColour(const uint8_t* argb) {
  return FloatColor{argb[1] / 255.0f, argb[2] / 255.0f, argb[3] / 255.0f, argb[0] / 255.0f};
}

ManagedClass* RecordClass(const char* name) { return FindManagedClass(kEngineAssemblyName, "GameEngine", name); }

}  // namespace

void Body_CaptureTexture_Create(ManagedObject* created, const CoreString& name, int32_t width, int32_t height,
                                float frameRate) {
  CaptureTexture* texture = CaptureDeviceRegistry::CreateTexture(name);
  if (texture == nullptr) {
    Object* made = CreateObjectOfType(&CaptureTexture::typeInfo, 0, kMemoryTagConstructedObject, kCreateRegisterLocked);
    if (made == nullptr) {
      SetPendingBindingException(kBindingRaiseEngine, "%s", "No capture texture could be made");
      return;
    }
    texture = static_cast<CaptureTexture*>(made);
  }
  texture->ResetToDefaults();
  BindScriptObject(created, texture);
  texture->CompleteSetup(4);
  texture->SetRequestedSize(width, height);
  texture->SetRequestedFrameRate(frameRate);
  // The empty name is the first device's (or the placeholder when there is none).
  texture->SetDeviceName(name.Empty() ? texture->GetDeviceNameOrDefault() : name);
}

void Body_CaptureTexture_GetPixel(CaptureTexture& native, int32_t x, int32_t y, FloatColor* colour) {
  const FloatColor read = IsReadable(native) ? ToFloatColour(PixelAt(native, x, y)) : FloatColor{0.0f, 0.0f, 0.0f, 0.0f};
  std::memcpy(static_cast<void*>(colour), &read, sizeof read);
}

ManagedObject* Body_CaptureTexture_GetPixels(CaptureTexture& native, int32_t x, int32_t y, int32_t width,
                                             int32_t height) {
  const int64_t count = static_cast<int64_t>(width) * height;
  if (width < 0 || height < 0 || count > INT32_MAX) return nullptr;
  ManagedObject* array = NewManagedArray(RecordClass("Colour"), kColourSize, static_cast<uintptr_t>(count));
  if (array == nullptr || count == 0 || !IsReadable(native)) return array;
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const FloatColor colour = ToFloatColour(PixelAt(native, x + column, y + row));
      std::memcpy(ManagedArrayElementAddress(array, static_cast<uintptr_t>(row) * width + column, kColourSize), &colour,
                  kColourSize);
    }
  }
  return array;
}

ManagedObject* Body_CaptureTexture_GetPixels32(CaptureTexture& native, ManagedObject* pixels) {
  const uintptr_t count = static_cast<uintptr_t>(native.width) * static_cast<uintptr_t>(native.height);
  if (pixels != nullptr && GetManagedArrayLength(pixels) != count) {
    ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                    "The pixel array of the capture texture \"%s\" holds %zu colours, not its %d x %d",
                    native.GetName(), static_cast<size_t>(GetManagedArrayLength(pixels)), native.width, native.height);
    return nullptr;
  }
  if (pixels == nullptr) pixels = NewManagedArray(RecordClass("Colour32"), kColour32Size, count);
  if (pixels == nullptr || !IsReadable(native)) return pixels;
  const auto* source = reinterpret_cast<const uint8_t*>(native.pixels);
  for (uintptr_t i = 0; i < count; ++i) {
    const uint8_t* argb = source + i * 4;
    const uint8_t rgba[4] = {argb[1], argb[2], argb[3], argb[0]};
    std::memcpy(ManagedArrayElementAddress(pixels, i, kColour32Size), rgba, kColour32Size);
  }
  return pixels;
}

// The devices (their count asked afresh) and then the registered sources not named among them. The
// names are held by handles until they are in the array (the collector may move or free them while
// the array is made), and go in through the collector's write barrier.
ManagedObject* Body_CaptureTextureRegistry_GetDevices() {
  std::vector<CaptureDeviceInfo> devices;
  BuildCaptureDeviceList(devices, true);
  std::vector<CaptureDeviceEntry> entries;
  std::vector<uint32_t> handles;
  for (const CaptureDeviceInfo& device : devices) {
    ManagedObject* name = NewManagedStringFromCString(device.name.CStr());
    handles.push_back(CreateScriptObjectHandle(name));
    entries.push_back({name, device.flags});
  }
  CaptureDeviceRegistry::AppendEntries(entries);
  for (size_t i = handles.size(); i < entries.size(); ++i) handles.push_back(CreateScriptObjectHandle(entries[i].name));
  ManagedClass* recordClass = FindManagedClass(kEngineAssemblyName, "GameEngine.Audio", "CaptureDeviceRecord");
  ManagedObject* array = NewManagedArray(recordClass, sizeof(CaptureDeviceEntry), entries.size());
  for (size_t i = 0; array != nullptr && i < entries.size(); ++i) {
    auto* element = reinterpret_cast<CaptureDeviceEntry*>(ManagedArrayElementAddress(array, i, sizeof(CaptureDeviceEntry)));
    element->frontFacing = entries[i].frontFacing;
    ManagedObject* exception = nullptr;
    gScriptRuntimeApi.RuntimeEntry046(&element->name, reinterpret_cast<uintptr_t>(array),
                                      reinterpret_cast<uintptr_t>(GetScriptObjectFromHandle(handles[i])), &exception);
  }
  for (uint32_t handle : handles) ReleaseScriptObjectHandle(handle);
  return array;
}
