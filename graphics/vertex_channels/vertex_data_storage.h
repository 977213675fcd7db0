// The rules of a vertex data's stored form that do not depend on the archive: upgrading the older
// forms of the channel records (none, or six), rebuilding the in-memory layout from what was stored
// (offsets, strides and stream offsets are never stored), and accepting the stored block only when
// it covers that layout. The archive transfers call these in stored order.
#pragma once

#include <cstdint>

#include "graphics/vertex_channels/vertex_data.h"

// Record counts of the stored forms: the oldest had none, an older one six (no texture sets 2, 3).
constexpr uint32_t kStoredChannelRecordsNone = 0;
constexpr uint32_t kStoredChannelRecordsOld = 6;
constexpr uint32_t kStoredChannelRecords = kVertexChannelCount;

// Rebuilds vertexData's layout (data untouched) from the stored channel mask, vertex count and
// records. Any record count other than 0, 6 or 8 is reported and gives no channels (false).
bool RebuildStoredVertexLayout(VertexData& vertexData, uint32_t storedMask, uint32_t vertexCount,
                               const VertexChannelInfo* records, uint32_t recordCount);

// Frees the old block and makes a zeroed block for storedSize bytes of vertices. A size smaller
// than the rebuilt layout needs is reported and empties the vertex data (no channels, no vertices,
// no block): the caller then skips the stored bytes. Null for an empty block, a refused one, or one
// that could not be had.
uint8_t* PrepareStoredVertexBlock(VertexData& vertexData, uint32_t storedSize);
