// The command ids, and every record written by the threaded device into a ring and replayed onto the
// recording test device.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/tests/support/threaded_ring_fixture.h"
#include "graphics/device/threaded/device_command_ids.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_device_records.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {

// Counts for each id in the range how many operations and how many table entries claim it. The sum
// must be 1: an id nobody claims gives 0, and one claimed twice gives 2.
TEST(DeviceCommandIds, EveryIdIsOneOperationOrOneEntryOfTheNonOperationTable) {
  std::vector<int32_t> operationIds = {
#define ID(kind, result, name, parameters, arguments, base, null, command) kDeviceCommand##name,
      ENGINE_RENDER_DEVICE_OPERATIONS(ID)
#undef ID
  };
  for (int32_t id = kFirstDeviceCommandId; id <= kLastDeviceCommandId; ++id) {
    int operations = 0;
    for (int32_t operationId : operationIds) operations += operationId == id ? 1 : 0;
    int entries = 0;
    for (int32_t i = 0; i < kNonOperationCommandCount; ++i) {
      entries += id >= kNonOperationCommands[i].first && id <= kNonOperationCommands[i].last ? 1 : 0;
    }
    EXPECT_EQ(operations + entries, 1) << id;
  }
  for (int32_t operationId : operationIds) {
    // An operation may carry 0 in place of a command id. The loop above walks only the range, so
    // an id outside it would be noticed only here.
    EXPECT_TRUE(operationId == 0 || (operationId >= kFirstDeviceCommandId && operationId <= kLastDeviceCommandId));
  }
  EXPECT_STREQ(GetDeviceCommandName(10068), "UploadTexture2D");
  EXPECT_STREQ(GetDeviceCommandName(kDeviceCommandQuit), "quit");
  EXPECT_STREQ(GetDeviceCommandName(10002), "unused");
  EXPECT_FALSE(IsUsedDeviceCommand(10131));
  EXPECT_TRUE(IsUsedDeviceCommand(kDeviceCommandTakeDevice));
}

// Distinctive values per argument type; state, surface, buffer and skin records point at themselves
// so that the replay's substitution of the back-end object gives back the same address.
struct ArgumentRecords {
  BlendState blend{};
  DepthState depthState{};
  StencilState stencil{};
  RasterState raster{};
  // Surfaces, buffers and skins come in pairs, so that two arguments of the same type can be given
  // different records and a swap of them shows.
  ThreadedSurfaceRecord surfaces[2]{};
  ThreadedDeviceBuffer buffers[2]{ThreadedDeviceBuffer(kDeviceBufferVertex), ThreadedDeviceBuffer(kDeviceBufferIndex)};
  ThreadedSkinRecord skins[2]{};
  ArgumentRecords() {
    blend.backendHandle = &blend;
    depthState.backendHandle = &depthState;
    stencil.backendHandle = &stencil;
    raster.backendHandle = &raster;
    for (int i = 0; i < 2; ++i) {
      surfaces[i].backend = &surfaces[i];
      buffers[i].backend = &buffers[i];
      skins[i].backend = SkinHandleOf(&skins[i]);
    }
  }
};
// Makes argument values from a counter that moves on with every Make, whatever the type. Two
// makers that start at the same count and share one ArgumentRecords therefore give the same
// sequence, addresses included, as long as they are asked for the same types in the same order.
struct ArgumentMaker {
  ArgumentRecords& records;
  int32_t next = 7;
  template <typename Value>
  Value Make() {
    ++next;
    if constexpr (std::is_same_v<Value, bool>) {
      return (next & 1) != 0;
    } else if constexpr (std::is_same_v<Value, const BlendState*>) {
      return &records.blend;
    } else if constexpr (std::is_same_v<Value, const DepthState*>) {
      return &records.depthState;
    } else if constexpr (std::is_same_v<Value, const StencilState*>) {
      return &records.stencil;
    } else if constexpr (std::is_same_v<Value, const RasterState*>) {
      return &records.raster;
    } else if constexpr (std::is_same_v<std::remove_const_t<std::remove_pointer_t<Value>>, RenderSurface>) {
      return &records.surfaces[next & 1];
    } else if constexpr (std::is_same_v<Value, DeviceBuffer*>) {
      return &records.buffers[next & 1];
    } else if constexpr (std::is_same_v<Value, SkinBuffer*>) {
      return SkinHandleOf(&records.skins[next & 1]);
    } else if constexpr (std::is_pointer_v<Value>) {
      // Other pointers are invented addresses, such as 0x8000 for a count of 8. They may be passed
      // along and compared, but nothing may read through them.
      return reinterpret_cast<Value>(static_cast<uintptr_t>(next) * 0x1000);
    } else if constexpr (std::is_arithmetic_v<Value>) {
      // The first argument, at a count of 8, becomes 25 and the next 28, so neighbouring numbers
      // differ.
      return static_cast<Value>(next * 3 + 1);
    } else if constexpr (std::is_same_v<Value, Matrix44>) {
      Matrix44 matrix;
      // Sixteen consecutive values per matrix, 128 to 143 for a count of 8, so that a transposed
      // or shifted element changes the result.
      for (int i = 0; i < 16; ++i) matrix.m[i] = static_cast<float>(next * 16 + i);
      return matrix;
    } else {
      // A parameter type without a branch above stops the build here, so a new operation cannot
      // slip in with a meaningless value.
      static_assert(std::is_same_v<Value, RectInt>);
      return RectInt{next, next + 1, next + 2, next + 3};
    }
  }
};

