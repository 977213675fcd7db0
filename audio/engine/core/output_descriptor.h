// The output form of a plug-in descriptor: the static record an output plug-in fills in its getter
// (drivers, initialisation, the polled feed, recording), which the registry copies and every output
// instance copies again.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

// Declared only: this header handles the state purely by pointer. Every callback takes it as its
// first argument, so a plug-in can serve several instances without globals.
struct OutputState;

// Output type codes (the descriptor's type); 0 asks for the default choice and is no output's.
constexpr int32_t kOutputKindDefault = 0;
// The codes have gaps, so they can be compared but not used as indexes into a dense table.
constexpr int32_t kOutputKindNoSound = 2;
constexpr int32_t kOutputKindNoSoundNonRealtime = 4;
constexpr int32_t kOutputKindWavWriter = 5;
constexpr int32_t kOutputKindAlsa = 8;

constexpr uint32_t kOutputDescriptorVersion = 0x00010100;

// Driver capability bits.
constexpr uint32_t kOutputCapsMultichannel = 0x4;
// Each capability has a bit of its own, so a driver reports a combination: 16-bit and float
// samples together are 0x10 | 0x80 = 0x90.
constexpr uint32_t kOutputCapsPcm8 = 0x8;
constexpr uint32_t kOutputCapsPcm16 = 0x10;
constexpr uint32_t kOutputCapsPcm24 = 0x20;
constexpr uint32_t kOutputCapsPcm32 = 0x40;
constexpr uint32_t kOutputCapsFloat = 0x80;
struct MemoryReport;

using OutputGetCount = int32_t (*)(OutputState* state, int32_t* count);
using OutputGetDriverInfo = int32_t (*)(OutputState* state, int32_t driver, char* name, int32_t size);
using OutputGetDriverCaps = int32_t (*)(OutputState* state, int32_t driver, uint32_t* caps);
using OutputInit = int32_t (*)(OutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t channels,
                               int32_t* format, uint32_t blockLength, int32_t blockCount, void* extra);
using OutputPlain = int32_t (*)(OutputState* state);
using OutputGetHandle = int32_t (*)(OutputState* state, void** handle);
using OutputGetPosition = int32_t (*)(OutputState* state, uint32_t* frames);
using OutputLock = int32_t (*)(OutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                               uint32_t* firstLength, uint32_t* secondLength);
using OutputUnlock = int32_t (*)(OutputState* state, void* first, void* second, uint32_t firstLength,
                                 uint32_t secondLength);
using OutputGetSampleMaxChannels = int32_t (*)(OutputState* state, uint32_t mode, int32_t format);
using OutputGetDriverInfoEx = int32_t (*)(OutputState* state, int32_t driver, char* name, int32_t size,
                                          unsigned char identifier[16]);
using OutputGetDriverInfoWide = int32_t (*)(OutputState* state, int32_t driver, char16_t* name, int32_t size,
                                            unsigned char identifier[16]);
using OutputGetDriverCapsEx = int32_t (*)(OutputState* state, int32_t driver, uint32_t* caps, int32_t* rate,
                                          int32_t* speakerMode);
using OutputGetDriverCapsEx2 = int32_t (*)(OutputState* state, int32_t driver, uint32_t* caps, int32_t* rate,
                                           int32_t* speakerMode, int32_t* voices);
using OutputInitEx = int32_t (*)(OutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t channels,
                                 int32_t* format, int32_t* speakerMode, uint32_t blockLength, int32_t blockCount,
                                 void** engineWord, void* extra);
using OutputCreateSample = int32_t (*)(OutputState* state, uint32_t mode, void* description, void** sample);
using OutputRecordStart = int32_t (*)(OutputState* state, void* channel, void* sound, int32_t loop);
using OutputRecordStop = int32_t (*)(OutputState* state, void* channel);
using OutputRecordGetPosition = int32_t (*)(OutputState* state, void* channel, uint32_t* frames);
using OutputRecordLock = int32_t (*)(OutputState* state, void* channel, uint32_t offset, uint32_t length, void** first,
                                     void** second, uint32_t* firstLength, uint32_t* secondLength);
