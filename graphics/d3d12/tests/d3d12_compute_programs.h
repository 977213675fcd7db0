// What the compute tests, the compute fuzz target and the dispatch benchmark share: the programs
// they assemble (compute programs writing a structured buffer of 32-bit words and one appending to
// it through its counter, and a vertex program drawing one triangle over the whole target from the
// vertex id alone), and the binding of one output buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/render_device.h"
#include "platform/d3d11/sm4_program_writer.h"

// The compute buffer as the only output of the next dispatches, at slot 0.
inline void BindD3D12TestComputeOutput(RenderDevice* device, int32_t buffer) {
  const uint32_t handles[1] = {static_cast<uint32_t>(buffer)};
  const uint32_t bindPoints[1] = {0};
  ComputeResourceTables tables;
  tables.outputCount = 1;
  tables.outputBufferHandles = handles;
  tables.outputBindPoints = bindPoints;
  device->SetComputeResources(&tables);
}

// u0[id] = id x factor for every thread id, in groups of threads x 1 x 1.
inline std::vector<uint8_t> MakeD3D12TestScaleProgram(uint32_t factor, uint32_t threads) {
  Sm4ProgramWriter w(kSm5ComputeProgram, 5);
  w.DeclareStructuredUnorderedAccess(0, 4, false);
  w.DeclareThreadIdInput("x");
  w.DeclareTemps(1);
  w.DeclareThreadGroup(threads, 1, 1);
  const Sm4Operand id = Sm4UnindexedSource(kSm5ThreadId, "xxxx");
  w.Instruction(kSm4IMad, {Sm4Destination(kSm4Temp, 0, "x"), id, Sm4IntegerLiteral(factor), Sm4IntegerLiteral(0)});
  w.Instruction(kSm5StoreStructured, {Sm4Destination(kSm5UnorderedAccess, 0, "x"), id, Sm4IntegerLiteral(0),
                                      Sm4Source(kSm4Temp, 0, "xxxx")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({}, {}, w.Finish());
}

// Each of threads threads appends its id to u0 through the view's counter.
inline std::vector<uint8_t> MakeD3D12TestAppendProgram(uint32_t threads) {
  Sm4ProgramWriter w(kSm5ComputeProgram, 5);
  w.DeclareStructuredUnorderedAccess(0, 4, true);
  w.DeclareThreadIdInput("x");
  w.DeclareTemps(1);
  w.DeclareThreadGroup(threads, 1, 1);
  w.Instruction(kSm5AtomicAlloc, {Sm4Destination(kSm4Temp, 0, "x"), Sm4Register(kSm5UnorderedAccess, 0)});
  w.Instruction(kSm5StoreStructured, {Sm4Destination(kSm5UnorderedAccess, 0, "x"), Sm4Source(kSm4Temp, 0, "xxxx"),
                                      Sm4IntegerLiteral(0), Sm4UnindexedSource(kSm5ThreadId, "xxxx")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({}, {}, w.Finish());
}

// Vertices 0, 1 and 2 at (-1, -1), (3, -1) and (-1, 3): one triangle covering the viewport.
inline std::vector<uint8_t> MakeD3D12TestCoveringTriangleProgram() {
  Sm4ProgramWriter w(kSm4VertexProgram, 5);
  w.DeclareVertexIdInput(0);
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareTemps(1);
  const auto r = [](const char* mask) { return Sm4Destination(kSm4Temp, 0, mask); };
  w.Instruction(kSm4And, {r("x"), Sm4Source(kSm4Input, 0, "xxxx"), Sm4IntegerLiteral(1)});
  w.Instruction(kSm4UShr, {r("y"), Sm4Source(kSm4Input, 0, "xxxx"), Sm4IntegerLiteral(1)});
  w.Instruction(kSm4UToF, {r("xy"), Sm4Source(kSm4Temp, 0, "xyxx")});
  w.Instruction(kSm4Mad, {Sm4Destination(kSm4Output, 0, "xy"), Sm4Source(kSm4Temp, 0, "xyxx"), Sm4Literal(4.0f),
                          Sm4Literal(-1.0f)});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "z"), Sm4Literal(0.5f)});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({{"SV_VertexID", 0, kSm4SystemVertexId, 0, 0x1, 0x1, kSm4ComponentUint}},
                          {{"SV_POSITION", 0, kSm4SystemPosition, 0, 0xF, 0}}, w.Finish());
}
