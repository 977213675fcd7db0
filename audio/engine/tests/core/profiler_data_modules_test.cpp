// The profiler's data modules over a small graph: the graph packet's size, layout and walk (a
// shared unit listed per path, its inputs once), growth past the first capacity, a missing root,
// the three fixed packets with their headers, creation rules and release by the server.
#include "audio/engine/core/profiler_data_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/profiling_server.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

// Assembles a little-endian value byte by byte, because packet fields sit at unaligned offsets
// such as 17. The top byte is widened to unsigned before the shift, since 0x80 or more shifted by
// 24 would run into the sign bit of an int. The bytes 4E 00 00 00 give 78.
uint32_t U32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }
// The low word comes first; the high word is widened to 64 bits before it is shifted by 32.
uint64_t U64(const uint8_t* at) { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }
float F32(const uint8_t* at) {
  const uint32_t bits = U32(at);
  float value;
  // Copies the bit pattern, as reading the integer through a float pointer would break the
  // aliasing rules.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Fixed answers that differ between pools and fields, so a value placed in the wrong packet field
// shows up. Channel pool 1, for example, answers 11 playing of 12. With root left null the graph
// module finds no graph to walk.
struct Queries : ProfilerEngineQueries {
  EffectUnit* root = nullptr;
  EffectUnit* RootUnit(AudioEngine*) const override { return root; }
  int32_t CpuUsage(AudioEngine*, float figures[5]) const override {
    const float fixed[5] = {12.5f, 3.0f, 0.0f, 1.5f, 17.0f};
    std::memcpy(figures, fixed, sizeof fixed);
    return 0;
  }
  int32_t ChannelPool(AudioEngine*, int32_t pool, uint32_t* playing, uint32_t* count) const override {
    *playing = 10u * static_cast<uint32_t>(pool) + 1;
    *count = 10u * static_cast<uint32_t>(pool) + 2;
    return 0;
  }
  int32_t DecoderPool(AudioEngine*, int32_t pool, uint32_t* size, uint32_t* idle) const override {
    *size = pool == 0 ? 8u : 4u;
    *idle = pool == 0 ? 5u : 4u;
    return 0;
  }
};

class ProfilerModulesTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    TestHeap::Get().Install();
    MakeEngine();
    // Packets are collected from the tap, so the tests need no connected client.
    server_.SetPacketTap(Collect, this);
  }
  void TearDown() override {
    // Closing the server releases the modules and clears the engine's pointers to them, so it must
    // happen before the base fixture takes the engine down.
    server_.Close();
    GraphTest::TearDown();
  }
  static void Collect(void* context, const uint8_t* packet, uint32_t size) {
    // Keeps a copy of the bytes, so tests can read them after the callback has returned.
    static_cast<ProfilerModulesTest*>(context)->packets_.emplace_back(packet, packet + size);
  }
  // The engine's slot for the kind is where a created module is found again; it is null if
  // creation failed.
  ProfilingModule* Module(int32_t kind) {
    EXPECT_EQ(CreateProfilerModule(&engine_, &server_, kind, &queries_), kAudioOk);
    return engine_.profilerModules[kind];
  }
  // Calls the module directly instead of through the server, so that the test sees the result
  // code.
  int32_t UpdateGraph() {
    ProfilingModule* module = engine_.profilerModules[kProfilerGraphModule];
    return module->operations->update(module, &engine_);
  }
  // Checks the 12-byte header shared by the packet kinds: total size in bytes 0 to 3, kind at 8,
  // version at 10, zeros at 9 and 11. Bytes 4 to 7 are not checked.
  static void ExpectHeader(const std::vector<uint8_t>& packet, uint32_t size, uint8_t kind, uint8_t version) {
    ASSERT_EQ(packet.size(), size);
    EXPECT_EQ(U32(packet.data()), size);
    EXPECT_EQ(packet[8], kind);
    EXPECT_EQ(packet[9], 0);
    EXPECT_EQ(packet[10], version);
    EXPECT_EQ(packet[11], 0);
  }
  static const uint8_t* Entry(const std::vector<uint8_t>& packet, int32_t index) {
    // The graph packet has 17 bytes before its entries: the 12-byte header, a 4-byte float and one
    // channel-count byte. Entries take 61 bytes each, so entry 2 starts at 17 + 122 = 139.
    return packet.data() + 17 + 61 * index;
  }

  ProfilingServer server_;
  Queries queries_;
  std::vector<std::vector<uint8_t>> packets_;
};