using OutputRecordUnlock = int32_t (*)(OutputState* state, void* channel, void* first, void* second,
                                       uint32_t firstLength, uint32_t secondLength);
using OutputGetRecordDriverCaps = int32_t (*)(OutputState* state, int32_t driver, uint32_t* caps, int32_t* minimumRate,
                                              int32_t* maximumRate);
using OutputSetReverb = int32_t (*)(OutputState* state, const void* properties);
using OutputReportMemory = int32_t (*)(OutputState* state, MemoryReport* report);

// Field order is part of the contract: a plug-in built against a different order would be called
// through the wrong pointers. A plain copy shares the name's characters, which must therefore
// outlive every copy, and also takes over the list pointers of registryLink, which describe the
// original's place and not the copy's.
struct OutputDescriptor {
  const char* name;
  uint32_t version;
  // 1: the engine feeds the output through getPosition, lock and unlock from a mixer thread of its
  // own; 0: the output pulls the mix itself.
  uint32_t polled;
  OutputGetCount getNumDrivers;
  OutputGetDriverInfo getDriverInfo;
  OutputGetDriverCaps getDriverCaps;
  // Rate and format are passed by pointer, so the output can hand back what it settled on; the
  // channel count is passed by value.
  OutputInit init;
  // Shares its function type with update, start and stop, so the compiler won't notice if two of
  // them are swapped in a plug-in's record.
  OutputPlain close;
  OutputPlain update;
  OutputGetHandle getHandle;
  OutputGetPosition getPosition;
  // Returns two spans, so a range that runs past the end of a ring buffer can be given in place:
  // offset 900 and length 200 in a buffer of 1000 give 100 at the end and 100 at the start.
  OutputLock lock;
  // Takes back both spans with their lengths, as lock returned them.
  OutputUnlock unlock;
  // Written by the registry.
  AudioListNode registryLink;
  uint32_t registryReserved;
  int32_t type;
  uint32_t instanceSize;
  uint32_t reserved0;
  uint32_t pluginHandle;
  OutputGetSampleMaxChannels getSampleMaxChannels;
  // The identifier parameter is really a plain pointer, so its size of 16 is not checked by the
  // compiler; the caller must supply that many bytes.
  OutputGetDriverInfoEx getDriverInfoEx;
  OutputGetDriverInfoWide getDriverInfoW;
  // Adds a rate and a speaker mode to the capability bits; the next form adds a voice count as
  // well.
  OutputGetDriverCapsEx getDriverCapsEx;
  OutputGetDriverCapsEx2 getDriverCapsEx2;
  // Unlike init, also passes the speaker mode by pointer, so it can be changed by the output too.
  OutputInitEx initEx;
  OutputPlain start;
  OutputPlain stop;
  // The description and the sample are untyped here, so both sides must agree on what they point
  // to.
  OutputCreateSample createSample;
  void* reservedSlot;
  // The recording drivers are counted apart from the playback ones, so a driver index is valid
  // only with the group of calls it was counted for.
  OutputGetCount getRecordNumDrivers;
  OutputGetDriverInfoEx getRecordDriverInfo;
  OutputGetDriverInfoWide getRecordDriverInfoW;
  OutputGetRecordDriverCaps getRecordDriverCaps;
  // The channel given here is also a parameter of the other recording calls, which lets one output
  // state tell several recordings apart.
  OutputRecordStart recordStart;
  OutputRecordStop recordStop;
  OutputRecordGetPosition recordGetPosition;
  // Follows the two-span form of the playback lock, with the channel added, so a wrapped range
  // needs the same handling of both parts.
  OutputRecordLock recordLock;
  OutputRecordUnlock recordUnlock;
  OutputSetReverb setReverbProperties;
  // Gets the same report type that MixGroup::ReportMemory fills, so an output's memory can be
  // added to the engine's totals.
  OutputReportMemory getMemoryUsed;
};
