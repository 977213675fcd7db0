// Result codes of the platform's component calls: negative values fail. The few codes the speech
// features meet, by their platform values.
#pragma once

#include <cstdint>

using PlatformResult = int32_t;

constexpr PlatformResult kPlatformOk = 0;
// A success code that is not kPlatformOk: 1 passes PlatformSucceeded, so code that needs plain
// success has to compare with kPlatformOk itself.
constexpr PlatformResult kPlatformFalse = 1;
// The literal is unsigned with its top bit set, and the cast turns it into a negative int32_t:
// 0x80004001 becomes -2147467263. Without the cast, brace or sign checks would see a large
// positive number.
constexpr PlatformResult kPlatformNotImplemented = static_cast<int32_t>(0x80004001u);
constexpr PlatformResult kPlatformNoInterface = static_cast<int32_t>(0x80004002u);
constexpr PlatformResult kPlatformPointer = static_cast<int32_t>(0x80004003u);
constexpr PlatformResult kPlatformFail = static_cast<int32_t>(0x80004005u);
constexpr PlatformResult kPlatformBounds = static_cast<int32_t>(0x8000000Bu);
constexpr PlatformResult kPlatformUnexpected = static_cast<int32_t>(0x8000FFFFu);
constexpr PlatformResult kPlatformAccessDenied = static_cast<int32_t>(0x80070005u);
constexpr PlatformResult kPlatformOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr PlatformResult kPlatformInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr PlatformResult kPlatformFileNotFound = static_cast<int32_t>(0x80070002u);
constexpr PlatformResult kPlatformTimeout = static_cast<int32_t>(0x800705B4u);
constexpr PlatformResult kPlatformClassNotRegistered = static_cast<int32_t>(0x80040154u);

// Looks at the sign alone, so codes not listed above are sorted correctly too.
inline bool PlatformFailed(PlatformResult result) { return result < 0; }
inline bool PlatformSucceeded(PlatformResult result) { return result >= 0; }
