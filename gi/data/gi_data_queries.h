// One-line queries of GI data objects the runtime's tasks size their buffers by, and the update
// flag a task raises on a record. Sizes are -1 when the object is refused (one severity-16 report).
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// Sizes from stored counts are computed wide: bytes when they fit a signed 32-bit answer, else one
// severity-16 report naming the operation and -1.
int32_t GiFitSize(int64_t bytes, const char* operation);

// 16 bytes per QXSG cluster plus 4.
int32_t GiSgGetClusterTableSize(const GiSgObject* object);
// The cube work area: six faces of (a / 2)^2 four-float texels (at least one texel), and with the
// QXSC blob 8 bytes per key rounded up to 16 and 16 bytes per b (a and b the object's header words).
int32_t GiScGetCubeWorkSize(const GiScObject* object);
// Sets the flag word to 1 (true); a null flag gives a severity-16 report and false.
bool GiSetUpdateFlag(uint32_t* updateFlag);

// --- Cube sample data (a GiScObject with its QXSI companion; refused objects: -1, null or false) ---
struct DirectionBlockCache;
// n, the QXSI sample count, and k, its item count.
int32_t GiScGetSampleCount(const GiScObject* object);
int32_t GiScGetItemCount(const GiScObject* object);
// n zero bytes into buffer; returns it.
uint8_t* GiScClearSampleBytes(uint8_t* buffer, const GiScObject* object);
// n bytes of trunc(clamp(value, 0, upper) x 255).
bool GiScFillSampleBytes(const GiScObject* object, uint8_t* buffer, float value);
// Mode -1: n bytes; mode 0: one bit per sample and a spare byte; other modes 0.
int32_t GiScGetSampleBufferSize(const GiScObject* object, int32_t mode);
// Kind 2: n; kind 3: 0; kinds 0, 1, 4, 5: one bit per sample and a spare byte; above 5: 0, unchecked.
int32_t GiScGetBufferSizeByKind(const GiScObject* object, uint32_t kind);
// Item key index (kGiInvalidKey for a refused object or an index outside 0..k-1).
GiHashKey GiScGetItemKey(const GiScObject* object, int32_t index);
// A texel buffer of n texels in the given texel format: its size, and its set-up.
int32_t GiScGetOutputSize(const GiScObject* object, int32_t mode);
uint8_t* GiScInitOutput(uint8_t* texelBuffer, const GiScObject* object, int32_t mode);
// The direction-block cache of the object's items over a QXVS blob of type 8: its size, and its
// set-up in a block of that size (16-byte aligned).
int32_t GiScGetVsBufferSize(const GiScObject* object, const void* vsBlob);
DirectionBlockCache* GiScInitVsBufferLayout(DirectionBlockCache* cache, const GiScObject* object, const void* vsBlob);
// One byte per item, the sum of each of the four cells around direction that holds its bit, by the
// cells' weights (the cache must carry the QXVS blob's tag).
bool GiScCombineVsPlanes(const float direction[4], const GiScObject* object, const void* vsBlob,
                         DirectionBlockCache* cache, uint8_t* output);
// Whether the QXSI companion is there; no check, no report.
// Entry point for callers asking a cube object for its companion: game's cube objects always hold both
// blobs (the store refuses others), so no part of game calls it.
bool GiScHasCompanion(const GiScObject* object);

// Width and height of level: the object's level-0 size shifted right by level mod 32; -1 and false
// when refused.
bool GiSgGetLevelSize(const GiSgObject* object, int32_t level, int32_t* width, int32_t* height);

// Output records of a system's QXIW outputs (c outputs): 4-byte words, binary16 pairs or bytes after a
// 32-byte head. A null object answers -1 without a report.
int32_t GiIwGetWordOutputSize(const GiIwObject* object);
int32_t GiIwGetPairOutputSize(const GiIwObject* object);
int32_t GiIwGetByteOutputSize(const GiIwObject* object);

// The override workspace: 8 bytes per match the key tables can produce.
int32_t GiGatherGetKeyTableSize(const GiGatherObject* object);
