// The commands of script fields that wrap a native value, over a stand-in runtime whose objects are
// plain blocks: a null field written as a constructed value and left null, a null field read into a
// new wrapper, and arrays marshalled through native vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/math/small_value_types.h"
#include "serialization/archives/archives.h"
#include "serialization/script/script_value_commands.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/transfers/gradient_transfers.h"

namespace {

constexpr uint32_t kHeader = 16;
constexpr uint32_t kArrayData = 32;

struct FakeClass {
  ScriptValueKind wrapped;
};

// Objects are blocks with a 16-byte header; a wrapper's first field points at its native value.
class BlockRuntime final : public ScriptFieldRuntime {
 public:
  ManagedObject* NewObjectConstructed(ManagedClass* klass) override {
    ++constructed;
    char* object = Block(kHeader + 8);
    void* native = nullptr;
    if (reinterpret_cast<FakeClass*>(klass)->wrapped == ScriptValueKind::kInt4) {
      ints.push_back(std::make_unique<Int4>(Int4{1, 2, 3, 4}));  // what the constructor makes
      native = ints.back().get();
    } else {
      gradients.push_back(std::make_unique<Gradient>());
      native = gradients.back().get();
    }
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
  std::vector<std::unique_ptr<Int4>> ints;
  std::vector<std::unique_ptr<Gradient>> gradients;
};

class WrappedCommands : public testing::Test {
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

  BlockRuntime runtime;
  DynamicArray<uint8_t> bytes;
  FakeClass int4Class{ScriptValueKind::kInt4};
  FakeClass gradientClass{ScriptValueKind::kGradient};
};

TEST_F(WrappedCommands, ANullFieldIsWrittenAsAConstructedValueAndReadIntoANewWrapper) {
  char* holder = runtime.Block(kHeader + 8);
  Write(Command(ArchiveKind::kBinaryWriter, ScriptValueKind::kInt4, int4Class, false), holder);
  ASSERT_EQ(bytes.size, 16u);
  int32_t words[4];
  std::memcpy(words, bytes.data, 16);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[3], 4);
  EXPECT_EQ(Held(holder), nullptr);

  // A stored gradient read into a null field.
  Gradient stored;
  stored.colorKeyCount = 3;
  stored.keys[1][1] = 200;
  stored.colorTimes[1] = 30000;
  stored.mode = 1;
  bytes.size = 0;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    TransferGradientMembers(stored, writer);
    ASSERT_TRUE(writer.writer.Finish());
  }
  Read(Command(ArchiveKind::kBinaryReader, ScriptValueKind::kGradient, gradientClass, false), holder);
  ManagedObject* wrapper = Held(holder);
  ASSERT_NE(wrapper, nullptr);
  const auto* native = static_cast<const Gradient*>(runtime.GetWrappedNativeValue(wrapper));
  EXPECT_EQ(std::memcmp(native->keys, stored.keys, sizeof stored.keys), 0);
  EXPECT_EQ(native->colorTimes[1], 30000);
  EXPECT_EQ(native->colorKeyCount, 3);
  EXPECT_EQ(native->mode, 1);
}

TEST_F(WrappedCommands, ArraysGoThroughNativeVectorsAndAReadOfAnotherCountReplacesTheArray) {
  char* holder = runtime.Block(kHeader + 8);
  ManagedObject* array = runtime.NewArray(nullptr, 3);
  ManagedObject* first = runtime.NewObjectConstructed(reinterpret_cast<ManagedClass*>(&int4Class));
  *static_cast<Int4*>(runtime.GetWrappedNativeValue(first)) = {9, 8, 7, 6};
  runtime.StoreArrayElement(array, 0, first);  // element 1 stays null, element 2 too
  std::memcpy(holder + kHeader, &array, 8);
  Write(Command(ArchiveKind::kBinaryWriter, ScriptValueKind::kInt4, int4Class, true), holder);
  ASSERT_EQ(bytes.size, 4u + 3 * 16);
  int32_t words[13];
  std::memcpy(words, bytes.data, sizeof words);
  EXPECT_EQ(words[0], 3);
  EXPECT_EQ(words[1], 9);
  EXPECT_EQ(words[5], 0);  // a null element is a zero record

  ManagedObject* five = runtime.NewArray(nullptr, 5);
  char* target = runtime.Block(kHeader + 8);
  std::memcpy(target + kHeader, &five, 8);
  Read(Command(ArchiveKind::kBinaryReader, ScriptValueKind::kInt4, int4Class, true), target);
  ManagedObject* read = Held(target);
  ASSERT_NE(read, five);
  ASSERT_EQ(runtime.GetArrayLength(read), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ManagedObject* element = LoadFieldReference(reinterpret_cast<char*>(read) + kArrayData + i * 8);
    ASSERT_NE(element, nullptr);
    const Int4 value = *static_cast<const Int4*>(runtime.GetWrappedNativeValue(element));
    EXPECT_EQ(value.first, i == 0 ? 9 : 0);
  }
}

}  // namespace
