// Resampling a cube map of four floats per texel to another power-of-two size: 3 x 3 filtered passes
// that double or halve the size until it is reached (one pass at the same size), the first one
// rotating every sampling direction; the result is packed into six face buffers.
#pragma once
#include <cstdint>

struct CubeResampleRequest {
  const void* source;  // six faces of s x s texels of four floats, face after face, row by row
  int32_t sourceSize;  // s, a power of two
  int32_t unused[2];
  float rotation[4][4];  // direction' = x row 0 + y row 1 + z row 2 + w row 3
  int32_t targetSize;    // t, a power of two
  void* faces[6];
  uint32_t outputFormat;     // PackTexel's format
  uint32_t formatParameter;  // PackTexel's byte-order flag
  float outputScale;

  // Nothing to read or write, sizes 0, the identity rotation, format 0, scale 1.
  static CubeResampleRequest* Construct(CubeResampleRequest* request);
};

// max(s, t)^2 x 192 bytes (twelve faces of four floats at the larger size), or -1 unless both sizes
// are positive powers of two.
int32_t GetCubeResampleScratchSize(const CubeResampleRequest* request);

// Refuses with one severity-8 report and false: a null request, scratch, source or face; a size
// below 1 or not a power of two; a scratch not 16-byte aligned. Otherwise resamples through the
// scratch (GetCubeResampleScratchSize bytes), packs the faces, and gives the time taken in
// microseconds (-1 above the limit) when elapsedOut is not null.
bool ResampleCubeMap(const CubeResampleRequest* request, void* scratch, int32_t* elapsedOut);

// The unit direction through (u, v) in [0, 1]^2 of face 0 to 5 (+x, -x, +y, -y, +z, -z), w = 0;
// the zero vector for another face.
void CubeFaceDirection(int32_t face, float u, float v, float out[4]);
