// The point state the runtime keeps per QXIW object: the lighting of its Q output elements, their
// probe lookups, one level byte per point quartet and a nested byte record of one level per
// element, behind a self-describing 64-byte header. These operations lay it out, move the lookup
// positions along the elements' vectors, set a uniform level and stamp a shape's level into the
// quartet bytes. They write only the record they are given and take no lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gi/data/gather/shape_stamping.h"
#include "gi/data/gi_data_objects.h"

// Offsets are in bytes from the record's start: Q texels of format f from 64, then Q base positions
// of four floats (O1), D Q probe entries of 12 bytes (O2), Q entry counts (O3), E level bytes (O4),
// and at O5 (O4 + E rounded up to 16) a GiIwOutputRecord of Q bytes.
struct GiIwPointState {
  GiHashKey key;
  int32_t texelCount;         // Q
  int32_t texelFormat;        // f
  int32_t positionsOffset;    // O1 = 64 + Q x BytesPerTexel(f)
  int32_t positionCount;      // Q
  int32_t entriesOffset;      // O2 = O1 + 16 Q
  int32_t entriesPerElement;  // D
  int32_t countsOffset;       // O3 = O2 + 12 D Q
  int32_t levelsOffset;       // O4 = O3 + Q
  float lastOffset;           // the base offset last applied to the positions
  int32_t recordOffset;       // O5
  uint8_t unwritten[8];

  // Writes the header fields (key to O5, the last offset 0) and nothing else.
  static GiIwPointState* Initialize(GiIwPointState* state, const GiHashKey& key, int32_t q, int32_t e, int32_t d,
                                    int32_t f);
  uint8_t* At(int32_t offset) { return reinterpret_cast<uint8_t*>(this) + offset; }
};
static_assert(sizeof(GiIwPointState) == 64 && offsetof(GiIwPointState, texelCount) == 16 &&
              offsetof(GiIwPointState, texelFormat) == 20 && offsetof(GiIwPointState, positionsOffset) == 24 &&
              offsetof(GiIwPointState, positionCount) == 28 && offsetof(GiIwPointState, entriesOffset) == 32 &&
              offsetof(GiIwPointState, entriesPerElement) == 36 && offsetof(GiIwPointState, countsOffset) == 40 &&
              offsetof(GiIwPointState, levelsOffset) == 44 && offsetof(GiIwPointState, lastOffset) == 48 &&
              offsetof(GiIwPointState, recordOffset) == 52);

// The checked set-up (the object, the record and D >= 0; null with one report otherwise) of a state of
// format 0 in GiIwGetPointStateSize(object, D) bytes.
GiIwPointState* GiIwInitPointState(GiIwPointState* record, const GiIwObject* object, int32_t directions);
// Lays the record out, clears it, computes the base positions at offset 0 and sets level 0; the
// nested record gets the object's key and Q zero bytes. Writes nothing past
// GiIwGetPointStateSize(object, D). The object is trusted.
GiIwPointState* InitializePointState(const GiIwObject* object, int32_t directions, GiIwPointState* record,
                                     int32_t format);
// Base position i = the centre of element i's bounds + its vector, normalised, x offset; skipped
// when offset is the one last applied and force is false. False (one report) for a refused object
// or a null record.
bool SetPointStateOffset(const GiIwObject* object, GiIwPointState* record, float offset, bool force);
// Every quartet's level byte trunc(clamp(level, 0, 1) x 255), and every nested byte (when the nested
// record's count is not 0) trunc(clamp(level x 255, 0, 255) + 0.5).
bool SetPointStateLevel(const GiIwObject* object, GiIwPointState* record, float level);

// Blends the shape's level V into the level byte of each quartet by the quartet's weight W (the sum
// of its four points' weights, limited to 0..1): byte = trunc((1 - W) byte) + trunc(V W); then each
// element's nested byte becomes the rounded average of its quartets' bytes (255 for an element
// without quartets). Checks nothing. The two shape kinds (sphere, box), and the body they share.
void StampShapeOnPointState(const GiIwObject* object, GiIwPointState* record, const GiShapeRecord& shape);
void StampShapeOnPointStateB(const GiIwObject* object, GiIwPointState* record, const GiShapeRecord& shape);
void StampShapeOnPointStateWithWeights(const GiIwObject* object, GiIwPointState* record, const GiShapeRecord& shape,
                                       GiShapeWeightFunction weights);