TEST_F(ProfilerModulesTest, OneUnitWithoutInputsGivesASeventyEightBytePacket) {
  Module(kProfilerGraphModule);
  EffectUnit* unit = MakeUnit();
  std::strcpy(unit->descriptor.name, "lonely");
  queries_.root = unit;
  server_.UpdateModules(5);
  ASSERT_EQ(packets_.size(), 1u);
  const std::vector<uint8_t>& packet = packets_[0];
  // 17 bytes ahead of the entries and one entry of 61 make 78.
  ExpectHeader(packet, 78, kProfilerGraphPacketKind, kProfilerGraphPacketVersion);
  EXPECT_FLOAT_EQ(F32(packet.data() + 12), 12.5f * kProfilerMixerUsageScale);
  EXPECT_EQ(packet[16], std::max(engine_.outputChannels, engine_.maxInputChannels));
  const uint8_t* entry = Entry(packet, 0);
  EXPECT_EQ(U64(entry), unit->profileIdentity);
  // An entry names its unit by profileIdentity, not by its address in memory.
  EXPECT_NE(U64(entry), reinterpret_cast<uintptr_t>(unit));
  EXPECT_STREQ(reinterpret_cast<const char*>(entry + 8), "lonely");
  EXPECT_EQ(U32(entry + 40), 0u);
  EXPECT_EQ(entry[44], 1);  // active
  EXPECT_EQ(entry[45], 0);
}

TEST_F(ProfilerModulesTest, ASharedUnitIsListedPerPathAndItsInputsOnce) {
  Module(kProfilerGraphModule);
  EffectUnit* root = MakeUnit();
  EffectUnit* a = MakeUnit();
  EffectUnit* b = MakeUnit();
  EffectUnit* shared = MakeUnit();
  EffectUnit* source = MakeUnit();
  ASSERT_EQ(root->Connect(a, false, nullptr, nullptr, true), kAudioOk);
  ASSERT_EQ(root->Connect(b, false, nullptr, nullptr, true), kAudioOk);
  ASSERT_EQ(a->Connect(shared, false, nullptr, nullptr, true), kAudioOk);
  ASSERT_EQ(b->Connect(shared, false, nullptr, nullptr, true), kAudioOk);
  ASSERT_EQ(shared->Connect(source, false, nullptr, nullptr, true), kAudioOk);
  queries_.root = root;
  ASSERT_EQ(UpdateGraph(), kAudioOk);
  ASSERT_EQ(packets_.size(), 1u);
  const std::vector<uint8_t>& packet = packets_[0];
  // Five units give six entries: shared is reached through both a and b, while source is listed
  // only under the first of these.
  ExpectHeader(packet, 17 + 61 * 6, kProfilerGraphPacketKind, kProfilerGraphPacketVersion);
  // Depth first, the first input next: root, a, shared, source, b, shared again.
  const EffectUnit* order[] = {root, a, shared, source, b, shared};
  // The second entry for shared still reports its one input although source does not follow it
  // again. A reader must therefore not take the input count as the number of entries that come
  // next.
  const uint32_t inputs[] = {2, 1, 1, 0, 1, 1};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(U64(Entry(packet, i)), order[i]->profileIdentity) << i;
    EXPECT_EQ(U32(Entry(packet, i) + 40), inputs[i]) << i;
    for (const EffectUnit* unit : {root, a, b, shared, source})
      EXPECT_NE(U64(Entry(packet, i)), reinterpret_cast<uintptr_t>(unit));
  }
}

