// RecordingRenderDevice: the test device of the render folders. It is the null device with every
// operation of the operation list logged, in call order, with its arguments: numbers as numbers,
// pointers as pointers, and for draws copies of the ranges and of the bytes of the buffers drawn.
// Tests set the answers of operations that return numbers or flags, and the renderer kind and the
// dynamic vertex buffer it makes (the null device's three sizing fields); the capabilities are the process-wide record, which tests fill.
// With holdSharedTextureData set it keeps the shared image data that uploads hand it (as the render
// worker does until its commands ran) until the test lets it go with ReleaseHeldTextureData.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "graphics/device/null_render_device.h"

struct RecordedCall {
  int32_t operation;
  std::vector<double> numbers;
  std::vector<const void*> pointers;
  // DrawBuffers only: the ranges, the index buffer's bytes and each stream's bytes at the draw.
  std::vector<DrawRange> ranges;
  std::vector<uint8_t> indexBytes;
  std::vector<std::vector<uint8_t>> streamBytes;
  std::vector<int32_t> streamStrides;
  // UploadTexture2D only: the bytes uploaded (the caller's buffer may be gone when a test looks).
  std::vector<uint8_t> dataBytes;
};

class RecordingRenderDevice final : public NullRenderDevice {
 public:
  explicit RecordingRenderDevice(int32_t kind = 4);
  ~RecordingRenderDevice() override;

#define ENGINE_RECORDING_DEVICE_OPERATION(kind, result, name, parameters, arguments, base, null, command)         \
  result name parameters override {                                                                      \
    calls.push_back({kRenderDeviceOperation##name, {}, {}, {}, {}, {}, {}, {}});                              \
    Capture arguments;                                                                                   \
    Detail arguments;                                                                                    \
    if (Hold<kRenderDeviceOperation##name> arguments) return DefaultAnswer<result>();                    \
    return Answer<result>(kRenderDeviceOperation##name, [&] { return NullRenderDevice::name arguments; }); \
  }
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_RECORDING_DEVICE_OPERATION)
#undef ENGINE_RECORDING_DEVICE_OPERATION

  // The answer of an operation that returns a number or a flag, instead of the null device's.
  void SetAnswer(int32_t operation, double value) { answers_[operation] = value; }
  void ClearAnswer(int32_t operation) { answers_.erase(operation); }

  std::vector<RecordedCall> Only(int32_t operation) const;
  size_t Count(int32_t operation) const;

  // Releases the shared texture data kept since holdSharedTextureData was set, oldest first.
  void ReleaseHeldTextureData();

  std::vector<RecordedCall> calls;
  bool holdSharedTextureData = false;
  std::vector<RefCounted*> heldTextureData;
  // False: calls are only logged and answered (zero, false or null unless an answer is set), the
  // null device's behaviour is skipped.
  bool passThrough = true;

 private:
  template <typename... Values>
  void Capture(const Values&... values) {
    (CaptureOne(values), ...);
  }
  template <typename Value>
  void CaptureOne(const Value& value) {
    if constexpr (std::is_arithmetic_v<Value> || std::is_enum_v<Value>) {
      calls.back().numbers.push_back(static_cast<double>(value));
    } else if constexpr (std::is_pointer_v<Value>) {
      calls.back().pointers.push_back(reinterpret_cast<const void*>(value));
    }
  }
  template <typename... Values>
  void Detail(const Values&...) {}
  void Detail(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges,
              int32_t rangeCount, VertexLayoutEntry* layout, uint32_t channelMask);
  void Detail(TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width, int32_t height,
              int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t usageMode, int32_t colorSpace);
  // Whether the call is kept back instead of being forwarded: only shared texture data while held.
  template <int32_t kOperation, typename... Values>
  bool Hold(const Values&...) {
    return false;
  }
  template <int32_t kOperation>
  bool Hold(RefCounted* data) {
    if (kOperation != kRenderDeviceOperationReleaseSharedTextureData || !holdSharedTextureData) return false;
    heldTextureData.push_back(data);
    return true;
  }
  template <typename Result, typename Forward>
  Result Answer(int32_t operation, Forward forward) {
    if constexpr (std::is_arithmetic_v<Result>) {
      auto found = answers_.find(operation);
      if (found != answers_.end()) {
        if (passThrough) forward();
        return static_cast<Result>(found->second);
      }
    }
    if (passThrough) return forward();
    return DefaultAnswer<Result>();
  }

  std::map<int32_t, double> answers_;
};
