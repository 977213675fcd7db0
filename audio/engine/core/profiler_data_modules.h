// The four data modules the profiling server ticks when the engine runs with its profiling flag:
// the DSP graph (one entry per unit per path from the root), CPU usage, channel counts and the
// decoder pools. Each builds its packet byte by byte in little-endian order and broadcasts it.
// Units are named by their per-run identity, never by their address.
#pragma once

#include <cstdint>

struct AudioEngine;
struct AudioLock;
class EffectUnit;
class ProfilingServer;

enum ProfilerModuleKind : int32_t {
  kProfilerGraphModule = 0,
  kProfilerCpuModule = 1,
  kProfilerChannelModule = 2,
  kProfilerDecoderPoolModule = 3,
  kProfilerModuleKinds = 4,
};

// Packet kinds and versions, and the sizes of the fixed packets.
constexpr uint8_t kProfilerGraphPacketKind = 1;
constexpr uint8_t kProfilerGraphPacketVersion = 2;
constexpr uint8_t kProfilerCpuPacketKind = 3;
constexpr uint8_t kProfilerCpuPacketVersion = 1;
constexpr uint8_t kProfilerChannelPacketKind = 4;
constexpr uint8_t kProfilerDecoderPoolPacketKind = 5;
constexpr uint32_t kProfilerPacketHeaderSize = 12;
constexpr uint32_t kProfilerGraphHeaderSize = 17;
constexpr uint32_t kProfilerGraphEntrySize = 61;
constexpr uint32_t kProfilerCpuPacketSize = 28;
constexpr uint32_t kProfilerChannelPacketSize = 36;
constexpr uint32_t kProfilerDecoderPoolPacketSize = 44;
constexpr int32_t kProfilerNodeStackStart = 32;
constexpr int32_t kProfilerEntryCapacityStart = 300;
// The graph packet carries the mixer's usage in percent as a fraction.
constexpr float kProfilerMixerUsageScale = 0.01f;

// What the modules ask of the engine. The default answers from the engine's own records; a pool
// the engine does not keep answers zeros.
class ProfilerEngineQueries {
 public:
  virtual ~ProfilerEngineQueries() = default;
  // Null: the engine has no root unit.
  virtual EffectUnit* RootUnit(AudioEngine* engine) const;
  virtual AudioLock* DspLock(AudioEngine* engine) const;
  // The larger of the output channel count and the maximum input channel count.
  virtual uint8_t ChannelByte(AudioEngine* engine) const;
  // Mixing, streaming, a figure that is always 0, update and their sum, in percent.
  virtual int32_t CpuUsage(AudioEngine* engine, float figures[5]) const;
  // Pool 0 the output's, 1 the software mixer's, 2 the third pool.
  virtual int32_t ChannelPool(AudioEngine* engine, int32_t pool, uint32_t* playing, uint32_t* count) const;
  virtual int32_t VoiceCount(AudioEngine* engine, uint32_t* count) const;
  // Pool 0 the frame decoders, 1 the block decoders: its size and the instances that are neither
  // reserved nor busy.
  virtual int32_t DecoderPool(AudioEngine* engine, int32_t pool, uint32_t* size, uint32_t* idle) const;
};
const ProfilerEngineQueries* DefaultProfilerEngineQueries();

// 0 when the engine already has the module; 43 without memory; a failing initialise is returned
// (the module then released and forgotten). The module joins the server's list. Null queries: the
// default ones.
int32_t CreateProfilerModule(AudioEngine* engine, ProfilingServer* server, int32_t kind,
                             const ProfilerEngineQueries* queries = nullptr);
// Takes the engine's modules out of the server and releases them.
void ReleaseProfilerDataModules(AudioEngine* engine, ProfilingServer* server);
// The four modules in their order, stopping at the first failure.
int32_t CreateProfilerDataModules(AudioEngine* engine, ProfilingServer* server);
