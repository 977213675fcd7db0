/*
 * Supplies the shared answers of outputs that have no real device list, and two helpers other
 * outputs can use as well: copying a driver name and allocating a sample buffer.
 * FillDevicelessDescriptor wires the count and caps functions into a descriptor, while the name
 * callback, init and close come from the caller.
 */
#include "audio/engine/output/single_driver.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "foundation/text/utf8_conversion.h"
#include "audio/engine/output/sample_format_size.h"

int32_t GetSingleDriverCount(OutputState*, int32_t* count) {
  if (count == nullptr) return kAudioInvalidArgument;
  *count = 1;
  return kAudioOk;
}

int32_t CopySingleDriverName(const char* text, char* name, int32_t size) {
  if (name == nullptr || size < 1) return kAudioInvalidArgument;
  const size_t length = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(name, text, length);
  name[length] = 0;
  return kAudioOk;
}

int32_t CopyDriverNameWide(const char* text, char16_t* name, int32_t size) {
  // A null name is accepted here and nothing is written, unlike in CopySingleDriverName, which
  // refuses it.
  if (name == nullptr) return kAudioOk;
  if (size < 1) return kAudioInvalidArgument;
  const uint8_t* source = reinterpret_cast<const uint8_t*>(text);
  // Device names are short; a longer text is cut like one that does not fit the caller's buffer.
  char16_t units[kDriverNameUnits];
  char16_t* target = units;
  DecodeUtf8ToUtf16(&source, source + std::strlen(text), &target, units + kDriverNameUnits, kUtf16ConversionLenient);
  // One unit is kept back for the terminator: with size 8, at most 7 units are copied, and size 1
  // gives an empty name.
  const size_t count = std::min(static_cast<size_t>(target - units), static_cast<size_t>(size - 1));
  std::memcpy(name, units, count * sizeof(char16_t));
  name[count] = 0;
  return kAudioOk;
}

int32_t GetDevicelessDriverCaps(OutputState*, int32_t, uint32_t* caps) {
  if (caps == nullptr) return kAudioInvalidArgument;
  *caps |= kDevicelessOutputCaps;
  return kAudioOk;
}

void FillDevicelessDescriptor(OutputDescriptor* descriptor, const char* name, uint32_t polled,
                              OutputGetDriverInfo driverInfo, OutputInit init, OutputPlain close, int32_t type,
                              uint32_t instanceSize) {
  // Slots not set below stay null, so an output that needs more must add them after this call;
  // added earlier, they would be wiped.
  std::memset(static_cast<void*>(descriptor), 0, sizeof(*descriptor));
  descriptor->name = name;
  descriptor->version = kOutputDescriptorVersion;
  descriptor->polled = polled;
  descriptor->getNumDrivers = GetSingleDriverCount;
  descriptor->getDriverInfo = driverInfo;
  descriptor->getDriverCaps = GetDevicelessDriverCaps;
  descriptor->init = init;
  descriptor->close = close;
  descriptor->type = type;
  descriptor->instanceSize = instanceSize;
}

int32_t AllocateOutputBuffer(int32_t format, uint32_t frames, int32_t channels, void** block, uint32_t* bytes) {
  uint32_t size = 0;
  const int32_t result = SampleFormatBytes(format, frames, channels, &size);
  if (result != kAudioOk) return result;
  // Format 0, zero frames or no channels in a linear format all end here, before an empty block is
  // requested.
  if (size == 0) return kAudioUnsupported;
  void* memory = GetAudioMemory().Allocate(size, __FILE__, __LINE__, 0, true);
  if (memory == nullptr) return kAudioOutOfMemory;
  *block = memory;
  *bytes = size;
  return kAudioOk;
}
