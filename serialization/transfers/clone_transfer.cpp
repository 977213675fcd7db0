// The data copy of cloning: the source is written with the binary archive into memory and read back
// into its clone, and the clone's references to objects of the copied set are redirected to their
// clones (write-back on), so a copy never points into the originals it was made from.
#include "objects/cloning/object_cloning.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/component_script_interface.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// Marks a read that fills a freshly made clone.
constexpr ArchiveFlags kArchiveCloneRead = 0x10000000;

class CloneRemapFunctor final : public RemapperFunctor {
 public:
  explicit CloneRemapFunctor(const CloneIdMap& map) : map_(map) {}
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override { return map_.RemapToClone(reference); }

 private:
  const CloneIdMap& map_;
};

}  // namespace

void CopyObjectDataForClone(Object* source, Object* clone, const CloneIdMap& map) {
  // A script component's clone gets an instance of its own first, which the copy then fills.
  const TypeInfo* scriptComponent = FindTypeById(kClassIdScriptComponent);
  if (scriptComponent != nullptr && IsA(source, scriptComponent)) {
    GetComponentScriptInterface().CopyScriptToClone(clone, source);
  }
  DynamicArray<uint8_t> bytes;
  bytes.tag = 1;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(kArchiveMemoryCopy, kRunningPlatform, 0).Attach(&sink);
    source->WriteBinary(writer);
    if (!writer.writer.Finish()) {
      ReportFormatted(kReportError, __FILE__, __LINE__, source->GetObjectId(),
                      "The data of '%s' could not be copied into its clone", source->GetName());
      bytes.FreeStorage();
      return;
    }
  }
  {
    MemoryBlockSource blockSource(bytes);
    BinaryReader reader;
    reader.Init(kArchiveMemoryCopy | kArchiveCloneRead, GetMemoryLabelOf(clone))
        .Attach(&blockSource, 0, static_cast<uint32_t>(bytes.size));
    clone->ReadBinary(reader);
    reader.reader.Detach();
  }
  bytes.FreeStorage();
  CloneRemapFunctor functor(map);
  ReferenceRemapper remapper;
  remapper.Init(kArchiveMemoryCopy, true);
  remapper.functor = &functor;
  clone->RemapReferences(remapper);
}
