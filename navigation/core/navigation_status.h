// The 32-bit result word of the navigation core and the 64-bit polygon reference. The top bits give
// the outcome, the low bits detail that may accompany success; callers test bits, never equality.
#pragma once

#include <cstdint>

using NavigationStatus = uint32_t;

inline constexpr NavigationStatus kNavigationFailure = 0x80000000u;
inline constexpr NavigationStatus kNavigationSuccess = 0x40000000u;
inline constexpr NavigationStatus kNavigationInProgress = 0x20000000u;
inline constexpr NavigationStatus kNavigationWrongMagic = 0x00000001u;
inline constexpr NavigationStatus kNavigationWrongVersion = 0x00000002u;
inline constexpr NavigationStatus kNavigationOutOfMemory = 0x00000004u;
inline constexpr NavigationStatus kNavigationInvalidParam = 0x00000008u;
inline constexpr NavigationStatus kNavigationBufferTooSmall = 0x00000010u;
inline constexpr NavigationStatus kNavigationOutOfNodes = 0x00000020u;
inline constexpr NavigationStatus kNavigationPartialResult = 0x00000040u;

inline constexpr bool NavigationFailed(NavigationStatus status) { return (status & kNavigationFailure) != 0; }
inline constexpr bool NavigationSucceeded(NavigationStatus status) { return (status & kNavigationSuccess) != 0; }
inline constexpr bool NavigationInProgress(NavigationStatus status) { return (status & kNavigationInProgress) != 0; }

// Bits 0..15 polygon (or point-link record) index, 16..19 kind, 20..47 tile record, 48..63 salt.
// 0 is no reference.
using NavigationPolygonRef = uint64_t;

inline constexpr uint32_t kNavigationRefKindGround = 0;
inline constexpr uint32_t kNavigationRefKindPointLink = 1;

inline constexpr NavigationPolygonRef EncodeNavigationRef(uint32_t salt, uint32_t tileIndex, uint32_t kind,
                                                          uint32_t index) {
  return (static_cast<uint64_t>(salt & 0xFFFFu) << 48) | (static_cast<uint64_t>(tileIndex & 0x0FFFFFFFu) << 20) |
         (static_cast<uint64_t>(kind & 0xFu) << 16) | static_cast<uint64_t>(index & 0xFFFFu);
}
inline constexpr uint32_t NavigationRefIndex(NavigationPolygonRef ref) { return static_cast<uint32_t>(ref & 0xFFFFu); }
inline constexpr uint32_t NavigationRefKind(NavigationPolygonRef ref) {
  return static_cast<uint32_t>((ref >> 16) & 0xFu);
}
inline constexpr uint32_t NavigationRefTile(NavigationPolygonRef ref) {
  return static_cast<uint32_t>((ref >> 20) & 0x0FFFFFFFu);
}
inline constexpr uint32_t NavigationRefSalt(NavigationPolygonRef ref) { return static_cast<uint32_t>(ref >> 48); }
