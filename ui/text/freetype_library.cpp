/*
 * Runs FreeType on the engine's allocator. Each library gets a heap block with its own copy of the
 * memory record; the block joins a global list at creation and is found again by its library at
 * the end. The list has no lock, so start and end calls must not overlap.
 */
#include "ui/text/freetype_library.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "foundation/reporting/report.h"

namespace {

// FreeType does not give a library's memory record back, so each record remembers its library.
struct FreeTypeMemoryBlock {
  FT_MemoryRec_ record;
  FT_Library library;
  FreeTypeMemoryBlock* next;
};
FreeTypeMemoryBlock* gMemoryBlocks = nullptr;

}  // namespace

void* FreeTypeAllocate(FT_Memory, long size) {
  return AllocateTagged(static_cast<size_t>(size), 16, kMemoryTagFont, 0, __FILE__, __LINE__);
}

void FreeTypeFree(FT_Memory, void* block) { FreeTagged(block, kMemoryTagFont); }

void* FreeTypeReallocate(FT_Memory, long, long newSize, void* block) {
  // FreeType also passes the current size, which is not forwarded to the engine's allocator.
  return ReallocateTagged(block, static_cast<size_t>(newSize), 16, kMemoryTagFont, 0, __FILE__, __LINE__);
}

const FT_MemoryRec_& GetEngineFreeTypeMemory() {
  static const FT_MemoryRec_ memory = {nullptr, &FreeTypeAllocate, &FreeTypeFree, &FreeTypeReallocate};
  return memory;
}

int InitFreeTypeLibrary(FT_Library* library, const FT_MemoryRec_& memoryTemplate) {
  *library = nullptr;
  void* memory = AllocateAligned(sizeof(FreeTypeMemoryBlock), kMemoryTagFont, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate FreeType's memory record");
    return FT_Err_Unimplemented_Feature;
  }
  auto* block = static_cast<FreeTypeMemoryBlock*>(memory);
  block->record = memoryTemplate;
  const FT_Error error = FT_New_Library(&block->record, library);
  if (error != 0) {
    *library = nullptr;
    FreeTagged(block, kMemoryTagFont);
    return error;
  }
  FT_Add_Default_Modules(*library);
  // The block is linked after FreeType has accepted the record, so a failed start leaves nothing
  // in the list.
  block->library = *library;
  block->next = gMemoryBlocks;
  gMemoryBlocks = block;
  return 0;
}

int DoneFreeTypeLibrary(FT_Library library) {
  if (library == nullptr) return 0;
  FreeTypeMemoryBlock** link = &gMemoryBlocks;
  while (*link != nullptr && (*link)->library != library) link = &(*link)->next;
  FreeTypeMemoryBlock* block = *link;
  if (block != nullptr) *link = block->next;
  // FreeType releases its memory, the library object included, through the record, so the block
  // holding it is freed afterwards.
  FT_Done_Library(library);
  if (block != nullptr) FreeTagged(block, kMemoryTagFont);
  return 0;
}
