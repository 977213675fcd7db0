/*
 * Builds runtime objects through their factory functions on a counting allocator and checks their
 * input lists, memory layout and cross-links. Refused calls are seen twice over: in the return
 * value and in the reports captured by severity. The linking test works on eight key tables that
 * stand in for the scheduler's, and inserts objects before the system they refer to, so that the
 * late arrival has to fill in their pointers. Tests that check for zero live blocks do so after
 * releasing what they made, which turns a forgotten release into a failure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Query echoes its first argument and Bind does nothing, so the tests observe inputs only through
// their addresses and their plain fields.
class FakeInput : public GiSystemInput {
 public:
  uint32_t Query(uint32_t value, uint32_t) override { return value; }
  void Bind(int32_t, GiDataObject*) override {}
};

// The tables need Init before the first insertion and Release at the end, which the constructor
// and destructor tie to the scope. Link refers to these same tables: insertions made through it
// show up in tables[0].Size(), so this object must outlive the link.
struct Tables {
  GuidObjectTable tables[8];
  Tables() {
    for (GuidObjectTable& table : tables) table.Init();
  }
  ~Tables() {
    for (GuidObjectTable& table : tables) table.Release();
  }
  GiLinkTables Link() { return GiLinkTables{tables}; }
};

TEST(GiRuntimeSystemTest, SetInputsRefusesAndMarksNewInputs) {
  ScopedCountingAllocator memory;
  ScopedReportCapture reports;
  GiRuntimeSystem* system = NewGiRuntimeSystem(7);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->parameter, 7u);
  EXPECT_EQ(system->key, GiUnsetKey());
  EXPECT_EQ(system->flags, kGiObjectFlagFresh);

  FakeInput pool[17];
  GiSystemInput* list[17];
  for (int i = 0; i < 17; ++i) list[i] = &pool[i];

  // One input more than the limit of 16. The report must name both numbers, and the refusal must
  // come before any state changes: count, change counter and the inputs' own marks all stay 0.
  EXPECT_FALSE(system->SetInputs(list, 17, 0));
  ASSERT_EQ(ScopedReportCapture::Count(8), 1u);
  EXPECT_NE(ScopedReportCapture::Calls().back().text.find("17"), std::string::npos);
  EXPECT_NE(ScopedReportCapture::Calls().back().text.find("16"), std::string::npos);
  EXPECT_EQ(system->inputCount, 0);
  EXPECT_EQ(system->inputChanges, 0);
  EXPECT_EQ(pool[0].isNewInput, 0);
  // An empty list is refused as well, and reported with the same severity, which brings the count
  // to 2.
  EXPECT_FALSE(system->SetInputs(list, 0, 0));
  EXPECT_EQ(ScopedReportCapture::Count(8), 2u);

  // Given out of pointer order: the list is stored ascending and the current index follows its input.
  GiSystemInput* three[3] = {&pool[2], &pool[0], &pool[1]};
  // A nonzero revision is planted here so that the later check for 0 proves that SetInputs resets
  // it.
  pool[0].revision = 9;
  ASSERT_TRUE(system->SetInputs(three, 3, 0));
  EXPECT_EQ(system->inputChanges, 1);
  EXPECT_EQ(system->inputCount, 3);
  // Index 0 named pool[2] in the caller's order. Sorting by address moves it to the last place, so
  // the stored index has to become 2 to keep naming the same input.
  EXPECT_EQ(system->CurrentInput(), &pool[2]);
  EXPECT_TRUE(system->inputs[0] < system->inputs[1] && system->inputs[1] < system->inputs[2]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pool[i].isNewInput, 1);
    EXPECT_EQ(pool[i].revision, 0u);
    // Cleared by hand so that a mark found after the next call can only come from that call.
    pool[i].isNewInput = 0;
  }
  // The same inputs with the same current one: no change call, nothing marked new.
  ASSERT_TRUE(system->SetInputs(three, 3, 0));
  EXPECT_EQ(system->inputChanges, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pool[i].isNewInput, 0);
  // One input swapped in and another current: only the new one is marked.
  GiSystemInput* next[3] = {&pool[2], &pool[5], &pool[1]};
  // Sorted, the new list is pool[1], pool[2], pool[5]; the caller's index 1 names pool[5], which
  // ends up at index 2.
  ASSERT_TRUE(system->SetInputs(next, 3, 1));
  EXPECT_EQ(system->inputChanges, 2);
  EXPECT_EQ(system->CurrentInput(), &pool[5]);
  EXPECT_EQ(pool[5].isNewInput, 1);
  EXPECT_EQ(pool[1].isNewInput + pool[2].isNewInput, 0);

  // With ownsInputs set the list is fixed: SetInputs returns false and the current input stays
  // pool[5].
  system->ownsInputs = 1;
  EXPECT_FALSE(system->SetInputs(three, 3, 0));
  EXPECT_EQ(system->CurrentInput(), &pool[5]);
  system->Release();
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

TEST(GiRuntimeCellGridTest, CellsSlotRecordsAndOutputs) {
  ScopedCountingAllocator memory;
  GiRuntimeCellGrid* grid = NewGiRuntimeCellGrid();
  ASSERT_NE(grid, nullptr);
  GiCellGridDescription one;
  one.key = GiTestKey(3);
  one.width = one.height = one.depth = 1;
  ASSERT_TRUE(grid->Initialize(&one, nullptr, 0, 0, 0));
  // The array header lies in the 16 bytes before the first element. One cell takes 24 records of
  // 12 bytes each.
  const auto* header = reinterpret_cast<const GiArrayHeader*>(reinterpret_cast<const uint8_t*>(grid->slotPool) - 16);
  EXPECT_EQ(header->count, 24u);
  EXPECT_EQ(header->elementSize, 12u);
  // An unused record holds -1 in both indices, since 0 would be a valid index, and 0 as its value.
  for (int i = 0; i < 24; ++i) {
    const GiGridSlotRecord& record = grid->slotPool[i];
    EXPECT_EQ(record.first, -1);
    EXPECT_EQ(record.second, -1);
    EXPECT_EQ(record.value, 0);
  }
  EXPECT_EQ(grid->cells[0].slotRecords, grid->slotPool);
  EXPECT_EQ(grid->FirstCellElements(0), nullptr);
  EXPECT_EQ(grid->FirstCellElementCount(0), 0);
  grid->Release();

  // A 3 x 2 x 2 grid with 4 elements in slots 0-2 and none in slot 3.
  grid = NewGiRuntimeCellGrid();
  ASSERT_NE(grid, nullptr);
  GiCellGridDescription box;
  box.width = 3;
  box.height = 2;
  box.depth = 2;
  ASSERT_TRUE(grid->Initialize(&box, nullptr, 4, 0, 0));
  EXPECT_EQ(grid->slotBlocks[3], nullptr);
  // Cells own consecutive runs of 24 records. The grid has 3 * 2 * 2 = 12 cells, so the last one,
  // 11, starts at record 264.
  EXPECT_EQ(grid->cells[11].slotRecords, grid->slotPool + 11 * 24);
  for (int slot = 0; slot < 3; ++slot) {
    const float* base = grid->slotBlocks[slot];
    ASSERT_NE(base, nullptr);
    // Element of (2, 1, 1): plane 1, row 1, column 2, 16 bytes each.
    EXPECT_EQ(grid->GridElementAddress(slot, 2, 1, 1), base + (1 * 6 + 1 * 3 + 2) * 4);
    // Cell 11 is (2, 1, 1): 1 * 6 + 1 * 3 + 2 = 11. At 4 floats per element that is 44 floats, or
    // 176 bytes, from the base.
    EXPECT_EQ(grid->cells[11].elements[slot], base + 11 * 4);
    EXPECT_EQ(grid->FirstCellElementCount(slot), 4);
  }
  EXPECT_EQ(grid->GridElementAddress(3, 0, 0, 0), nullptr);
  // Column 3 is outside a width of 3. Without a check per axis the arithmetic would quietly give
  // cell 3, the start of the next row.
  EXPECT_EQ(grid->GridElementAddress(0, 3, 0, 0), nullptr);
  grid->Release();

  ScopedReportCapture reports;
  grid = NewGiRuntimeCellGrid();
  GiCellGridDescription empty;
  EXPECT_FALSE(grid->Initialize(&empty, nullptr, 4, 0, 0));
  EXPECT_EQ(ScopedReportCapture::Count(16), 1u);
  // A failed Initialize does not free the grid; the caller still has to release it for the live
  // count to reach 0.
  grid->Release();
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

TEST(GiTextureGroupTest, FormatsPendingAndCubeBuffers) {
  ScopedCountingAllocator memory;
  ScopedReportCapture reports;
  void* const none[kGiTextureGroupSlots] = {};
  GiSystemOutputDescription description;
  description.width = 8;
  EXPECT_EQ(NewGiTextureGroup(description, none, 1, false), nullptr);
  EXPECT_EQ(NewGiTextureGroup(description, none, 3, false), nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(16), 2u);
  // Each accepted format is paired with its bytes per unit of width: format 0 gives 8 * 8 = 64,
  // the others 8 * 4 = 32.
  const uint32_t formats[] = {0, 2, 4, 5, 6};
  const int32_t bytes[] = {8, 4, 4, 4, 4};
  for (int i = 0; i < 5; ++i) {
    GiTextureGroup* group = NewGiTextureGroup(description, none, formats[i], false);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->sizes[0], 8 * bytes[i]);
    EXPECT_FALSE(group->AnyPending());
    group->SetPending(2);
    EXPECT_TRUE(group->AnyPending());
    // Committing consumes the pending state, so the first call returns true and a repeated one
    // false.
    EXPECT_TRUE(group->CommitPending());
    EXPECT_FALSE(group->CommitPending());
    group->Release();
  }
  GiCubeTexelBuffer* cube = NewGiCubeTexelBuffer(4, 1);
  ASSERT_NE(cube, nullptr);
  const auto* header = reinterpret_cast<const GiArrayHeader*>(reinterpret_cast<const uint8_t*>(cube->texels) - 16);
  EXPECT_EQ(header->count, 6u * 4 * 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cube->texels) % 16, 0u);
  cube->Release();
  EXPECT_EQ(NewGiCubeTexelBuffer(0, 1), nullptr);
  // Makes the next allocation fail. The factory has to answer with null and leave no block behind.
  memory.allocator.failNext = 1;
  EXPECT_EQ(NewGiRuntimeVolume(), nullptr);
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

TEST(GiLinkingTest, InputResolvedWhenItsSystemArrivesLater) {
  // Declared before the tables because locals end in reverse order: the tables are released first.
  ScopedCountingAllocator memory;
  Tables tables;
  const GiLinkTables link = tables.Link();
  GiRuntimeSystem* user = NewGiRuntimeSystem(0);
  GiRuntimeSystem* source = NewGiRuntimeSystem(0);
  GiRuntimeVolume* volume = NewGiRuntimeVolume();
  GiRuntimeTable3Object* object = NewGiRuntimeTable3Object();
  ASSERT_TRUE(user && source && volume && object);
  user->key = GiTestKey(1);
  source->key = GiTestKey(2);
  source->id = 77;
  volume->key = GiTestKey(3);
  object->key = GiTestKey(4);

  FakeInput own;
  FakeInput reading;
  // The input names its source by key alone; the pointer is filled in by linking.
  reading.hasSourceKey = 1;
  reading.sourceKey = source->key;
  GiSystemInput* inputs[2] = {&own, &reading};
  ASSERT_TRUE(user->SetInputs(inputs, 2, 0));
  volume->sourceKeys[0] = source->key;
  volume->sourceCount = 1;
  object->referenceKeys[0] = source->key;
  object->referenceCount = 1;

  uint8_t descriptorsDirty = 0;
  ASSERT_TRUE(AddOrRefreshGiSystem(link, user));
  ASSERT_TRUE(AddGiVolume(link, volume, &descriptorsDirty));
  ASSERT_TRUE(AddGiTable3Object(link, object));
  EXPECT_EQ(descriptorsDirty, 1);
  EXPECT_EQ(user->flags & kGiSystemFlagInserted, kGiSystemFlagInserted);
  EXPECT_EQ(reading.source, nullptr);
  // Each input gets a slot even while its system is unknown, so a later arrival only has to write
  // into the slot.
  ASSERT_EQ(user->inputSystems.Size(), 2u);
  EXPECT_EQ(user->inputSystems.begin[0], nullptr);
  EXPECT_EQ(user->inputSystems.begin[1], nullptr);
  EXPECT_EQ(volume->changed, 0);
  EXPECT_EQ(object->references[0], nullptr);

  FakeInput sourceInput;
  GiSystemInput* sourceInputs[1] = {&sourceInput};
  ASSERT_TRUE(source->SetInputs(sourceInputs, 1, 0));
  ASSERT_TRUE(AddOrRefreshGiSystem(link, source));
  EXPECT_EQ(reading.source, source);
  EXPECT_EQ(own.source, nullptr);
  // SetInputs sorts by address, and the order of two locals on the stack is not fixed, so the
  // index is looked up.
  const int readingIndex = user->inputs[0] == &reading ? 0 : 1;
  EXPECT_EQ(user->inputSystems.begin[readingIndex], source);
  EXPECT_EQ(user->inputSystems.begin[1 - readingIndex], nullptr);
  EXPECT_EQ(volume->changed, 1);
  EXPECT_EQ(volume->sourceSystems[0], source);
  EXPECT_EQ(object->references[0], source);
  EXPECT_EQ(object->referenceIds[0], 77u);
  EXPECT_EQ(object->flags & kGiObjectFlagMarked, kGiObjectFlagMarked);

  // A second insertion keeps one entry per key.
  ASSERT_TRUE(AddOrRefreshGiSystem(link, source));
  EXPECT_EQ(tables.tables[0].Size(), 2u);
  user->Release();
  source->Release();
  volume->Release();
  object->Release();
}

}  // namespace
