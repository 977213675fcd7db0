// The words a script handle keeps of a list element that names a compute buffer and a texture: the
// buffer's device handle and the texture's object id, the form value sheets and command buffers
// use for both.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class ComputeDataBuffer;
class Texture;

struct BufferAndTextureRecord {
  const ComputeDataBuffer* buffer;  // null: none
  const Texture* texture;           // null: none
};

struct BufferAndTextureWords {
  uint32_t bufferHandle;     // 0: none
  GlobalObjectId textureId;  // 0: none
};

// A converter for NewHandleArrayFromList: element is a BufferAndTextureRecord, words a
// BufferAndTextureWords. Every element gives a handle, even one that names neither.
// Entry point for binding rows that hand out buffer-and-texture lists: no row of game does yet.
bool ConvertBufferAndTextureHandles(const void* element, void* words);
