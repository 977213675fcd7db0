// The flag words every archive carries: ArchiveFlags (the archive's first word, telling where the
// data comes from and how it is stored) and FieldMetaFlags (passed with every field and kept in the
// layout tree nodes).
#pragma once

#include <cstdint>

using ArchiveFlags = uint32_t;

// The data comes from or goes to a serialized file: references are (file index, local id) pairs.
constexpr ArchiveFlags kArchiveFromFile = 0x1;
// JSON archives: fields with kFieldSkipInJson are left out.
constexpr ArchiveFlags kArchiveSkipJsonFields = 0x2;
// Layout describer: fields with kFieldNoIndex get node index -1.
constexpr ArchiveFlags kArchiveNoIndexFields = 0x20;
// Carried into every read of an object file.
constexpr ArchiveFlags kArchiveObjectFile = 0x100;
// The stored bytes are in the other byte order.
constexpr ArchiveFlags kArchiveSwapBytes = 0x200;
// The layout tree is built to be compared with a file's stored tree.
constexpr ArchiveFlags kArchiveCompareLayout = 0x2000;
// The object is copied in memory, not loaded from or saved to a file.
constexpr ArchiveFlags kArchiveMemoryCopy = 0x4000;
// The object-file reader's second read mode.
constexpr ArchiveFlags kArchiveSecondReadMode = 0x800000;
// After the read the object's flags get 0x7E000 set and 0x80000 cleared.
constexpr ArchiveFlags kArchiveMarkLoadedObjects = 0x1000000;
// Optional fields are left out unless the object holds data for them.
constexpr ArchiveFlags kArchiveOmitEmptyOptional = 0x2000000;

using FieldMetaFlags = uint32_t;

// Carried only: character elements, colour members, byte blocks, bit masks, followed references.
constexpr FieldMetaFlags kFieldCarried = 0x1;
// A reference followed when dependencies are gathered.
constexpr FieldMetaFlags kFieldFollowReference = 0x40;
// A byte field that holds a bool.
constexpr FieldMetaFlags kFieldBool = 0x100;
// The field gets node index -1 when the describer runs with kArchiveNoIndexFields.
constexpr FieldMetaFlags kFieldNoIndex = 0x1000;
// The stream is aligned to 4 bytes after this field.
constexpr FieldMetaFlags kFieldAlignedAfter = 0x4000;
// Some descendant is aligned, so the node's byte size does not tell its stored size.
constexpr FieldMetaFlags kFieldHasAlignedChild = 0x8000;
// Skipped by the JSON archives under kArchiveSkipJsonFields.
constexpr FieldMetaFlags kFieldSkipInJson = 0x80000;
// Compact vector, quaternion and colour values; carried only.
constexpr FieldMetaFlags kFieldCompactValue = 0x200000;
// The inner 32-bit value of bit-mask fields; carried only.
constexpr FieldMetaFlags kFieldBitMaskValue = 0x400000;
// 64-bit integers written as hexadecimal text by the JSON archives.
constexpr FieldMetaFlags kFieldHex64 = 0x1000000;
// Script fields of type char, described with the unsigned 16-bit type name; carried only.
constexpr FieldMetaFlags kFieldScriptChar = 0x2000000;
