// The kit's fixed constants, in one place: the block writer, the traversal, the raster fill and the
// bounds tests all read them from here, so the baked data and the queries cannot disagree.
#pragma once

#include <cstdint>

// Block format.
constexpr uint32_t kVisibilityBlockMagic = 0xD600u;        // high half of word 0
constexpr uint32_t kVisibilityBlockReversedMagic = 0x00D6u;  // low half of word 0 read in the other order
constexpr uint32_t kVisibilityBlockVersion = 18;
constexpr uint32_t kVisibilityBlockDead = 0xBAADC0DEu;
constexpr uint32_t kVisibilityBlockHeaderSize = 0x14C;
constexpr uint32_t kVisibilityBlockAlignment = 16;
// ReadBlock allocates this much beyond the size word: room to align and to keep the distance word.
constexpr uint32_t kVisibilityBlockSlack = 20;

// Axis-aligned connection rectangles and cell boxes: 16-bit values times this scale are the
// fraction of the way across the world (or tile) box.
constexpr float kKitQuantisationScale = 1.0f / 65535.0f;

// The depth raster: 64 x 64 pixels in 4 x 4 tiles. A clip coordinate c maps to the pixel coordinate
// c x scale + offset on both axes (the same sign on both, so pixel row 0 lies at clip y = -1).
constexpr int32_t kKitRasterSize = 64;
constexpr int32_t kKitRasterTile = 4;
constexpr int32_t kKitRasterBlock = 16;  // job rectangles are made of 16 x 16 pixel blocks
constexpr float kKitRasterScale = 32.0f;
constexpr float kKitRasterOffset = 32.0f;
// A screen rectangle's clip area times this is its share of the raster's pixels.
constexpr float kKitAreaScale = 0.25f * static_cast<float>(kKitRasterSize * kKitRasterSize);
// What replaces a zero divisor in the projections.
constexpr float kKitDivisorReplacement = 1e-20f;

// The region box of views that bound nothing.
constexpr float kKitUnboundedExtent = 1e30f;

// Values that mean "no limit": a distance band or distance limit that never culls, a direction
// distance that nothing obstructs.
constexpr float kKitNoDistanceLimit = 3.402823466e38f;
constexpr uint16_t kKitUnobstructedDistance = 0x7F7F;

// Walks of the plane trees stop after this many steps (a corrupt tree could loop).
constexpr int32_t kKitMaxPlaneTreeSteps = 65535;

// Rank directory of the spatial index trees (one per tree, located by the header word 0x34 for
// the top tree and the tile word 0x2C for a tile tree): one 32-bit count of inner nodes before each
// run of 65536 nodes, then one 16-bit count before each run of 256 nodes (from its 65536-node run's
// start), then one 8-bit count before each run of 16 nodes (from its 256-node run's start).
constexpr uint32_t kKitRankSuperRun = 65536;
constexpr uint32_t kKitRankRun = 256;
constexpr uint32_t kKitRankSubRun = 16;

// A triangle of a connection polygon whose edge cross product is shorter than this (squared) is
// degenerate: no sphere touches it.
constexpr float kKitDegenerateTriangleCross = 1e-12f;

// Shadow workspaces: a light without a shadow distance reaches this far; a distance at or above
// the threshold sets no shadow range; an up axis shorter than this is taken from a coordinate axis.
constexpr float kKitMaxShadowDistance = 3.402823466e38f;
constexpr float kKitShadowNoLimitThreshold = 1e30f;
constexpr float kKitUpAxisThreshold = 1e-3f;
// The coverage raster of receivers seen from the light: 128 x 128 16-bit depths.
constexpr int32_t kKitCoverageSize = 128;
constexpr float kKitCoverageDepthScale = 65535.0f;
// Direction cells of the baked light-direction data: a direction ratio r in [-1, 1] of a face
// falls in column (or row) floor(r x scale + offset), clamped to 0 .. 15.
constexpr float kKitDirectionCellScale = 8.0f;
constexpr float kKitDirectionCellOffset = 8.0f;
constexpr int32_t kKitDirectionCellsPerFace = 256;