// Takes the parameter types out of a pointer to a RenderDevice method. The general template has no
// body, so anything but a non-const method of that class fails to compile.
template <typename Member>
struct Arguments;
template <typename Result, typename... Parameters>
struct Arguments<Result (RenderDevice::*)(Parameters...)> {
  using Values = std::tuple<std::remove_cvref_t<Parameters>...>;
};

template <typename Member>
void CallWithDistinctArguments(RenderDevice& device, Member member, ArgumentMaker& maker) {
  using Values = typename Arguments<Member>::Values;
  // The empty tuple only supplies the parameter types. The braces matter: a braced list is
  // evaluated from left to right, while the order of function arguments is not fixed, so the first
  // parameter gets the first value for both makers.
  Values values = std::apply([&](auto... none) { return Values{maker.Make<decltype(none)>()...}; }, Values{});
  std::apply([&](auto... value) { (device.*member)(value...); }, values);
}

// Makes each call twice, once through the ring and once straight on a second recording device, and
// compares the two logs. The direct log is the expected result, so no list of values has to be
// kept by hand.
TEST(ThreadedCommandStream, EveryArgumentRecordReplaysAsTheSameCallsInTheSameOrder) {
  RingFixture recorded;
  RecordingRenderDevice direct;
  direct.passThrough = false;
  ArgumentRecords records;
  ArgumentMaker toRing{records};
  ArgumentMaker toDirect{records};
  int expectedCalls = 0;
#define CALL_Args(name)                                                                 \
  CallWithDistinctArguments(recorded.device, &RenderDevice::name, toRing);              \
  CallWithDistinctArguments(direct, &RenderDevice::name, toDirect);                     \
  ++expectedCalls;
// Operations with these payload kinds expand to nothing, which keeps the comparison to those whose
// record is just their arguments.
#define CALL_Named(name)
#define CALL_Fill(name)
#define CALL_Client(name)
#define CALL_Drop(name)
#define CALL_Local(name)
// The payload word in an operation's command entry is pasted onto CALL_ and picks one of the
// macros above. A new payload word needs a macro of its own here.
#define CALL(kind, result, name, parameters, arguments, base, null, command) \
  ENGINE_DEVICE_COMMAND_CAT(CALL_, ENGINE_DEVICE_COMMAND_PAYLOAD command)(name)
  ENGINE_RENDER_DEVICE_OPERATIONS(CALL)
#undef CALL
  recorded.Replay();
  // The loop below indexes both logs by the direct one's size, so a difference in length has to
  // end the test first.
  ASSERT_EQ(recorded.backend.calls.size(), direct.calls.size());
  // Guards against an empty pass: if the macros selected no operation, both logs would be empty
  // and equal.
  EXPECT_GT(expectedCalls, 80);
  for (size_t i = 0; i < direct.calls.size(); ++i) {
    SCOPED_TRACE(kRenderDeviceOperationNames[direct.calls[i].operation]);
    EXPECT_EQ(recorded.backend.calls[i].operation, direct.calls[i].operation);
    EXPECT_EQ(recorded.backend.calls[i].numbers, direct.calls[i].numbers);
    EXPECT_EQ(recorded.backend.calls[i].pointers, direct.calls[i].pointers);
  }
}

