#include "network/shared_memory/shared_memory_channel.h"

#include <cstring>

#include "app/frame/frame_hooks.h"
#include "app/input/input_config.h"
#include "app/input/pointer_layer.h"
#include "app/modules/module_registry.h"
#include "app/window/display_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "network/shared_memory/shared_memory_layout.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "serialization/archives/archives.h"

TypeInfo SharedMemoryChannel::typeInfo;

namespace {

constexpr int32_t kChannelFrameHookSlot = 9;
constexpr MemoryTag kChannelMemoryTag = static_cast<MemoryTag>(50);

SharedMemoryChannel* gChannel = nullptr;

bool IsKeyInTable(const InputConfig* input, int64_t code) {
  return code >= 0 && code < static_cast<int64_t>(input->held.bitCount);
}

void SharedMemoryChannelFrameStep() {
  if (gChannel == nullptr) return;
  gChannel->Step(GetDisplayManager(), GetCurrentOrMainRenderDevice(), GetInputConfig());
}

int32_t CloseSharedMemoryChannel() {
  if (gChannel != nullptr) gChannel->Close();
  return 0;
}

int32_t StartSharedMemoryChannel(void*) {
  if (!HasCommandLineOption(kSharedMemoryChannelOption)) return 0;
  const CoreString value = GetCommandLineOptionValue(kSharedMemoryChannelOption);
  // Made with a new run-time id and registered.
  Object* object = CreateObjectOfType(&SharedMemoryChannel::typeInfo, 0, kChannelMemoryTag, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_ERROR("the shared-memory channel cannot be created");
    return 0;
  }
  object->ResetToDefaults();
  object->CompleteSetup(kSetupCreatedAtRunTime);
  object->SetPerObjectBits(kPerObjectBitsEngineOwned);
  gChannel = static_cast<SharedMemoryChannel*>(object);
  const int32_t id = ParseInt(value.CStr());
  if (gChannel->Open(id)) LogFormatted("shared-memory channel %d: joined the host's block\n", id);
  SetFrameHook(kChannelFrameHookSlot, &SharedMemoryChannelFrameStep);
  GetEngineEventList(kEventListQuitRequested).Add(&CloseSharedMemoryChannel);
  return 0;
}

int32_t StopSharedMemoryChannel(void*) {
  if (gChannel == nullptr) return 0;
  SharedMemoryChannel* channel = gChannel;
  gChannel = nullptr;
  channel->Close();
  if (GetFrameHook(kChannelFrameHookSlot) == &SharedMemoryChannelFrameStep) SetFrameHook(kChannelFrameHookSlot, nullptr);
  GetEngineEventList(kEventListQuitRequested).Remove(&CloseSharedMemoryChannel);
  DestroyObjectNow(channel);
  return 0;
}

int32_t NoScriptBindings(void*) { return 0; }

}  // namespace

SharedMemoryChannel::SharedMemoryChannel(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}

SharedMemoryChannel::~SharedMemoryChannel() { Close(); }

template <class Archive>
void SharedMemoryChannel::Transfer(Archive&) {}  // nothing stored beyond the base

ENGINE_DEFINE_TRANSFER_OPERATIONS(SharedMemoryChannel, "SharedMemoryChannel")
ENGINE_INSTANTIATE_TRANSFERS(SharedMemoryChannel);

bool SharedMemoryChannel::Open(int32_t id) {
  Close();
  id_ = id;
  region_ = std::make_unique<SharedMemoryRegion>(ChannelRegionName(id), kChannelPictureCapacity, false);
  previousMouseX_ = previousMouseY_ = 0.0f;
  askedWidth_ = askedHeight_ = 0;
  skippedFrames_ = 0;
  return region_->Map();
}

void SharedMemoryChannel::Close() {
  id_ = -1;
  region_.reset();
}

