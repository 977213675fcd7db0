/*
 * Keeps the stack of accumulated meta flags, whose top is mirrored in currentFlags for the
 * functor. Pushes and pops must pair up, and a bottom entry of 0 stays so that there is a top to
 * read.
 */
#include "serialization/archives/reference_remapper.h"

ReferenceRemapper::ReferenceRemapper()
    : flags(0), reserved{0, 0}, functor(nullptr), currentFlags(0), writeBack(0), inlineFlags_{} {
  flagStack.tag = kMemoryTagThreadTemp;
  flagStack.BorrowBuffer(inlineFlags_, 0);
  flagStack.capacity = kInlineFlagEntries | kDynamicArrayNotOwned;
  flagStack.PushBack(0);
}

ReferenceRemapper::~ReferenceRemapper() { flagStack.FreeStorage(); }

void ReferenceRemapper::Init(ArchiveFlags archiveFlags, bool writeBackResults) {
  flags = archiveFlags;
  writeBack = writeBackResults ? 1 : 0;
  flagStack.size = 0;
  flagStack.PushBack(0);
  currentFlags = 0;
}

void ReferenceRemapper::PushFlags(uint32_t metaFlags) {
  // An entry already includes those below it, so a pop needs no recomputing: 0x1 pushed over 0x40
  // gives 0x41.
  uint32_t top = metaFlags | flagStack[flagStack.size - 1];
  flagStack.PushBack(top);
  currentFlags = top;
}

void ReferenceRemapper::PopFlags() {
  if (flagStack.size > 1) --flagStack.size;
  currentFlags = flagStack[flagStack.size - 1];
}