namespace {
// Reports its destruction through a counter that belongs to the test, which has to outlive the
// object.
class CountedShare final : public RefCounted {
 public:
  explicit CountedShare(int* destroyed) : destroyed_(destroyed) {}
  ~CountedShare() override { ++*destroyed_; }

 private:
  int* destroyed_;
};
}  // namespace

// Shared mesh data released through the recording side: the worker drops the reference itself, and
// the back-end, which may keep data of its own under the same operation, is never asked.
TEST(ThreadedCommandStream, SharedMeshDataReleasesDropTheirReferenceWithoutTheBackEnd) {
  RingFixture fixture;
  int destroyed = 0;
  // Under the tag its release frees it with (14).
  auto* mesh = NewTagged<CountedShare>(14, &destroyed);
  // One more reference, to match the two releases below: the object must be destroyed once, by the
  // second of them.
  mesh->AddReference();
  fixture.device.ReleaseSharedMeshData(mesh);
  fixture.device.ReleaseSharedMeshData(mesh);
  EXPECT_EQ(destroyed, 0) << "nothing is dropped before the replay";
  fixture.Replay();
  EXPECT_TRUE(fixture.backend.calls.empty());
  EXPECT_EQ(destroyed, 1);
}

TEST(ThreadedCommandStream, OwnPayloadsCarryTheirArraysBlocksAndNames) {
  RingFixture fixture;
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  fixture.device.Clear(7, color, 0.125f, 3);
  const TextureBinding bindings[2] = {{1, 2, 33}, {4, -1, 44}};
  fixture.device.SetTextures(1, 2, bindings);
  std::vector<uint8_t> pixels(1000);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  // The byte count agrees with the dimensions: 10 by 25 texels of 4 bytes are 1000.
  fixture.device.UploadTexture2D(5, 2, pixels.data(), 1000, 10, 25, 4, 1, 0, 0, 1);
  const DrawRange ranges[1] = {{0, 12, 6, 0, 0, 4, 1, 0}};
  const VertexStream streams[1] = {{nullptr, 24}};
  fixture.device.DrawBuffers(nullptr, streams, 1, ranges, 1, nullptr, 0x5);
  fixture.device.SetTextureName(5, "grass");
  fixture.device.ImmediateBegin(kTopologyQuads, nullptr);
  pixels.assign(pixels.size(), 0);  // the ring holds its own copy
  fixture.Replay();

  const auto& calls = fixture.backend.calls;
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].operation, kRenderDeviceOperationClear);
  // 0.125 has an exact binary form, so the float compares equal to the double in the log.
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{7, 0.125, 3}));
  EXPECT_EQ(calls[1].operation, kRenderDeviceOperationSetTextures);
  EXPECT_EQ(calls[1].numbers, (std::vector<double>{1, 2}));
  EXPECT_EQ(calls[2].operation, kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(calls[2].dataBytes.size(), 1000u);
  // The pattern wraps at 256, so byte 37 is 259 - 256 = 3. A record that held only the source
  // pointer would deliver zeros, as the source has been cleared by now.
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(calls[2].dataBytes[i], static_cast<uint8_t>(i * 7));
  EXPECT_EQ(calls[3].operation, kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(calls[3].ranges.size(), 1u);
  EXPECT_EQ(calls[3].ranges[0].indexCount, 6);
  EXPECT_EQ(calls[3].streamStrides, (std::vector<int32_t>{24}));
  EXPECT_EQ(calls[4].operation, kRenderDeviceOperationSetTextureName);
  EXPECT_EQ(calls[5].operation, kRenderDeviceOperationImmediateBegin);
  // A null argument has to arrive as one null entry, not as a missing one.
  EXPECT_EQ(calls[5].pointers, (std::vector<const void*>{nullptr}));
}

TEST(ThreadedCommandStream, AnUnusedIdIsReportedWithThePreviousOneAndNothingAfterItRuns) {
  RingFixture fixture;
  fixture.device.SetWireframe(true);
  // Written straight into the ring, since no device method produces this id. It stands between two
  // valid records, to show that the one before it runs and the one after it does not.
  WriteCommandItem(fixture.ring, int32_t{10002});
  fixture.device.SetStereoEyeMask(3);
  ReportCapture capture;
  fixture.Replay();
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("10002"), std::string::npos) << capture.Last();
  // The id of the record before the bad one, here SetWireframe's, which tells the reader of the
  // report where the stream was last in order.
  EXPECT_NE(capture.Last().find("10106"), std::string::npos) << capture.Last();
  ASSERT_EQ(fixture.backend.calls.size(), 1u);
  EXPECT_EQ(fixture.backend.calls[0].operation, kRenderDeviceOperationSetWireframe);
  EXPECT_TRUE(fixture.worker.HasFailed());
}