TEST_F(ProfilerModulesTest, MoreThanThreeHundredUnitsGrowThePacketAndAllAreSent) {
  Module(kProfilerGraphModule);
  EffectUnit* root = MakeUnit();
  // Sets are enough here because the order is not under test. With 301 entries sent, equality with
  // the 301 expected identities also rules out a unit listed twice.
  std::set<uint64_t> expected = {root->profileIdentity};
  for (int32_t i = 0; i < 300; ++i) {
    EffectUnit* unit = MakeUnit();
    ASSERT_EQ(root->Connect(unit, false, nullptr, nullptr, true), kAudioOk);
    expected.insert(unit->profileIdentity);
  }
  queries_.root = root;
  ASSERT_EQ(UpdateGraph(), kAudioOk);
  ASSERT_EQ(packets_.size(), 1u);
  // 17 + 61 * 301 = 18378 bytes.
  ExpectHeader(packets_[0], 17 + 61 * 301, kProfilerGraphPacketKind, kProfilerGraphPacketVersion);
  std::set<uint64_t> sent;
  for (int32_t i = 0; i < 301; ++i) sent.insert(U64(Entry(packets_[0], i)));
  EXPECT_EQ(sent, expected);
  // A steady graph allocates nothing more.
  const size_t allocations = TestHeap::Get().allocateSizes.size();
  // Both counters are taken after the first update has grown the buffer. The second update must
  // leave them alone, so the grown capacity has to be kept between updates.
  const int32_t reallocations = TestHeap::Get().reallocateCalls;
  ASSERT_EQ(UpdateGraph(), kAudioOk);
  EXPECT_EQ(TestHeap::Get().allocateSizes.size(), allocations);
  EXPECT_EQ(TestHeap::Get().reallocateCalls, reallocations);
}

TEST_F(ProfilerModulesTest, NoRootUnitSendsNothing) {
  Module(kProfilerGraphModule);
  // queries_.root is still null, so the update fails before any packet goes out.
  EXPECT_EQ(UpdateGraph(), kAudioInternal);
  EXPECT_TRUE(packets_.empty());
}

TEST_F(ProfilerModulesTest, TheFixedPacketsCarryTheirFigures) {
  // The server updates modules in the order they were created, which is why packets 0, 1 and 2
  // below are CPU, channels and decoder pools.
  for (int32_t kind : {kProfilerCpuModule, kProfilerChannelModule, kProfilerDecoderPoolModule}) Module(kind);
  server_.UpdateModules(0);
  ASSERT_EQ(packets_.size(), 3u);
  ExpectHeader(packets_[0], 28, kProfilerCpuPacketKind, kProfilerCpuPacketVersion);
  EXPECT_FLOAT_EQ(F32(packets_[0].data() + 12), 12.5f);
  EXPECT_FLOAT_EQ(F32(packets_[0].data() + 16), 3.0f);
  // The packet does not follow the order of the query: figure 3 (1.5) goes before figure 2 (0.0),
  // and figure 4 (17.0) is not sent.
  EXPECT_FLOAT_EQ(F32(packets_[0].data() + 20), 1.5f);
  EXPECT_FLOAT_EQ(F32(packets_[0].data() + 24), 0.0f);
  ExpectHeader(packets_[1], 36, kProfilerChannelPacketKind, 0);
  // Playing and count for pools 0 and 1, then only the playing figure of pool 2. The last field is
  // the engine's own voiceCount, not the 22 the query gives for that pool.
  const uint32_t channels[] = {1, 2, 11, 12, 21, static_cast<uint32_t>(engine_.voiceCount)};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(U32(packets_[1].data() + 12 + 4 * i), channels[i]) << i;
  ExpectHeader(packets_[2], 44, kProfilerDecoderPoolPacketKind, 0);
  // Units in use are size minus idle: 8 - 5 = 3 for the first pool and 4 - 4 = 0 for the second.
  // Each is followed by the pool's size.
  EXPECT_EQ(U32(packets_[2].data() + 12), 3u);
  EXPECT_EQ(U32(packets_[2].data() + 16), 8u);
  EXPECT_EQ(U32(packets_[2].data() + 20), 0u);
  EXPECT_EQ(U32(packets_[2].data() + 24), 4u);
  for (int32_t i = 28; i < 44; ++i) EXPECT_EQ(packets_[2][i], 0);
}

