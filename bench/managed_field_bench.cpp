// Writing and reading 10,000 script objects of a class with 20 mixed fields (ints, floats, strings,
// an int array and a nested struct) through the cached transfer programs, against the same bytes
// written and read by walking the class's fields through the runtime on every call, in one program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// Stores a fixed set of script objects into one shared byte buffer and loads them back, once
// through the class record and once by a field walk. Start creates the class record and the
// objects, then checks that both ways give identical bytes. In the benchmark each side writes all
// objects and then reads back what it has just written, so a write pass must come before its read
// pass. main releases handles, record and buffer before it stops scripting.
constexpr int kObjects = 10000;
ManagedClass* gClass = nullptr;
ScriptClassRecord* gRecord = nullptr;
std::vector<ManagedObject*> gObjects;  // pinned by their handles
std::vector<uint32_t> gHandles;
DynamicArray<uint8_t> gBytes;

// Within an object the runtime's offset counts from the object's start. Within a nested struct it
// still counts an object header that the embedded struct lacks, so the header is taken off and
// extra, the struct's own place in the object, is added. With a 16-byte header, a struct at 40 and
// a field offset of 20, the field lies at base + 44.
char* FieldAddress(char* base, bool inObject, int32_t extra, ManagedField* field) {
  const uint32_t offset = gScriptRuntimeApi.RuntimeFieldGetOffset(field);
  return inObject ? base + offset : base + extra + offset - kManagedObjectHeaderSize;
}

ManagedObject* LoadReference(const char* address) {
  ManagedObject* value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

// The peer: every call asks the runtime for the fields, their kinds and offsets. Each stored field
// goes to the visit with its kind, type and address; a nested struct's fields are walked in place.
template <class Visit>
void WalkFields(char* base, bool inObject, int32_t extra, ManagedClass* klass, Visit& visit) {
  // The runtime keeps its place in the iterator, which has to start as null; a null field ends the
  // loop.
  void* iterator = nullptr;
  while (ManagedField* field = gScriptRuntimeApi.RuntimeClassNextField(klass, &iterator)) {
    // Fields with this flag bit are passed over in writing and reading alike, so they take no
    // bytes in the stream.
    if ((gScriptRuntimeApi.RuntimeFieldGetFlags(field) & 0x10) != 0) continue;
    ManagedType* type = gScriptRuntimeApi.RuntimeFieldGetType(field);
    char* address = FieldAddress(base, inObject, extra, field);
    const int32_t kind = gScriptRuntimeApi.RuntimeTypeGetKind(type);
    if (kind == 17) {
      // Place of the nested struct, counted from the start of the outermost object. A struct
      // directly in the object uses its offset as it is; one level deeper the header comes off
      // again: with a 16-byte header, 40 and an inner offset of 24 give 48.
      const int32_t nested = inObject ? static_cast<int32_t>(gScriptRuntimeApi.RuntimeFieldGetOffset(field))
                                      : extra + static_cast<int32_t>(gScriptRuntimeApi.RuntimeFieldGetOffset(field)) -
                                            static_cast<int32_t>(kManagedObjectHeaderSize);
      WalkFields(base, false, nested, gScriptRuntimeApi.RuntimeTypeGetClass(type), visit);
    } else {
      visit(kind, type, address);
    }
  }
}

// Only the kinds listed here produce bytes; a field of another kind is skipped without a trace.
// ReflectRead must handle the same kinds with the same sizes and alignment, or every later field
// is read from the wrong position.
void ReflectWrite(BinaryWriter& writer, char* base, ManagedClass* klass) {
  auto write = [&writer](int32_t kind, ManagedType*, char* address) {
    switch (kind) {
      case 8:
      case 12:
        writer.writer.WriteInline(address, 4);
        break;
      case 14: {
        CoreString text;
        ManagedObject* string = LoadReference(address);
        // A null reference leaves the text empty, so null and an empty string are stored alike.
        if (string != nullptr) ManagedStringToCoreString(text, string);
        WriteString(text, writer);
        writer.Align();
        break;
      }
      case 29: {
        ManagedObject* array = LoadReference(address);
        const uint32_t count = static_cast<uint32_t>(GetManagedArrayLength(array));
        // The count goes first, then the elements as one block of 4 bytes each: three elements
        // take 4 + 12 bytes. An empty array stores the count alone.
        writer.writer.WriteInline(&count, 4);
        if (count != 0) writer.writer.Write(ManagedArrayElementAddress(array, 0, 4), count * 4);
        break;
      }
      default:
        break;
    }
  };
  WalkFields(base, true, -1, klass, write);
}

// References are stored through the runtime, which is given the holding object as well as the
// slot. The holder is the start of the whole object even when the slot lies in a nested struct.
void StoreReference(char* holder, char* address, ManagedObject* value) {
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(address, reinterpret_cast<uintptr_t>(holder), reinterpret_cast<uintptr_t>(value),
                                    &exception);
}

void ReflectRead(BinaryReader& reader, char* base, ManagedClass* klass) {
  auto read = [&reader, base](int32_t kind, ManagedType* type, char* address) {
    switch (kind) {
      case 8:
      case 12:
        reader.reader.Read(address, 4);
        break;
      case 14: {
        CoreString text;
        ReadString(text, reader);
        reader.Align();
        // Each read makes a new managed string, even when the text has not changed, so that
        // allocation is part of the peer's time.
        StoreReference(base, address, NewManagedString(text.CStr(), static_cast<uint32_t>(text.Size())));
        break;
      }
      case 29: {
        const uint32_t count = reader.ReadCount(4);
        ManagedObject* array = LoadReference(address);
        // An array of the stored length is filled in place; a missing one or one of another length
        // is replaced. Three stored elements reuse an array of three but not one of two.
        if (array == nullptr || GetManagedArrayLength(array) != count) {
          array = gScriptRuntimeApi.RuntimeArrayNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(),
                                                    gScriptRuntimeApi.RuntimeEntry070(type), count);
          StoreReference(base, address, array);
        }
        if (count != 0) reader.ReadBytes(ManagedArrayElementAddress(array, 0, 4), count * 4);
        break;
      }
      default:
        break;
    }
  };
  WalkFields(base, true, -1, klass, read);
}

