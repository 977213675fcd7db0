// RecordingRenderDevice: the test device of the render folders. It is the null device with every
// operation of the operation list logged, in call order, with its arguments: numbers as numbers,
// pointers as pointers, and for draws copies of the ranges and of the bytes of the buffers drawn.
// Copies of every render-target set-up, viewport and eye viewport are kept for inspection.
// Tests set the answers of operations that return numbers or flags, and the renderer kind and the
// dynamic vertex buffer it makes (the null device's three sizing fields); the capabilities are the process-wide record, which tests fill.
// For the render pipeline's tests it also makes a state record of its own for every state description
// (so that a handle reads back what it was made from), keeps the six variants and the six programs,
// parameters and value blocks handed over, reports the programs made from chosen sources invalid and
// gives every program the parameters and input channels a test sets; inspect, when set, sees each
// call as it happens (the sheets and built-in tables it points at are still there).
// With holdSharedTextureData set it keeps the shared image data that uploads hand it (as the render
// worker does until its commands ran) until the test lets it go with ReleaseHeldTextureData.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "graphics/device/null_render_device.h"
#include "graphics/device/programs/gpu_program_bindings.h"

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
  // SetShaderVariants: the six variants; ApplyGpuPrograms: the six programs, then the six parameter
  // records, then the six value blocks.
  std::vector<const void*> items;
};

class RecordingRenderDevice final : public NullRenderDevice {
 public:
  explicit RecordingRenderDevice(int32_t kind = 4);
  ~RecordingRenderDevice() override;

#define ENGINE_RECORDING_DEVICE_OPERATION(kind, result, name, parameters, arguments, base, null, command)         \
  result name parameters override {                                                                      \
    calls.push_back({kRenderDeviceOperation##name, {}, {}, {}, {}, {}, {}, {}, {}});                           \
    Capture arguments;                                                                                   \
    Detail arguments;                                                                                    \
    if (inspect) inspect(calls.back());                                                                  \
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
  // A copy of every set-up ApplyRenderTargets was given, in call order.
  std::vector<RenderTargetSetup> targetSetups;
  // Every SetViewport rectangle, and every SetStereoEyeViewport eye with its rectangle.
  std::vector<RectInt> viewports;
  std::vector<std::pair<int32_t, RectInt>> eyeViewports;
  // Set: the device records command lists as the threaded device does (BeginCommandListRecording
  // answers true, EndCommandListRecording hands out a list with one reference), and counts each
  // replay of a list it made.
  bool recordCommandLists = false;
  int32_t commandListsMade = 0;
  int32_t commandListReplays = 0;
  // Set: WrapNativeSurface makes a surface record of the kind asked for (the size is nativeSurfaceSize)
  // and remembers which native surface it stands for; clear: it answers null as the null device does.
  bool wrapNativeSurfaces = false;
  int32_t nativeSurfaceSize[2] = {0, 0};
  std::map<const RenderSurface*, void*> wrappedNativeSurfaces;
  bool holdSharedTextureData = false;
  std::vector<RefCounted*> heldTextureData;
  // False: calls are only logged and answered (zero, false or null unless an answer is set), the
  // null device's behaviour is skipped.
  bool passThrough = true;
  std::function<void(RecordedCall&)> inspect;
  // Programs made from one of these sources report themselves invalid.
  std::vector<std::vector<uint8_t>> invalidProgramSources;
  // What every program made reports of itself.
  const GpuProgramParameters* programParameters = nullptr;
  uint32_t programInputChannels = 0;
  int32_t programStage = -1;
  // The state records handed out, one per create call.
  std::deque<BlendState> blendStates;
  std::deque<DepthState> depthStates;
  std::deque<RasterState> rasterStates;
  std::deque<StencilState> stencilStates;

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
  void Detail(const BlendStateDesc* desc);
  void Detail(const DepthStateDesc* desc);
  void Detail(const RasterStateDesc* desc);
  void Detail(const StencilStateDesc* desc);
  void Detail(ShaderVariant* const* variants, const ShaderValueSheet* perDrawValues,
              const ShaderValueSheet* globalValues);
  void Detail(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
              const uint8_t* const* valueBlocks);
  void Detail(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra);
  void Detail(const RectInt& rect) { viewports.push_back(rect); }
  void Detail(int32_t eye, const RectInt& rect) { eyeViewports.push_back({eye, rect}); }
  void Detail(const RenderTargetSetup* setup) {
    if (setup != nullptr) targetSetups.push_back(*setup);
  }
  void Detail(DeviceCommandList** out, const ShaderValueSheet*) { listOut_ = out; }
  void Detail(TextureId texture, void* nativeSurface, bool color) { wrap_ = {texture, nativeSurface, color}; }
  RenderSurface* WrapNative();
  // The list EndCommandListRecording hands out while recordCommandLists is set.
  bool MakeCommandList();
  static void CountReplay(DeviceCommandList* list, RenderDevice* device, const ShaderValueSheet* values);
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
    if constexpr (std::is_same_v<Result, const BlendState*> || std::is_same_v<Result, const DepthState*> ||
                  std::is_same_v<Result, const RasterState*> || std::is_same_v<Result, const StencilState*>) {
      if (passThrough && madeState_ != nullptr) {
        const void* made = madeState_;
        madeState_ = nullptr;
        return static_cast<Result>(made);
      }
    }
    if constexpr (std::is_same_v<Result, GpuProgramBindings*>) {
      if (passThrough) {
        GpuProgramBindings* program = forward();
        if (program != nullptr) {
          program->failed = makeInvalid_ ? 1 : 0;
          program->reportedParameters = programParameters;
          program->inputChannelMask = programInputChannels;
          program->stage = programStage;
        }
        return program;
      }
    }
    if constexpr (std::is_same_v<Result, RenderSurface*>) {
      if (operation == kRenderDeviceOperationWrapNativeSurface && passThrough && wrapNativeSurfaces) return WrapNative();
    }
    if constexpr (std::is_same_v<Result, bool>) {
      if (recordCommandLists && operation == kRenderDeviceOperationBeginCommandListRecording) return true;
      if (recordCommandLists && operation == kRenderDeviceOperationEndCommandListRecording) return MakeCommandList();
    }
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
  const void* madeState_ = nullptr;
  DeviceCommandList** listOut_ = nullptr;
  struct WrapArguments {
    TextureId texture = 0;
    void* nativeSurface = nullptr;
    bool color = true;
  } wrap_;
  bool makeInvalid_ = false;
};