TEST_F(ProfilerModulesTest, CreationOnceFailureForgetsAndTheServerReleases) {
  ProfilingModule* graph = Module(kProfilerGraphModule);
  ASSERT_NE(graph, nullptr);
  // Creating a kind that already exists succeeds and changes nothing: same module, same count.
  EXPECT_EQ(CreateProfilerModule(&engine_, &server_, kProfilerGraphModule, &queries_), kAudioOk);
  EXPECT_EQ(engine_.profilerModules[kProfilerGraphModule], graph);
  EXPECT_EQ(server_.ModuleCount(), 1);
  // The packet buffer of a second engine's module cannot be made.
  AudioEngine other;
  TestHeap& heap = TestHeap::Get();
  // Counting from the next allocation, two succeed and the third is refused. By then the module is
  // partly built, so the failure must leave neither a pointer in the engine nor an entry in the
  // server.
  heap.failAllocation = static_cast<int>(heap.allocateSizes.size()) + 2;
  EXPECT_EQ(CreateProfilerModule(&other, &server_, kProfilerGraphModule, &queries_), kAudioOutOfMemory);
  EXPECT_EQ(other.profilerModules[kProfilerGraphModule], nullptr);
  EXPECT_EQ(server_.ModuleCount(), 1);
  // No allocation has index -1, so this turns the failure off.
  heap.failAllocation = -1;
  ASSERT_EQ(CreateProfilerDataModules(&engine_, &server_), kAudioOk);
  // The graph module from above is kept and the other three kinds join it.
  EXPECT_EQ(server_.ModuleCount(), 4);
  // The fixture's TearDown closes the server again, so Close has to accept a second call.
  server_.Close();
  for (ProfilingModule* module : engine_.profilerModules) EXPECT_EQ(module, nullptr);
}

}  // namespace

namespace {

// The engine's own answers: the software mixer's and the virtual pool's channel counts; the output
// places no channels of its own.
class ProfilerEngineQueriesTest : public AudioMemoryTest {};

TEST_F(ProfilerEngineQueriesTest, ChannelPoolsAnswerFromTheEnginesMixerAndVirtualPool) {
  AudioEngine* engine = nullptr;
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  ASSERT_EQ(engine->SelectOutputKind(kOutputKindNoSound), kAudioOk);
  // Set before Init, so that the mixer starts with 12 channels.
  ASSERT_EQ(engine->SetMixerChannelCount(12), kAudioOk);
  ASSERT_EQ(engine->Init(20, 0, nullptr), kAudioOk);
  const ProfilerEngineQueries* queries = DefaultProfilerEngineQueries();
  struct Case {
    int32_t pool;
    uint32_t count;
  };
  // Pool 1 reports the mixer's 12 channels and pool 2 the 20 voices given to Init. Pool 3 matches
  // none of these and still succeeds, with zeros.
  for (const Case& c : {Case{0, 0}, Case{1, 12}, Case{2, 20}, Case{3, 0}}) {
    // Starting from 99 shows that both results are written even when the answer is 0.
    uint32_t playing = 99, count = 99;
    ASSERT_EQ(queries->ChannelPool(engine, c.pool, &playing, &count), kAudioOk);
    EXPECT_EQ(count, c.count) << c.pool;
    EXPECT_EQ(playing, 0u) << c.pool;
  }
  EXPECT_EQ(engine->Release(), kAudioOk);
}

}  // namespace
