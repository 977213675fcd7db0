// The point list of a system's QXIW data: its counts, the sizes of the buffers the runtime keeps for
// it, and one decoded point. Points are grouped for quantisation (a group's bounds hold the byte
// positions of its points) and come in quartets that share one normal and one extra byte. Every
// operation first checks the object (ValidateBlobKindIW without the layout record); a refused
// object gives one severity-16 report and -1 or false.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// One decoded point, fields in the order the callers' records hold them.
struct GiIwPoint {
  float position[3];
  float normal[3];
  float colour[3];  // written only by GiIwGetPointLit
  uint8_t reserved[3];
  uint8_t extra;    // the quartet's extra byte
  int32_t group;
};
static_assert(sizeof(GiIwPoint) == 44);

// P, the number of points.
int32_t GiIwGetPointCount(const GiIwObject* object);
// Mode -1: Q rounded up to a multiple of 32; mode 0: one bit per point in whole words,
// ((P + 7) / 8) rounded up to a multiple of 4; any other mode 0.
int32_t GiIwGetMaskSize(const GiIwObject* object, int32_t mode);
// Kind 2: the mode -1 size; kinds 0, 1, 4, 5: the mode 0 size; kind 3 and kinds above 5: 0,
// without looking at the object.
int32_t GiIwGetBufferSizeByKind(const GiIwObject* object, uint32_t kind);
// The group output texel buffer: (g2 + g3 + 1) texels of the format after the 32-byte header.
int32_t GiIwGetGroupOutputSize(const GiIwObject* object, int32_t format);
// A texel buffer of Q texels of the format: Q x BytesPerTexel(format) + 32 (the two names report
// themselves).
int32_t GiIwGetTexelOutputSize(const GiIwObject* object, int32_t format);
int32_t GiIwGetOutputSize(const GiIwObject* object, int32_t format);
// The directional output of D directions: (12 D + 1) Q + 48.
int32_t GiIwGetDirectionalOutputSize(const GiIwObject* object, int32_t directions);
// The point state of D probe entries per element: P / 4 + (12 D + 34) Q + 112, which holds a state
// of texel format 0 or 1, its nested record and the alignment gap before it.
int32_t GiIwGetPointStateSize(const GiIwObject* object, int32_t directions);

// Point index decoded into *point (position, normal, extra byte, group); the colour is left alone.
// A null point or an index outside 0..P-1 is one severity-16 report and false.
bool GiIwGetPoint(const GiIwObject* object, GiIwPoint* point, int32_t index);
// The same, with the colour: red, green and blue of texel (the point's group) of the buffer (a
// texel buffer of format 0, or 1 read from halves; zero for a format without storage or a texel
// the buffer does not hold), or 0, 0, 0 without a buffer.
bool GiIwGetPointLit(const GiIwObject* object, GiIwPoint* point, int32_t index, const uint8_t* buffer);