TEST(ThreadedCommandStream, StateObjectsAreMadeOncePerDescriptionAndScissorStartsOff) {
  RingFixture fixture;
  EXPECT_FALSE(fixture.device.IsScissorEnabled());
  BlendStateDesc desc{};
  desc.targets[0].writeMask = 0xF;
  desc.flags = 2;
  const BlendState* first = fixture.device.CreateBlendState(&desc);
  const BlendState* second = fixture.device.CreateBlendState(&desc);
  // Only the flags change, from 2 to 0, which is enough to make it another description and so
  // another state object.
  desc.flags = 0;
  const BlendState* other = fixture.device.CreateBlendState(&desc);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  fixture.device.SetBlendState(first);
  fixture.device.SetScissorRect({1, 2, 3, 4});
  // Nothing has been replayed yet, so this answer comes from the recording device's own state and
  // not from the back-end.
  EXPECT_TRUE(fixture.device.IsScissorEnabled());
  fixture.Replay();
  // Three calls but two different descriptions: the repeated one returns the existing object and
  // writes no second creation.
  EXPECT_EQ(fixture.backend.Count(kRenderDeviceOperationCreateBlendState), 2u);
  // The back-end gets its own state object, not the client's record.
  auto set = fixture.backend.Only(kRenderDeviceOperationSetBlendState);
  ASSERT_EQ(set.size(), 1u);
  // The handle is compared after the replay, when the creation records have already passed through
  // the back-end.
  EXPECT_EQ(set[0].pointers[0], first->backendHandle);
  EXPECT_NE(set[0].pointers[0], static_cast<const void*>(first));
}

// Looks at every four-byte word of the ring, not only at the starts of records, so a payload word
// equal to the wanted id would count as well. It suits only streams whose payloads cannot contain
// that id.
std::vector<int32_t> RecordIdsOf(ThreadedRingBuffer& ring, int32_t wanted) {
  std::vector<int32_t> found;
  const auto* words = reinterpret_cast<const int32_t*>(ring.GetBuffer());
  for (uint32_t i = 0; i < ring.GetDataSize() / 4; ++i) found.push_back(words[i]);
  std::vector<int32_t> matching;
  for (int32_t word : found) {
    if (word == wanted) matching.push_back(word);
  }
  return matching;
}

// Two acquires and two releases are nested, and only the outermost pair may reach the ring. On
// replay the back-end is told first that it loses the render thread (0) and then that it has it
// again (1).
TEST(ThreadedCommandStream, NestedOwnershipWritesOneReleaseAndOneTake) {
  RingFixture fixture;
  fixture.device.AcquireThreadOwnership();
  fixture.device.AcquireThreadOwnership();
  fixture.device.ReleaseThreadOwnership();
  fixture.device.ReleaseThreadOwnership();
  EXPECT_EQ(RecordIdsOf(fixture.ring, kDeviceCommandReleaseDevice).size(), 1u);
  EXPECT_EQ(RecordIdsOf(fixture.ring, kDeviceCommandTakeDevice).size(), 1u);
  fixture.Replay();
  auto changes = fixture.backend.Only(kRenderDeviceOperationOnRenderThreadChanged);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].numbers, (std::vector<double>{0}));
  EXPECT_EQ(changes[1].numbers, (std::vector<double>{1}));
}

