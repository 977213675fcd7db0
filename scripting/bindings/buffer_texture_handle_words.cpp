/*
 * Turns one list element into plain words: the buffer pointer becomes its device handle and the
 * texture pointer its object id, so the words hold neither pointer.
 */
#include "scripting/bindings/buffer_texture_handle_words.h"

#include <cstring>

#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/textures/texture.h"

bool ConvertBufferAndTextureHandles(const void* element, void* words) {
  BufferAndTextureRecord record;
  std::memcpy(&record, element, sizeof record);
  BufferAndTextureWords out;
  out.bufferHandle = record.buffer != nullptr ? record.buffer->handle : 0;
  out.textureId = GetGlobalObjectIdOf(record.texture);
  // The handle's words need not be aligned for the record.
  std::memcpy(words, &out, sizeof out);
  return true;
}