ChannelFrameOutcome SharedMemoryChannel::Step(DisplayManager* display, RenderDevice* device, InputConfig* input) {
  // A block that could not be mapped leaves the channel with its id but nothing to step.
  if (id_ < 0 || region_ == nullptr || !region_->IsMapped()) return kChannelFrameClosed;
  const int32_t width = display != nullptr ? display->GetWidth() : 0;
  const int32_t height = display != nullptr ? display->GetHeight() : 0;
  if (!region_->Lock(kChannelLockTimeoutMs)) {
    if (skippedFrames_++ == 0) {
      LogFormatted("shared-memory channel %d: the host holds the lock; frames are skipped\n", id_);
    }
    return kChannelFrameLockTimedOut;
  }
  if (skippedFrames_ > 0) {
    LogFormatted("shared-memory channel %d: the lock is back after %d skipped frames\n", id_, skippedFrames_);
    skippedFrames_ = 0;
  }
  uint8_t* block = region_->GetView();
  ChannelFrameOutcome outcome = kChannelFrameNoPicture;
  const int32_t requestedWidth = ReadChannelInt(block, kChannelRequestedWidth);
  const int32_t requestedHeight = ReadChannelInt(block, kChannelRequestedHeight);
  if (display != nullptr && (requestedWidth != width || requestedHeight != height)) {
    outcome = kChannelFrameResized;
    // Asked once per size, so that a size the display cannot reach is not asked for every frame.
    if (requestedWidth != askedWidth_ || requestedHeight != askedHeight_) {
      askedWidth_ = requestedWidth;
      askedHeight_ = requestedHeight;
      if (requestedWidth > 0 && requestedHeight > 0 && requestedWidth <= kChannelMaxWidth &&
          requestedHeight <= kChannelMaxHeight) {
        LogFormatted("shared-memory channel %d: the host asks for %d x %d\n", id_, requestedWidth, requestedHeight);
        display->RequestResolution(requestedWidth, requestedHeight, false, 0);
      } else {
        LogFormatted("shared-memory channel %d: the host asks for %d x %d, which the picture area cannot hold\n", id_,
                     requestedWidth, requestedHeight);
      }
    }
  } else if (device != nullptr && width > 0 && height > 0 && width <= kChannelMaxWidth && height <= kChannelMaxHeight) {
    // The picture area holds 1280 x 720 pixels: a larger display is not read back.
    uint32_t* pixels = reinterpret_cast<uint32_t*>(region_->GetPixels());
    if (device->ReadPixelsRGBA32(0, 0, width, height, pixels)) {
      const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
      uint8_t* bytes = region_->GetPixels();
      for (size_t i = 0; i < count; ++i) bytes[i * 4 + 3] = 255;
      outcome = kChannelFramePicture;
    }
  }
  ApplyInput(block, input);
  region_->Unlock();
  return outcome;
}

void SharedMemoryChannel::ApplyInput(uint8_t* block, InputConfig* input) {
  if (input == nullptr) {
    WriteChannelInt(block, kChannelKeyCount, 0);
    return;
  }
  const int32_t action = ReadChannelInt(block, kChannelMouseAction);
  const int64_t buttonKey = static_cast<int64_t>(kChannelFirstMouseKey) + ReadChannelInt(block, kChannelMouseButton);
  if ((action == kChannelButtonPressed || action == kChannelButtonReleased) && IsKeyInTable(input, buttonKey)) {
    input->SetKeyState(static_cast<uint32_t>(buttonKey), action == kChannelButtonPressed);
  }
  int32_t count = ReadChannelInt(block, kChannelKeyCount);
  if (count < 0) count = 0;
  if (count > kChannelMaxKeyEvents) count = kChannelMaxKeyEvents;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t code = ReadChannelInt(block, kChannelKeyCodes + static_cast<size_t>(i) * 4);
    const int32_t kind = ReadChannelInt(block, kChannelKeyKinds + static_cast<size_t>(i) * 4);
    if ((kind != kChannelKeyDown && kind != kChannelKeyUp) || !IsKeyInTable(input, code)) continue;
    input->SetKeyState(static_cast<uint32_t>(code), kind == kChannelKeyDown);
  }
  WriteChannelInt(block, kChannelKeyCount, 0);
  const float x = static_cast<float>(ReadChannelInt(block, kChannelMouseX));
  const float y = static_cast<float>(ReadChannelInt(block, kChannelMouseY));
  input->mousePosition = {x, y};
  input->mouseMotion = {x - previousMouseX_, y - previousMouseY_};
  input->scrollDelta = {0.0f, 0.0f};
  previousMouseX_ = x;
  previousMouseY_ = y;
  if (ReadChannelInt(block, kChannelResetFlag) != 0) {
    input->ResetAllInput();
    WriteChannelInt(block, kChannelMouseAction, kChannelButtonNone);
    WriteChannelInt(block, kChannelKeyCount, 0);
    WriteChannelInt(block, kChannelResetFlag, 0);
  }
  PostPointerEventsFromKeyState(0);
}

SharedMemoryChannel* GetSharedMemoryChannel() { return gChannel; }

void RegisterSharedMemoryChannelClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSharedMemoryChannel) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<SharedMemoryChannel>(kClassIdSharedMemoryChannel, "SharedMemoryChannel",
                                                         GetCoreClassTypeInfo(kClassIdObject), &SharedMemoryChannel::typeInfo));
}

void RegisterSharedMemoryChannelRuntimeModule() {
  RegisterSharedMemoryChannelClass();
  AddModuleClassRegistration(&RegisterSharedMemoryChannelClass);
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  static ModuleSlot slot{"SharedMemoryChannel"};
  registry->scriptBinding.Add(&NoScriptBindings, &slot);
  registry->moduleStart.Add(&StartSharedMemoryChannel, &slot);
  registry->moduleStop.Add(&StopSharedMemoryChannel, &slot);
}
