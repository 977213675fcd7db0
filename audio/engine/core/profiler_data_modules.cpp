/*
 * Builds the engine's profiling modules, each of which packs one kind of figure into a binary
 * packet and broadcasts it through the profiling server. CreateProfilerModule allocates a module,
 * stores it in the engine's slot for its kind, runs its optional initialise step and adds it to
 * the server. An update reads the engine only through ProfilerEngineQueries, writes a 12-byte
 * header and the fields behind it, and hands the packet to Broadcast. The graph module alone keeps
 * buffers between updates and works under the engine's graph lock. ReleaseProfilerDataModules
 * takes a module off the server before freeing it.
 */
#include "audio/engine/core/profiler_data_modules.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/channel_pool.h"
#include "audio/engine/core/decoder_pool.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_convert_unit.h"
#include "audio/engine/core/profiling_server.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

// Little-endian fields written byte by byte: the packets are packed without alignment.
void Put8(uint8_t* at, uint32_t value) { at[0] = static_cast<uint8_t>(value); }
// The low byte goes first whatever the machine's byte order: 0x1234 becomes 0x34, 0x12. Bits above
// the low 16 are dropped.
void Put16(uint8_t* at, uint32_t value) {
  for (int32_t i = 0; i < 2; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put32(uint8_t* at, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put64(uint8_t* at, uint64_t value) {
  for (int32_t i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
// The float's bit pattern is sent unchanged; memcpy reads it without breaking the aliasing rules.
void PutFloat(uint8_t* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Put32(at, bits);
}
// Fills bytes 0 to 11, so payload fields start at offset 12. The size is that of the whole packet,
// header included.
void PutHeader(uint8_t* packet, uint32_t size, uint8_t kind, uint8_t version) {
  Put32(packet, size);
  Put32(packet + 4, 0);
  Put8(packet + 8, kind);
  Put8(packet + 9, 0);
  Put8(packet + 10, version);
  Put8(packet + 11, 0);
}

// The part common to all kinds. It is built in a raw block from the engine's allocator, so the
// release routines call the destructor by hand and then free the block.
struct DataModule : ProfilingModule {
  ProfilingServer* server = nullptr;
  const ProfilerEngineQueries* queries = nullptr;
  // The engine's pointer to this module, cleared when it is released.
  ProfilingModule** slot = nullptr;
};

// The stack holds units still to be visited, and the packet is built in place and reused by each
// update. The entries pointer leads into the packet just behind its header: it must be set again
// whenever the packet moves and is never freed by itself.
struct GraphModule : DataModule {
  EffectUnit** stack = nullptr;
  int32_t stackCapacity = kProfilerNodeStackStart;
  uint8_t* packet = nullptr;
  uint8_t* entries = nullptr;
  int32_t entryCount = 0;
  int32_t entryCapacity = kProfilerEntryCapacityStart;
};

uint32_t GraphBytes(int32_t capacity) {
  return kProfilerGraphHeaderSize + static_cast<uint32_t>(capacity) * kProfilerGraphEntrySize;
}

void ReleaseModule(ProfilingModule* base) {
  DataModule* module = static_cast<DataModule*>(base);
  // The slot is cleared only while it still names this module. That matters when creation fails
  // halfway; ReleaseProfilerDataModules has already cleared the slot by the time it gets here.
  if (module->slot != nullptr && *module->slot == module) *module->slot = nullptr;
  module->~DataModule();
  GetAudioMemory().Free(module, __FILE__, __LINE__);
}

// Needed besides ReleaseModule because the two buffers and the larger type have to be taken down
// too.
void ReleaseGraphModule(ProfilingModule* base) {
  GraphModule* module = static_cast<GraphModule*>(base);
  GetAudioMemory().Free(module->stack, __FILE__, __LINE__);
  GetAudioMemory().Free(module->packet, __FILE__, __LINE__);
  module->stack = nullptr;
  module->packet = nullptr;
  if (module->slot != nullptr && *module->slot == module) *module->slot = nullptr;
  module->~GraphModule();
  GetAudioMemory().Free(module, __FILE__, __LINE__);
}

int32_t InitialiseGraphModule(ProfilingModule* base) {
  GraphModule* module = static_cast<GraphModule*>(base);
  module->stack = static_cast<EffectUnit**>(GetAudioMemory().Allocate(
      sizeof(EffectUnit*) * static_cast<size_t>(module->stackCapacity), __FILE__, __LINE__, 0, false));
  module->packet =
      static_cast<uint8_t*>(GetAudioMemory().Allocate(GraphBytes(module->entryCapacity), __FILE__, __LINE__, 0, false));
  if (module->stack == nullptr || module->packet == nullptr) {
    GetAudioMemory().Free(module->stack, __FILE__, __LINE__);
    GetAudioMemory().Free(module->packet, __FILE__, __LINE__);
    // CreateProfilerModule calls ReleaseGraphModule after a failure here, so the pointers are
    // cleared to keep the buffers from being freed twice.
    module->stack = nullptr;
    module->packet = nullptr;
    return kAudioOutOfMemory;
  }
  module->entries = module->packet + kProfilerGraphHeaderSize;
  return kAudioOk;
}

// Writes the entry at index entryCount but leaves the count to the caller, which must have made
// room first. The unit's input count also goes back through inputs, to steer the walk. If a unit
// query fails, nothing has been written yet.
int32_t AppendEntry(GraphModule* module, EffectUnit* unit, int32_t* inputs) {
  uint8_t* entry = module->entries + static_cast<size_t>(module->entryCount) * kProfilerGraphEntrySize;
  char name[kUnitInfoNameLength] = {};
  int32_t result = unit->GetInfo(name, nullptr, nullptr, nullptr, nullptr);
  if (result != kAudioOk) return result;
  result = unit->GetInputCount(inputs, false);
  if (result != kAudioOk) return result;
  // Loaded once, so that the active and bypassed bytes agree with the flags word stored in the
  // same entry.
  const uint32_t flags = unit->flags.load(std::memory_order_relaxed);
  const bool active = (flags & kUnitActive) != 0;
  Put64(entry, unit->profileIdentity);
  std::memcpy(entry + 8, name, kUnitInfoNameLength);
  Put32(entry + 40, static_cast<uint32_t>(*inputs));
  Put8(entry + 44, active ? 1u : 0u);
  Put8(entry + 45, (flags & kUnitBypassed) != 0 ? 1u : 0u);
  Put16(entry + 46, unit->currentPassMicroseconds);
  // The last pass time and channel count are sent as 0 for an inactive unit, so figures from an
  // earlier pass do not show as current.
  Put16(entry + 48, active ? unit->lastPassMicroseconds : 0u);
  Put8(entry + 50, active ? static_cast<uint32_t>(unit->lastChannels) : 0u);
  Put32(entry + 51, unit->tickStamp);
  Put32(entry + 55, flags);
  Put16(entry + 59, static_cast<uint16_t>(unit->depth));
  return kAudioOk;
}

// An entry begins with the unit's 8-byte identity, so comparing those bytes is enough. The count
// must leave out the entry being tested, or it would match itself.
bool SeenBefore(const GraphModule* module, int32_t count, const uint8_t* identity) {
  for (int32_t i = 0; i < count; ++i)
    if (std::memcmp(module->entries + static_cast<size_t>(i) * kProfilerGraphEntrySize, identity, 8) == 0) return true;
  return false;
}

// Walks depth first from the root with an explicit stack. A unit reached by several paths gets an
// entry each time, but its inputs are followed only the first time, which also ends any cycle. If
// A has inputs B and C, both fed by D, the entries are A, B, D, C, D.
int32_t WalkGraph(GraphModule* module, AudioEngine* engine) {
  EffectUnit* root = module->queries->RootUnit(engine);
  if (root == nullptr) return kAudioInternal;
  module->stack[0] = root;
  int32_t depth = 1;
  while (depth > 0) {
    // Grows one entry before the packet is full: with a capacity of 8 it doubles to 16 once 7
    // entries are written. The append below therefore has room.
    if (module->entryCount + 1 >= module->entryCapacity) {
      const int32_t capacity = module->entryCapacity * 2;
      void* grown = GetAudioMemory().Reallocate(module->packet, GraphBytes(capacity), __FILE__, __LINE__);
      if (grown == nullptr) return kAudioOutOfMemory;
      module->packet = static_cast<uint8_t*>(grown);
      // The packet may have moved, so the entries pointer is worked out afresh.
      module->entries = module->packet + kProfilerGraphHeaderSize;
      module->entryCapacity = capacity;
    }
    EffectUnit* unit = module->stack[--depth];
    int32_t inputs = 0;
    int32_t result = AppendEntry(module, unit, &inputs);
    if (result != kAudioOk) return result;
    // Taken after any growth in this round, so it points into the current packet.
    const uint8_t* identity = module->entries + static_cast<size_t>(module->entryCount) * kProfilerGraphEntrySize;
    const bool seen = SeenBefore(module, module->entryCount, identity);
    ++module->entryCount;
    if (seen) continue;
    // Pushed last to first, so the first input is visited next.
    for (int32_t i = inputs - 1; i >= 0; --i) {
      EffectUnit* input = nullptr;
      result = unit->GetInput(i, &input, nullptr, false);
      if (result != kAudioOk) return result;
      // Checked for each push, since one unit can have more inputs than the stack has room left.
      if (depth == module->stackCapacity) {
        const int32_t capacity = module->stackCapacity * 2;
        void* grown = GetAudioMemory().Reallocate(module->stack, sizeof(EffectUnit*) * static_cast<size_t>(capacity),
                                                  __FILE__, __LINE__);
        if (grown == nullptr) return kAudioOutOfMemory;
        module->stack = static_cast<EffectUnit**>(grown);
        module->stackCapacity = capacity;
      }
      module->stack[depth++] = input;
    }
  }
  return kAudioOk;
}

int32_t UpdateGraphModule(ProfilingModule* base, AudioEngine* engine) {
  GraphModule* module = static_cast<GraphModule*>(base);
  module->entryCount = 0;
  // Held from the walk through the broadcast, because the walk keeps plain unit pointers on its
  // stack. There is no early return before the matching Leave.
  AudioLock* lock = module->queries->DspLock(engine);
  if (lock != nullptr) AudioLock::Enter(lock);
  int32_t result = WalkGraph(module, engine);
  if (result == kAudioOk) {
    float figures[5] = {};
    // A failed usage query does not hold the packet back; the mixing figure is then sent as 0.
    const float mixing = module->queries->CpuUsage(engine, figures) == kAudioOk ? figures[0] : 0.0f;
    // Sized by the entries written, not by the capacity: after a walk with 5 entries it is the
    // header plus 5 entries. The header is filled in only now because this count is not known
    // earlier and the packet may have moved.
    const uint32_t size = GraphBytes(module->entryCount);
    PutHeader(module->packet, size, kProfilerGraphPacketKind, kProfilerGraphPacketVersion);
    PutFloat(module->packet + 12, mixing * kProfilerMixerUsageScale);
    Put8(module->packet + 16, module->queries->ChannelByte(engine));
    result = module->server->Broadcast(module->packet, size);
    // A server that would block costs this update its packet but does not count as an error.
    if (result == kAudioWouldBlock) result = kAudioOk;
  }
  if (lock != nullptr) AudioLock::Leave(lock);
  return result;
}

int32_t UpdateCpuModule(ProfilingModule* base, AudioEngine* engine) {
  DataModule* module = static_cast<DataModule*>(base);
  float figures[5] = {};
  int32_t result = module->queries->CpuUsage(engine, figures);
  if (result != kAudioOk) return result;
  uint8_t packet[kProfilerCpuPacketSize];
  PutHeader(packet, kProfilerCpuPacketSize, kProfilerCpuPacketKind, kProfilerCpuPacketVersion);
  PutFloat(packet + 12, figures[0]);
  PutFloat(packet + 16, figures[1]);
  // The packet's order differs from the array's: mixing, streaming, update, then index 2, which
  // the queries defined below set to 0. The sum in figures[4] is not sent.
  PutFloat(packet + 20, figures[3]);
  PutFloat(packet + 24, figures[2]);
  return module->server->Broadcast(packet, sizeof packet);
}

// Six numbers go out: playing and count for pools 0 and 1, playing for pool 2, then the engine's
// voice count.
int32_t UpdateChannelModule(ProfilingModule* base, AudioEngine* engine) {
  DataModule* module = static_cast<DataModule*>(base);
  uint32_t values[6] = {};
  for (int32_t pool = 0; pool < 3; ++pool) {
    uint32_t playing = 0, count = 0;
    const int32_t result = module->queries->ChannelPool(engine, pool, &playing, &count);
    if (result != kAudioOk) return result;
    values[pool * 2] = playing;
    // Pool 2's count is left out because its place, index 5, belongs to the voice count.
    if (pool < 2) values[pool * 2 + 1] = count;
  }
  const int32_t result = module->queries->VoiceCount(engine, &values[5]);
  if (result != kAudioOk) return result;
  uint8_t packet[kProfilerChannelPacketSize];
  PutHeader(packet, kProfilerChannelPacketSize, kProfilerChannelPacketKind, 0);
  for (int32_t i = 0; i < 6; ++i) Put32(packet + 12 + 4 * i, values[i]);
  return module->server->Broadcast(packet, sizeof packet);
}

int32_t UpdateDecoderPoolModule(ProfilingModule* base, AudioEngine* engine) {
  DataModule* module = static_cast<DataModule*>(base);
  uint8_t packet[kProfilerDecoderPoolPacketSize] = {};
  PutHeader(packet, kProfilerDecoderPoolPacketSize, kProfilerDecoderPoolPacketKind, 0);
  for (int32_t pool = 0; pool < 2; ++pool) {
    uint32_t size = 0, idle = 0;
    const int32_t result = module->queries->DecoderPool(engine, pool, &size, &idle);
    if (result != kAudioOk) return result;
    // In use is size minus idle, so 8 decoders with 3 idle give 5. Idle is capped at size, since
    // the unsigned subtraction would otherwise wrap to a huge number. Pool 0 fills offsets 12 and
    // 16, pool 1 offsets 20 and 24.
    Put32(packet + 12 + 8 * pool, size - std::min(idle, size));
    Put32(packet + 16 + 8 * pool, size);
  }
  return module->server->Broadcast(packet, sizeof packet);
}

// The members are initialise, release and update. A null initialise is skipped by
// CreateProfilerModule, so only the graph module, which has buffers to allocate, supplies one.
const ProfilingModuleOperations kGraphOperations = {InitialiseGraphModule, ReleaseGraphModule, UpdateGraphModule};
const ProfilingModuleOperations kCpuOperations = {nullptr, ReleaseModule, UpdateCpuModule};
const ProfilingModuleOperations kChannelOperations = {nullptr, ReleaseModule, UpdateChannelModule};
const ProfilingModuleOperations kDecoderPoolOperations = {nullptr, ReleaseModule, UpdateDecoderPoolModule};

// Indexed by module kind, so the order must match the operations table in CreateProfilerModule.
const char* const kModuleNames[kProfilerModuleKinds] = {"dsp graph", "cpu usage", "channels", "decoder pools"};

}  // namespace

EffectUnit* ProfilerEngineQueries::RootUnit(AudioEngine* engine) const {
  return engine != nullptr ? engine->outputUnit : nullptr;
}

AudioLock* ProfilerEngineQueries::DspLock(AudioEngine* engine) const {
  return engine != nullptr ? engine->graphLock : nullptr;
}

uint8_t ProfilerEngineQueries::ChannelByte(AudioEngine* engine) const {
  if (engine == nullptr) return 0;
  // The larger of the two counts, held to what one byte can carry: 6 and 8 give 8, and 300 would
  // give 255.
  return static_cast<uint8_t>(std::clamp(std::max(engine->outputChannels, engine->maxInputChannels), 0, 255));
}

int32_t ProfilerEngineQueries::CpuUsage(AudioEngine* engine, float figures[5]) const {
  if (engine == nullptr) return kAudioInvalidArgument;
  // Each load starts at 0 because the GetLoad results are not looked at.
  float mixing = 0.0f, streaming = 0.0f, update = 0.0f;
  engine->mixerTimer.GetLoad(&mixing);
  engine->streamTimer.GetLoad(&streaming);
  engine->updateTimer.GetLoad(&update);
  figures[0] = mixing;
  figures[1] = streaming;
  figures[2] = 0.0f;
  figures[3] = update;
  figures[4] = mixing + streaming + update;
  return kAudioOk;
}

// Pool 0 is the output's own (no output of this system places channels itself: empty), 1 the
// software mixer's and 2 the virtual-voice pool's.
int32_t ProfilerEngineQueries::ChannelPool(AudioEngine* engine, int32_t pool, uint32_t* playing, uint32_t* count) const {
  *playing = 0;
  *count = 0;
  if (engine == nullptr) return kAudioOk;
  ChannelOutput* owner = pool == 1 ? static_cast<ChannelOutput*>(engine->softwareMixer)
                         : pool == 2 ? static_cast<ChannelOutput*>(engine->virtualPool)
                                     : nullptr;
  // The leading :: is needed because inside this class the plain name means the member function.
  // DecoderPool below has the same clash.
  const ::ChannelPool* channels = owner != nullptr ? owner->Pool() : nullptr;
  // A mixer or pool that does not exist reports zeros with kAudioOk, so the channel packet is
  // still sent.
  if (channels == nullptr) return kAudioOk;
  int32_t total = 0;
  channels->GetCount(&total);
  *count = static_cast<uint32_t>(std::max(total, 0));
  *playing = static_cast<uint32_t>(std::clamp(channels->playingChannels, 0, total));
  return kAudioOk;
}

int32_t ProfilerEngineQueries::VoiceCount(AudioEngine* engine, uint32_t* count) const {
  *count = engine != nullptr ? static_cast<uint32_t>(std::max(engine->voiceCount, 0)) : 0u;
  return kAudioOk;
}

int32_t ProfilerEngineQueries::DecoderPool(AudioEngine* engine, int32_t pool, uint32_t* size, uint32_t* idle) const {
  *size = 0;
  *idle = 0;
  // A null engine, an index out of range and a pool not yet made all end as size 0 and idle 0 with
  // kAudioOk.
  const ::DecoderPool* made = engine != nullptr && pool >= 0 && pool < kDecoderPoolKinds ? engine->decoderPools[pool]
                                                                                        : nullptr;
  if (made == nullptr) return kAudioOk;
  *size = static_cast<uint32_t>(made->count);
  *idle = static_cast<uint32_t>(made->count - made->InUseCount());
  return kAudioOk;
}

// Modules keep this pointer for their whole life, so the object is a static, made on the first
// call and shared.
const ProfilerEngineQueries* DefaultProfilerEngineQueries() {
  static const ProfilerEngineQueries queries;
  return &queries;
}

int32_t CreateProfilerModule(AudioEngine* engine, ProfilingServer* server, int32_t kind,
                             const ProfilerEngineQueries* queries) {
  if (engine == nullptr || server == nullptr || kind < 0 || kind >= kProfilerModuleKinds) return kAudioInvalidArgument;
  ProfilingModule** slot = &engine->profilerModules[kind];
  // A kind that already has a module is left as it is, so calling this again creates no duplicate.
  if (*slot != nullptr) return kAudioOk;
  // The size, the constructed type and the operations all have to follow the same kind: the graph
  // routines cast to GraphModule and use its extra fields.
  const size_t bytes = kind == kProfilerGraphModule ? sizeof(GraphModule) : sizeof(DataModule);
  void* block = GetAudioMemory().Allocate(bytes, __FILE__, __LINE__, 0, false);
  if (block == nullptr) return kAudioOutOfMemory;
  DataModule* module = kind == kProfilerGraphModule ? new (block) GraphModule() : new (block) DataModule();
  const ProfilingModuleOperations* operations[kProfilerModuleKinds] = {&kGraphOperations, &kCpuOperations,
                                                                       &kChannelOperations, &kDecoderPoolOperations};
  module->operations = operations[kind];
  module->name = kModuleNames[kind];
  module->engine = engine;
  module->server = server;
  module->queries = queries != nullptr ? queries : DefaultProfilerEngineQueries();
  module->slot = slot;
  *slot = module;
  if (module->operations->initialise != nullptr) {
    const int32_t result = module->operations->initialise(module);
    if (result != kAudioOk) {
      module->operations->release(module);
      return result;
    }
  }
  return server->AddModule(module);
}

// Stops at the first failure and leaves the modules made so far in their slots;
// ReleaseProfilerDataModules frees them.
int32_t CreateProfilerDataModules(AudioEngine* engine, ProfilingServer* server) {
  for (int32_t kind = 0; kind < kProfilerModuleKinds; ++kind) {
    const int32_t result = CreateProfilerModule(engine, server, kind);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

void ReleaseProfilerDataModules(AudioEngine* engine, ProfilingServer* server) {
  if (engine == nullptr || server == nullptr) return;
  // The loop variable is a reference to the engine's slot, so setting it to null empties the slot
  // itself. The pointer is saved in leaving first, as the release still needs it.
  for (ProfilingModule*& module : engine->profilerModules) {
    if (module == nullptr) continue;
    // Must come before the release, so that the server no longer holds the module when its memory
    // goes.
    server->RemoveModule(module);
    ProfilingModule* leaving = module;
    module = nullptr;
    leaving->operations->release(leaving);
  }
}
