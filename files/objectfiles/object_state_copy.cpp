/*
 * Moves state between two objects through a byte buffer rather than field by field.
 * CopyObjectState first checks that both objects share a serialised form, then runs
 * WriteObjectToMemory and ReadObjectFromMemory with the same archive flags. The checks come before
 * the target is touched, and the target's consistency check and set-up come after the read.
 */
#include "files/objectfiles/object_state_copy.h"

#include "files/objectfiles/object_file.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

void ReportMismatch(const Object& source, const Object& target) {
  ENGINE_ERROR("The state of a %s object cannot be copied into a %s object: their serialised forms differ",
               GetObjectClassName(&source), GetObjectClassName(&target));
}

// Both trees are built with the in-memory copy flag, the same one the transfer uses, so the
// comparison covers the form that is really written and read.
bool SameLayouts(Object& source, Object& target) {
  LayoutTree sourceTree(kMemoryTagObjectFileLayoutTree);
  LayoutTree targetTree(kMemoryTagObjectFileLayoutTree);
  BuildLayoutTreeOf(source, sourceTree, kArchiveMemoryCopy);
  BuildLayoutTreeOf(target, targetTree, kArchiveMemoryCopy);
  return LayoutTree::Equals(sourceTree.Root(), targetTree.Root());
}

}  // namespace

bool WriteObjectToMemory(DynamicArray<uint8_t>& buffer, Object& object, ArchiveFlags archiveFlags) {
  // Starting from an empty array makes buffer.size count this object's bytes alone, which the
  // comparison with the writer's position below relies on.
  buffer.FreeStorage();
  buffer.size = 0;
  buffer.capacity = 0;
  MemoryBlockSink sink(buffer);
  BinaryWriter writer;
  writer.Init(archiveFlags, kRunningPlatform, 0).Attach(&sink);
  object.WriteBinary(writer);
  const uint32_t written = writer.writer.GetPosition();
  // Finish runs before the size is looked at, because || evaluates left to right.
  if (!writer.writer.Finish() || buffer.size != written) {
    ENGINE_ERROR("The state of a %s object could not be written to memory (%u bytes)", GetObjectClassName(&object),
                 written);
    return false;
  }
  return true;
}

bool ReadObjectFromMemory(Object& object, const DynamicArray<uint8_t>& buffer, ArchiveFlags archiveFlags) {
  MemoryBlockSource source(buffer);
  BinaryReader reader;
  reader.Init(archiveFlags, object.GetMemoryTag()).Attach(&source, 0, static_cast<uint32_t>(buffer.size));
  object.ReadBinary(reader);
  // A read beyond the bytes is reported by the reader itself.
  const bool failed = reader.reader.HasFailed();
  const uint32_t end = reader.reader.Detach();
  if (failed) return false;
  // With 100 bytes stored, an end position of 104 is reported as 4 bytes beyond; an end of 90
  // passes.
  if (end > buffer.size) {
    ENGINE_ERROR("Reading a %s object from memory ran %u bytes beyond the %zu stored", GetObjectClassName(&object),
                 end - static_cast<uint32_t>(buffer.size), buffer.size);
    return false;
  }
  return true;
}

void CopyObjectState(Object& source, Object& target) {
  // The cheap class comparison goes first, so layout trees are built just for two objects of one
  // class whose layout varies by instance.
  if (source.GetClassTreeIndex() != target.GetClassTreeIndex() ||
      (source.HasVariableLayout() && !SameLayouts(source, target))) {
    ReportMismatch(source, target);
    return;
  }
  DynamicArray<uint8_t> buffer;
  buffer.tag = kMemoryTagThreadTemp;
  // A failed write or read is reported; the target still finishes with whatever it holds.
  if (WriteObjectToMemory(buffer, source, kArchiveMemoryCopy)) {
    ReadObjectFromMemory(target, buffer, kArchiveMemoryCopy);
  }
  target.CheckConsistency();
  target.CompleteSetup(kSetupAddedToInactiveEntity);
  buffer.FreeStorage();
}
