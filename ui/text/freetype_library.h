// FreeType on the engine allocator: its memory callbacks served under the font tag, and the library
// created with a memory record the engine owns for the library's whole life.
#pragma once

#include "ui/text/freetype_types.h"

void* FreeTypeAllocate(FT_Memory memory, long size);
void FreeTypeFree(FT_Memory memory, void* block);
void* FreeTypeReallocate(FT_Memory memory, long currentSize, long newSize, void* block);

// {null, FreeTypeAllocate, FreeTypeFree, FreeTypeReallocate}.
const FT_MemoryRec_& GetEngineFreeTypeMemory();

// Copies the template into a record of its own and makes the library on it with the default
// modules. 0, or FreeType's error (7 when the record cannot be allocated); no library on an error.
int InitFreeTypeLibrary(FT_Library* library, const FT_MemoryRec_& memoryTemplate);
// Ends the library and frees its record; null does nothing. Always 0.
int DoneFreeTypeLibrary(FT_Library library);