template <class Body>
void WriteAll(Body&& body) {
  // Only the size is reset, so each pass starts from an empty buffer without giving up its
  // storage.
  gBytes.size = 0;
  MemoryBlockSink sink(gBytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  for (ManagedObject* object : gObjects) body(writer, object);
  writer.writer.Finish();
}

template <class Body>
void ReadAll(Body&& body) {
  // Objects are read in the order they were written, with nothing between them to resynchronise
  // on, so each body must consume exactly the bytes stored for its object.
  MemoryBlockSource source(gBytes);
  BinaryReader reader;
  reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(gBytes.size));
  for (ManagedObject* object : gObjects) body(reader, object);
  reader.reader.Detach();
}

void CachedWrite(BinaryWriter& writer, ManagedObject* object) {
  TransferManagedObjectBinaryWrite(writer, object, gClass, gRecord);
}
void CachedRead(BinaryReader& reader, ManagedObject* object) {
  TransferManagedObjectBinaryRead(reader, object, gClass, gRecord);
}
void PeerWrite(BinaryWriter& writer, ManagedObject* object) {
  ReflectWrite(writer, reinterpret_cast<char*>(object), gClass);
}
void PeerRead(BinaryReader& reader, ManagedObject* object) {
  ReflectRead(reader, reinterpret_cast<char*>(object), gClass);
}

// The cached programs and the per-call reflection walk in turn in every iteration.
void BM_CachedProgramsWriteAndRead(benchmark::State& state) {
  RunPaired(
      state, "reflection_per_call", kObjects,
      [] {
        WriteAll(CachedWrite);
        ReadAll(CachedRead);
      },
      [] {
        // This overwrites the bytes of the cached pass, so the peer reads back its own output.
        WriteAll(PeerWrite);
        ReadAll(PeerRead);
      });
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_CachedProgramsWriteAndRead)->Unit(benchmark::kMillisecond)->Repetitions(3);

bool Start(ScriptManager*& manager) {
  ManagedAssembly* loops = nullptr;
  manager = StartBenchScriptComponents(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &loops);
  if (manager == nullptr) return false;
  // The nested struct is a script class of a known image.
  manager->assemblyNames.PushBack(CoreString("BindingLoops.dll"));
  manager->images.PushBack(gScriptRuntimeApi.RuntimeAssemblyGetImage(loops));
  gClass = FindManagedClass("BindingLoops", "BindingLoops", "SerializedFields");
  if (gClass == nullptr) return false;
  gRecord = CreateScriptClassRecord(gClass, 0, 0);
  if (gRecord == nullptr) return false;
  for (int i = 0; i < kObjects; ++i) {
    ManagedObject* object = NewManagedObjectConstructedLogged(gClass);
    if (object == nullptr) return false;
    gHandles.push_back(CreateScriptObjectHandle(object));  // pinned: the pointer stays valid
    gObjects.push_back(object);
  }
  gBytes.tag = kMemoryTagDefault;
  // Both ways store the same bytes.
  WriteAll(CachedWrite);
  // Both ways write into the same buffer, so the first result is copied out before the second pass
  // replaces it. The comparison covers length and content.
  std::vector<uint8_t> cached(gBytes.data, gBytes.data + gBytes.size);
  WriteAll(PeerWrite);
  if (cached != std::vector<uint8_t>(gBytes.data, gBytes.data + gBytes.size)) {
    std::fprintf(stderr, "The cached programs and the reflection walk stored different bytes\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The game's heaps first: the set-up below already runs engine code.
  SetUpGameHeaps();
  ScriptManager* manager = nullptr;
  if (!Start(manager)) {
    std::fprintf(stderr, "The script runtime, the assemblies or the script objects could not be set up\n");
    return 1;
  }
  int result = RunWithRatios(argc, argv);
  // Handles and the class record are released while the script runtime is still up.
  for (uint32_t handle : gHandles) ReleaseScriptObjectHandle(handle);
  ReleaseScriptClassRecord(gRecord);
  gBytes.FreeStorage();
  StopBenchScripting(manager);
  return result;
}
