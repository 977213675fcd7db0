// In-place byte-order conversion of GI data blobs and objects, for data written on a machine of the
// other byte order. Direction 0 touches nothing; direction 2 (from foreign order) converts a header
// before the body it describes, any other direction (1: to foreign order) after it, so that every
// count and offset is read while native. The converters trust the data: run GiCheckSlotFits first.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

constexpr int32_t kGiNoConversion = 0;
constexpr int32_t kGiToForeignOrder = 1;
constexpr int32_t kGiFromForeignOrder = 2;

// Converts the blob of a filled slot by its kind; kinds without a layout stay as they are.
void ConvertDataBlockByteOrder(int32_t direction, const GiDataSlot& slot);
// The converters of kinds 6, 8 and 11 (ConvertDataBlockByteOrder calls them).
// Entry point for callers holding a bare kind-6 blob: game converts blobs by their slot's kind through
// ConvertDataBlockByteOrder; no part of game calls it.
void ConvertGatherTableByteOrder(int32_t direction, void* blob);
// Entry point for callers holding a bare kind-8 blob: game converts blobs by their slot's kind through
// ConvertDataBlockByteOrder; no part of game calls it.
void ConvertKeyTablesByteOrder(int32_t direction, void* blob);
// Entry point for callers holding a bare kind-11 blob: game converts blobs by their slot's kind through
// ConvertDataBlockByteOrder; no part of game calls it.
void ConvertQxsiByteOrder(int32_t direction, void* blob);
// The 80-byte QXSI header: eight floats and the eleven words at 32 to 72.
// Entry point for callers converting a detached 80-byte header: the kind-11 walk converts the header with its
// blob in game; no part of game calls it.
void ConvertQxsiHeaderByteOrder(void* header);

// Whole objects: the header fields that hold no counts, then every filled slot. The version-12
// object converts its key here; the others leave the header to the header converters, which the
// loaders run before reading the slots (the version-37 raw array is sized by its header).
void ConvertRecord12ByteOrder(int32_t direction, GiGatherObject* object);
void ConvertRecord37ByteOrder(int32_t direction, GiSgObject* object);
void ConvertRecord16ByteOrder(int32_t direction, GiIwObject* object);
void ConvertRecord30ByteOrder(int32_t direction, GiShObject* object);
void ConvertRecord37Header(int32_t direction, GiSgObject* header);
void ConvertRecord30Header(int32_t direction, GiShObject* header);
void ConvertRecord16Header(int32_t direction, GiIwObject* header);
// Both fields of the cube object's header (the key and a, b); its blobs convert by their kinds.
// Entry point for callers of the cube object's stored form: game reads its cube objects as two bare blobs in
// the machine's order, so no part of game calls it.
void ConvertScObjectByteOrder(int32_t direction, GiScObject* object);
// Default headers, read over by the stored ones.
void InitRecord37Header(GiSgObject* header);
void InitRecord30Header(GiShObject* header);

// A blob read without a slot record, of byteSize bytes: its kind is told by the tag at 0 in either
// byte order (QXRD, QXSG, QXSC). Blobs of another tag, or too short for one, stay as they are.
void GiConvertBareBlob(void* blob, int32_t byteSize, int32_t direction);
void ConvertBareBlobByteOrder(int32_t direction, void* blob, int32_t byteSize);
