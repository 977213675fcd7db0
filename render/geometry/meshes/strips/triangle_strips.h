// Triangle strips: expanding a 16-bit strip into a triangle list (16- or 32-bit), and turning an
// indexed triangle list into one single strip through triangle adjacency. Odd windows of a strip
// are written with their first two corners exchanged so that every triangle keeps its winding;
// windows with a repeated index are degenerate and give nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"

// Output vectors on the calling thread's temporary heap (tag 1).
using TempWordVector = DynamicArray<uint32_t>;
using TempHalfVector = DynamicArray<uint16_t>;

// Windows (i, i+1, i+2) with three different indices.
size_t CountStripTriangles(const uint16_t* strip, size_t count);
// Writes the triangles of the strip; returns the end of what was written.
uint16_t* StripToTriangles16(const uint16_t* strip, size_t count, uint16_t* out);
// Entry point for callers outside the engine: nothing in game calls it.
uint32_t* StripToTriangles32(const uint16_t* strip, size_t count, uint32_t* out);
// The same for an out with room for 3 x (count - 2) values, which may be written beyond the
// returned end: every window is stored and only the kept ones advance, without branches.
uint16_t* StripToTrianglesWithRoom16(const uint16_t* strip, size_t count, uint16_t* out);
// Two triangles per quad (a, b, c, d): a, b, c and a, c, d; returns the end of what was written.
uint16_t* QuadsToTriangles16(const uint16_t* quads, size_t quadCount, uint16_t* out);
// Grow the vector by the strip's triangles behind its contents; false (vector unchanged) when the
// vector cannot grow.
bool AppendStripAsTriangles16(const uint16_t* strip, size_t count, DynamicArray<uint16_t>& out);
bool AppendStripAsTriangles32(const uint16_t* strip, size_t count, DynamicArray<uint32_t>& out);

// One strip for indexCount / 3 triangles (trailing indices ignored; triangles with a repeated index
// skipped). False, with out empty, for an empty input, an edge shared by three or more triangles or
// storage that cannot be had. On success out holds the strip with capacity exactly its length.
bool ConvertTrianglesToStrip(const uint32_t* indices, size_t indexCount, TempWordVector& out);
