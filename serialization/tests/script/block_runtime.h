// A stand-in for the managed runtime in the script field command tests: objects are zeroed blocks
// with a 16-byte header, arrays keep their length at 24 and their elements from 32, and a wrapper's
// first field points at a native value its class makes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/script/script_value_commands.h"
#include "serialization/streams/memory_block_source.h"

// A native value of type T made with value, owned by owned.
template <class T>
void* MakeOwned(std::vector<std::shared_ptr<void>>& owned, const T& value) {
  auto made = std::make_shared<T>(value);
  owned.push_back(made);
  return made.get();
}

constexpr uint32_t kHeader = 16;
constexpr uint32_t kArrayData = 32;

// A class of the stand-in runtime: what its constructor makes as the native value of a wrapper.
struct FakeClass {
  void* (*makeNative)(std::vector<std::shared_ptr<void>>& owned);
};

// Objects are blocks with a 16-byte header; a wrapper's first field points at its native value.
class BlockRuntime final : public ScriptFieldRuntime {
 public:
  ManagedObject* NewObjectConstructed(ManagedClass* klass) override {
    ++constructed;
    char* object = Block(kHeader + 8);
    void* native = reinterpret_cast<FakeClass*>(klass)->makeNative(natives);
    std::memcpy(object + kHeader, &native, sizeof native);
    return reinterpret_cast<ManagedObject*>(object);
  }
  ManagedObject* NewObject(ManagedClass* klass) override { return NewObjectConstructed(klass); }
  ManagedObject* NewArray(ManagedClass*, uint32_t count) override {
    char* array = Block(kArrayData + size_t(count) * 8);
    const uint64_t length = count;
    std::memcpy(array + 24, &length, 8);
    return reinterpret_cast<ManagedObject*>(array);
  }
  uint32_t GetArrayLength(ManagedObject* array) override {
    uint64_t length;
    std::memcpy(&length, reinterpret_cast<char*>(array) + 24, 8);
    return static_cast<uint32_t>(length);
  }
  void StoreArrayElement(ManagedObject* array, uint32_t index, ManagedObject* value) override {
    std::memcpy(reinterpret_cast<char*>(array) + kArrayData + size_t(index) * 8, &value, 8);
  }
  void* GetWrappedNativeValue(ManagedObject* wrapper) override {
    void* native;
    std::memcpy(&native, reinterpret_cast<char*>(wrapper) + kHeader, sizeof native);
    return native;
  }
  ManagedArraySlot LoadArraySlot(const ScriptFieldContext& context, const ScriptTransferTarget& target) override {
    ManagedObject* array = LoadFieldReference(LocateScriptField(context, target));
    if (array == nullptr) return {nullptr, -1};
    return {array, static_cast<int32_t>(GetArrayLength(array))};
  }
  void StoreArraySlot(const ScriptFieldContext& context, const ScriptTransferTarget& target,
                      const ManagedArraySlot& slot) override {
    StoreReference(target.base, LocateScriptField(context, target), slot.array);
  }
  char* Block(size_t size) {
    blocks.push_back(std::make_unique<char[]>(size));
    std::memset(blocks.back().get(), 0, size);
    return blocks.back().get();
  }

  int constructed = 0;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::shared_ptr<void>> natives;
};


// Runs single commands over holders of the stand-in runtime.
class BlockRuntimeTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime.objectHeaderSize = kHeader;
    runtime.arrayDataOffset = kArrayData;
    SetScriptFieldRuntime(&runtime);
    bytes.tag = kMemoryTagDefault;
  }
  void TearDown() override {
    SetScriptFieldRuntime(nullptr);
    bytes.FreeStorage();
  }
  // A field of the kind at the holder's first field (offset 16), single or an array.
  ScriptFieldCommand Command(ArchiveKind archive, ScriptValueKind kind, FakeClass& klass, bool array) {
    ScriptFieldCommand command{};
    command.context.fieldName = "value";
    command.context.fieldOffset = kHeader;
    command.context.fieldClass = reinterpret_cast<ManagedClass*>(&klass);
    command.context.elementClass = reinterpret_cast<ManagedClass*>(&klass);
    command.context.declaredTypeCode = array ? kScriptTypeArray : kScriptTypeClass;
    if (array) {
      command.function = GetScriptArrayFieldCommand(archive);
      command.context.innerCommand = GetScriptValueArrayCommand(archive, kind);
    } else {
      command.function = GetScriptValueFieldCommand(archive, kind);
    }
    return command;
  }
  void Write(const ScriptFieldCommand& command, char* holder) {
    bytes.size = 0;
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    RunScriptFieldCommandList(&command, 1, &writer, reinterpret_cast<ManagedObject*>(holder), nullptr);
    ASSERT_TRUE(writer.writer.Finish());
  }
  void Read(const ScriptFieldCommand& command, char* holder) {
    MemoryBlockSource source(bytes);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
    RunScriptFieldCommandList(&command, 1, &reader, reinterpret_cast<ManagedObject*>(holder), nullptr);
    reader.reader.Detach();
  }
  static ManagedObject* Held(char* holder) { return LoadFieldReference(holder + kHeader); }
  // Reads the stored field into a new holder whose field holds an array of the given length (given
  // out through before): what the holder's field holds after the read.
  ManagedObject* ReadOverArray(const ScriptFieldCommand& command, uint32_t length, ManagedObject** before) {
    *before = runtime.NewArray(nullptr, length);
    char* target = runtime.Block(kHeader + 8);
    std::memcpy(target + kHeader, before, 8);
    Read(command, target);
    return Held(target);
  }

  BlockRuntime runtime;
  DynamicArray<uint8_t> bytes;
};
