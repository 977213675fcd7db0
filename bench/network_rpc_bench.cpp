// A remote call's arguments (int, float, vector, quaternion, a 16-byte array) encoded and decoded
// through the argument encoder, against writing and reading the same fields straight into a bit
// stream.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_support.h"
#include "network/session/remote_call_arguments.h"
#include "platform/raknet/peer_bitstream.h"

namespace {

constexpr int kCallsPerIteration = 1000;

struct CallValues {
  RemoteArgumentValue values[5];
  uint8_t bytes[16];
  CallValues() {
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    values[0].type.kind = kRemoteArgumentInt;
    values[0].integer = 123456;
    values[1].type.kind = kRemoteArgumentFloat;
    values[1].number = 2.5f;
    values[2].type.kind = kRemoteArgumentVector;
    values[2].components[0] = 1.0f;
    values[2].components[1] = 2.0f;
    values[2].components[2] = 3.0f;
    values[3].type.kind = kRemoteArgumentQuaternion;
    values[3].components[3] = 1.0f;
    values[4].type = {kRemoteArgumentArray, kRemoteArgumentByte};
    values[4].bytes = bytes;
    values[4].count = 16;
  }
};

// kCallsPerIteration calls an iteration, each written into the emptied stream and read back:
// call(values, stream) makes one and returns a sum of what it read, kept so that no read is dropped.
template <class Call>
void RunCalls(benchmark::State& state, Call&& call) {
  CallValues values;
  BitStream stream;
  float checksum = 0.0f;
  for (auto _ : state) {
    for (int n = 0; n < kCallsPerIteration; ++n) {
      stream.Reset();
      checksum += call(values, stream);
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_ArgumentEncoder(benchmark::State& state) {
  RunCalls(state, [](const CallValues& call, BitStream& stream) {
    for (const RemoteArgumentValue& value : call.values) WriteRemoteArgument(value, &stream, nullptr);
    RemoteCallArena arena;
    RemoteArgumentValue got;
    float sum = 0.0f;
    for (const RemoteArgumentValue& value : call.values) {
      ReadRemoteArgument(value.type, &stream, arena, &got, nullptr);
      sum += got.number + got.components[0];
    }
    return sum;
  });
}

void BM_StraightBitStream(benchmark::State& state) {
  RunCalls(state, [](const CallValues& call, BitStream& stream) {
    stream.WriteInt32(call.values[0].integer);
    stream.WriteFloat(call.values[1].number);
    for (int i = 0; i < 3; ++i) stream.WriteFloat(call.values[2].components[i]);
    for (int i = 0; i < 4; ++i) stream.WriteFloat(call.values[3].components[i]);
    stream.WriteInt32(16);
    stream.WriteBytes(call.bytes, 16);
    int32_t integer = 0;
    float number = 0.0f;
    float components[7];
    int32_t count = 0;
    uint8_t bytes[16];
    stream.ReadInt32(&integer);
    stream.ReadFloat(&number);
    for (float& c : components) stream.ReadFloat(&c);
    stream.ReadInt32(&count);
    stream.ReadBytes(bytes, 16);
    return number + components[0] + static_cast<float>(bytes[3]);
  });
}

BENCHMARK(BM_ArgumentEncoder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StraightBitStream)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"BM_ArgumentEncoder", "BM_StraightBitStream"}});
}
