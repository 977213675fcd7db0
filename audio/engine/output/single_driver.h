// What the device-less outputs answer alike: one driver, named by the output's name text, with
// multichannel output in every linear format.
#pragma once

#include <cstdint>

#include "audio/engine/core/output_descriptor.h"

// The capability bits the device-less outputs report: multichannel and every linear format.
constexpr uint32_t kDevicelessOutputCaps = 0xFC;

// count 1. Null count: 37.
int32_t GetSingleDriverCount(OutputState* state, int32_t* count);
// At most size - 1 characters and a terminator; null name or size below 1: 37.
int32_t CopySingleDriverName(const char* text, char* name, int32_t size);
constexpr int32_t kDriverNameUnits = 256;
// The UTF-8 text as UTF-16 (at most kDriverNameUnits units of it), at most size - 1 units and a terminator; null name: nothing (0); size
// below 1: 37.
int32_t CopyDriverNameWide(const char* text, char16_t* name, int32_t size);
// Sets the bits 0xFC in *caps. Null: 37.
int32_t GetDevicelessDriverCaps(OutputState* state, int32_t driver, uint32_t* caps);

// Clears the descriptor and fills what these outputs share: name, version, the polled flag, the one
// driver's count, information and caps, init, close, type and instance size.
void FillDevicelessDescriptor(OutputDescriptor* descriptor, const char* name, uint32_t polled,
                              OutputGetDriverInfo driverInfo, OutputInit init, OutputPlain close, int32_t type,
                              uint32_t instanceSize);

// A zero-filled buffer of frames frames of the format: 25 for formats without a size (or none),
// 43 when the memory refuses; *block and *bytes are set only on success.
int32_t AllocateOutputBuffer(int32_t format, uint32_t frames, int32_t channels, void** block, uint32_t* bytes);
