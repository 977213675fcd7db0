// What one run of the cube-map update hands the sampling kernels: the cube map's data object, each
// item's input texture (or its alternative input), the face buffers and the optional per-texel
// inputs. The kernels only read it.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

struct GiIwPointState;

// The input texture of one item. redFirst and scale are read only for formats 2 and 6.
struct CubeInputTexture {
  int32_t width;
  int32_t height;
  int32_t rowPitch;  // bytes from one row to the next
  const void* texels;
  uint32_t format;   // 0 four halves, 4 R11G11B10F, 5 RGB9E5, 2 and 6 the 8-bit forms
  uint32_t redFirst;
  float scale;
};

// The image record a driver builds for one kernel call: the texture's first four fields reordered,
// and for formats 2 and 6 its byte order and the reciprocal of its scale.
struct GiImageDesc {
  const void* texels;
  int32_t width;
  int32_t height;
  int32_t rowPitch;
  int32_t redFirst;
  float scale;
};

struct CubeMapUpdateRequest {
  const GiScObject* scObject;                    // its QXSI blob gives the face size and the item count
  const CubeInputTexture* const* inputTextures;  // one per item; null for an item without a texture
  const void* const* probeInputs;                // one per item: the input of an item without a texture
  uint32_t outputFormat;                         // PackTexel format of the faces: 0, 2, 4, 5 or 6
  uint32_t redFirst;
  float outputScale;
  uint8_t buildHalfLevel;                        // also build the half-size level and the smaller ones
  void* faces[6];                                // level 0 of each face, its smaller levels after it
  const uint32_t* albedo;                        // 6 x o x o values, or null
  const uint32_t* emissive;                      // 6 x o x o values, or null
  float emissiveScale[4];
  const uint8_t* const* extraInputs;             // texel buffers, one texel per sample
  uint32_t extraInputCount;
  const GiIwPointState* const* transparencySources;  // one per item, or null; an entry may be null
  uint8_t* transparencyBytes;

  // Every pointer null, every count and flag 0, the output scale 1 and the emissive scale zero.
  CubeMapUpdateRequest* Reset() {
    *this = CubeMapUpdateRequest{};
    outputScale = 1.0f;
    return this;
  }
};

// The QXSI header words the pass reads.
constexpr int kGiQxsiFaceSizeOffset = 40;
constexpr int kGiQxsiItemCountOffset = 44;