// Reads the ring directly, since the flags are part of the record and not of the call that the
// back-end would log.
TEST(ThreadedCommandStream, OnlyTheFirstPresentOfAFrameAsksForTheSignal) {
  ThreadedRingBuffer ring(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice device(&ring);
  device.PresentFrame(nullptr);
  const int32_t argument = 9;
  device.PresentFrame(&argument);
  const auto* words = reinterpret_cast<const uint32_t*>(ring.GetBuffer());
  // Three words for the present without an argument and four for the one with it, whose value
  // comes last.
  ASSERT_EQ(ring.GetDataSize(), 7u * 4);
  EXPECT_EQ(words[0], static_cast<uint32_t>(kDeviceCommandPresentFrame));
  EXPECT_EQ(words[1], 1u);  // signal, no argument
  EXPECT_EQ(words[2], 1u);
  EXPECT_EQ(words[3], static_cast<uint32_t>(kDeviceCommandPresentFrame));
  EXPECT_EQ(words[4], 0x100u);  // an argument, no signal
  // The flags are bytes that share one word: the signal is the lowest byte, giving 1, and the
  // argument flag is the next, giving 0x100.
  EXPECT_EQ(words[5], 2u);
  EXPECT_EQ(words[6], 9u);
}

// Tests both sides of the limit: 4,194,304 bytes still go inline, and one byte more is split into
// chunks. The growable ring of a list takes the larger block inline.
TEST(ThreadedCommandStream, ABlockAboveHalfTheRingIsChunkedAndWhileAListIsRecordedAnySizeIsInline) {
  std::vector<uint8_t> bytes(4194305);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  ThreadedRingBuffer ring(ThreadedRingBuffer::kSingleThreaded, kWorkerRingSize);
  CommandDataWriter writer;
  ASSERT_TRUE(writer.Write(ring, bytes.data(), 4194304, false));
  EXPECT_EQ(writer.inlineBlocks, 1u);
  // Puts the next block at the start of the buffer, where the checks below begin to read.
  ring.ResetPositions();
  ASSERT_TRUE(writer.Write(ring, bytes.data(), 4194305, false));
  EXPECT_EQ(writer.chunkedBlocks, 1u);
  // The wire: the total size, then chunks of at most 4,096 bytes each followed by the marker.
  const uint8_t* wire = ring.GetBuffer();
  uint32_t total;
  std::memcpy(&total, wire, 4);
  EXPECT_EQ(total, 4194305u);
  size_t offset = 4;
  size_t done = 0;
  int chunks = 0;
  while (done < bytes.size()) {
    const size_t n = std::min<size_t>(4096, bytes.size() - done);
    ASSERT_EQ(std::memcmp(wire + offset, bytes.data() + done, n), 0);
    // Chunks are padded to four bytes so that the marker stays aligned. The last chunk holds 1
    // byte and takes up 4, while full chunks of 4,096 need no padding.
    offset += (n + 3) & ~size_t{3};
    uint32_t marker;
    std::memcpy(&marker, wire + offset, 4);
    ASSERT_EQ(marker, ThreadedRingBuffer::kChunkMarker);
    offset += 4;
    done += n;
    ++chunks;
  }
  // 1,024 full chunks hold 4,194,304 bytes, and the one byte left over needs a chunk of its own.
  EXPECT_EQ(chunks, 1025);

  RingFixture list;
  // The byte count passed here decides how much is copied, not the 1 by 1 dimensions, so a tiny
  // texture can carry the whole block.
  list.device.UploadTexture2D(3, 2, bytes.data(), static_cast<int32_t>(bytes.size()), 1, 1, 4, 1, 0, 0, 0);
  EXPECT_EQ(list.device.GetDataWriter().inlineBlocks, 1u);
  EXPECT_EQ(list.device.GetDataWriter().chunkedBlocks, 0u);
  list.Replay();
  auto uploads = list.backend.Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].dataBytes == bytes);
}

}  // namespace
