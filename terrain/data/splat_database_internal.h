// What the alpha-map and base-map halves of SplatDatabase share: texture look-ups, the owner's id for
// reports and a scratch buffer that stays on the stack when it is small.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/core/object_ids.h"

class Object;
class SplatDatabase;
class Texture2D;

Texture2D* AsSplatTexture(Object* object);
// lockedLookup asks the object table without loading a file.
Texture2D* ResolveSplatTexture(GlobalObjectId id, bool lockedLookup);
int32_t SplatDatabaseOwnerId(const SplatDatabase& database);

// Up to 1996 bytes on the stack, else temporary memory; data is null (and reported by the
// allocator) when that cannot be had.
struct SplatScratch {
  SplatScratch(size_t bytes, const char* file, int line);
  ~SplatScratch();
  SplatScratch(const SplatScratch&) = delete;
  SplatScratch& operator=(const SplatScratch&) = delete;

  alignas(16) unsigned char stack[1996];
  void* data = nullptr;
  size_t size;
  bool heap = false;
};
