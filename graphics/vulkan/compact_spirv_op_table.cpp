// The per-opcode table of the compact SPIR-V encoding, opcodes 0 to 330. hasResult and hasType
// follow the SPIR-V instruction grammar; deltaOperands and varRest are this encoding's own choice:
// ids an instruction reads are mostly defined shortly before it, literals and id lists are mostly
// small numbers, strings and floating-point literals are left as raw words.
#include "graphics/vulkan/compact_spirv.h"

namespace {

// Shapes of records.
constexpr CompactSpirvOpRecord kNone = {0, 0, 0, 0};             // no result, raw words
constexpr CompactSpirvOpRecord kVarints = {0, 0, 0, 1};          // no result, varint operands
constexpr CompactSpirvOpRecord kResultRaw = {1, 0, 0, 0};        // result, raw words (strings)
constexpr CompactSpirvOpRecord kResultVarints = {1, 0, 0, 1};    // result, varint operands (types)
constexpr CompactSpirvOpRecord kTyped = {1, 1, 0, 1};            // type and result, varint operands
constexpr CompactSpirvOpRecord kTypedRaw = {1, 1, 0, 0};         // type and result, raw literals
constexpr CompactSpirvOpRecord Typed(int8_t deltas) { return {1, 1, deltas, 1}; }
constexpr CompactSpirvOpRecord Untyped(int8_t deltas) { return {0, 0, deltas, 1}; }

struct Table {
  CompactSpirvOpRecord records[kCompactSpirvLastTableOpcode + 1];
};

constexpr void Fill(Table& table, uint32_t first, uint32_t last, CompactSpirvOpRecord record) {
  for (uint32_t opcode = first; opcode <= last; ++opcode) table.records[opcode] = record;
}

constexpr Table MakeTable() {
  Table t{};
  Fill(t, 0, kCompactSpirvLastTableOpcode, kNone);
  t.records[1] = kTyped;           // OpUndef
  t.records[3] = kNone;            // OpSource (may carry a string)
  t.records[5] = kNone;            // OpName
  t.records[6] = kNone;            // OpMemberName
  t.records[7] = kResultRaw;       // OpString
  t.records[8] = kVarints;         // OpLine
  t.records[11] = kResultRaw;      // OpExtInstImport
  t.records[12] = Typed(-1);       // OpExtInst: set, then instruction and operands
  t.records[14] = kVarints;        // OpMemoryModel
  t.records[16] = kVarints;        // OpExecutionMode
  t.records[17] = kVarints;        // OpCapability
  Fill(t, 19, 38, kResultVarints);  // OpTypeVoid .. OpTypePipe
  t.records[39] = kVarints;        // OpTypeForwardPointer
  t.records[41] = kTyped;          // OpConstantTrue
  t.records[42] = kTyped;          // OpConstantFalse
  t.records[43] = kTypedRaw;       // OpConstant
  t.records[44] = kTyped;          // OpConstantComposite
  t.records[45] = kTyped;          // OpConstantSampler
  t.records[46] = kTyped;          // OpConstantNull
  t.records[48] = kTyped;          // OpSpecConstantTrue
  t.records[49] = kTyped;          // OpSpecConstantFalse
  t.records[50] = kTypedRaw;       // OpSpecConstant
  t.records[51] = kTyped;          // OpSpecConstantComposite
  t.records[52] = kTyped;          // OpSpecConstantOp
  t.records[54] = kTyped;          // OpFunction
  t.records[55] = kTyped;          // OpFunctionParameter
  t.records[57] = Typed(-1);       // OpFunctionCall
  t.records[59] = kTyped;          // OpVariable
  t.records[60] = Typed(-3);       // OpImageTexelPointer
  t.records[61] = Typed(-1);       // OpLoad
  t.records[62] = Untyped(-2);     // OpStore
  t.records[63] = Untyped(-2);     // OpCopyMemory
  t.records[64] = Untyped(-3);     // OpCopyMemorySized
  Fill(t, 65, 70, Typed(-1));      // access chains, OpArrayLength, OpGenericPtrMemSemantics
  t.records[71] = kVarints;        // OpDecorate (target handled apart)
  t.records[72] = kVarints;        // OpMemberDecorate (target handled apart)
  t.records[73] = kResultVarints;  // OpDecorationGroup
  t.records[74] = kVarints;        // OpGroupDecorate
  t.records[75] = kVarints;        // OpGroupMemberDecorate
  t.records[77] = Typed(-2);       // OpVectorExtractDynamic
  t.records[78] = Typed(-3);       // OpVectorInsertDynamic
  t.records[79] = Typed(-2);       // OpVectorShuffle
  t.records[80] = Typed(-4);       // OpCompositeConstruct
  t.records[81] = Typed(-1);       // OpCompositeExtract
  t.records[82] = Typed(-2);       // OpCompositeInsert
  t.records[83] = Typed(-1);       // OpCopyObject
  t.records[84] = Typed(-1);       // OpTranspose
  t.records[86] = Typed(-2);       // OpSampledImage
  Fill(t, 87, 97, Typed(-2));      // image sampling, fetch and gather
  t.records[98] = Typed(-2);       // OpImageRead
  t.records[99] = Untyped(-3);     // OpImageWrite
  t.records[100] = Typed(-1);      // OpImage
  Fill(t, 101, 107, Typed(-1));    // image queries
  Fill(t, 109, 124, Typed(-1));    // conversions
  t.records[126] = Typed(-1);      // OpSNegate
  t.records[127] = Typed(-1);      // OpFNegate
  Fill(t, 128, 152, Typed(-2));    // arithmetic
  Fill(t, 154, 160, Typed(-1));    // OpAny .. OpSignBitSet
  Fill(t, 161, 167, Typed(-2));    // OpLessOrGreater .. OpLogicalAnd
  t.records[168] = Typed(-1);      // OpLogicalNot
  t.records[169] = Typed(-3);      // OpSelect
  Fill(t, 170, 191, Typed(-2));    // comparisons
  Fill(t, 194, 199, Typed(-2));    // shifts and bitwise operations
  t.records[200] = Typed(-1);      // OpNot
  t.records[201] = Typed(-4);      // OpBitFieldInsert
  Fill(t, 202, 203, Typed(-3));    // OpBitFieldSExtract, OpBitFieldUExtract
  Fill(t, 204, 205, Typed(-1));    // OpBitReverse, OpBitCount
  Fill(t, 207, 215, Typed(-1));    // derivatives
  Fill(t, 218, 221, kVarints);     // vertex emission
  Fill(t, 224, 225, kVarints);     // barriers
  t.records[227] = kTyped;         // OpAtomicLoad
  t.records[228] = kVarints;       // OpAtomicStore
  Fill(t, 229, 242, kTyped);       // atomics with a result
  t.records[245] = kTyped;         // OpPhi
  Fill(t, 246, 247, kVarints);     // OpLoopMerge, OpSelectionMerge
  t.records[248] = kResultVarints;  // OpLabel
  t.records[249] = kVarints;       // OpBranch
  t.records[250] = Untyped(-1);    // OpBranchConditional
  t.records[251] = Untyped(-1);    // OpSwitch
  Fill(t, 252, 253, kNone);        // OpKill, OpReturn
  t.records[254] = Untyped(-1);    // OpReturnValue
  Fill(t, 255, 257, kVarints);     // OpUnreachable, lifetimes
  t.records[259] = kTyped;         // OpGroupAsyncCopy
  t.records[260] = kVarints;       // OpGroupWaitEvents
  Fill(t, 261, 271, kTyped);       // group operations
  Fill(t, 274, 279, kTyped);       // pipe reads, writes and reservations
  Fill(t, 280, 281, kVarints);     // pipe commits
  Fill(t, 282, 286, kTyped);       // pipe queries and group reservations
  Fill(t, 287, 288, kVarints);     // group pipe commits
  Fill(t, 291, 296, kTyped);       // kernel enqueue and queries
  Fill(t, 297, 298, kVarints);     // OpRetainEvent, OpReleaseEvent
  Fill(t, 299, 300, kTyped);       // OpCreateUserEvent, OpIsValidEvent
  Fill(t, 301, 302, kVarints);     // OpSetUserEventStatus, OpCaptureEventProfilingInfo
  Fill(t, 303, 304, kTyped);       // OpGetDefaultQueue, OpBuildNDRange
  Fill(t, 305, 315, Typed(-2));    // sparse image sampling; OpImageSparseTexelsResident below
  t.records[315] = Typed(-1);      // OpImageSparseTexelsResident
  t.records[316] = kNone;          // OpNoLine
  t.records[317] = kTyped;         // OpAtomicFlagTestAndSet
  t.records[318] = kVarints;       // OpAtomicFlagClear
  t.records[319] = Typed(-2);      // OpImageSparseRead
  t.records[320] = kTyped;         // OpSizeOf
  t.records[321] = kResultVarints;  // OpTypePipeStorage
  Fill(t, 322, 325, kTyped);       // pipe storage and kernel sub-group queries
  t.records[326] = kResultVarints;  // OpTypeNamedBarrier
  t.records[327] = kTyped;         // OpNamedBarrierInitialize
  t.records[328] = kVarints;       // OpMemoryNamedBarrier
  t.records[329] = kNone;          // OpModuleProcessed (a string)
  t.records[330] = kVarints;       // OpExecutionModeId
  return t;
}

constexpr Table kTable = MakeTable();

}  // namespace

const CompactSpirvOpRecord CompactSpirvOpTable[kCompactSpirvLastTableOpcode + 1] = {
#define R(n) kTable.records[n]
#define R10(n) R(n), R(n + 1), R(n + 2), R(n + 3), R(n + 4), R(n + 5), R(n + 6), R(n + 7), R(n + 8), R(n + 9)
#define R100(n) R10(n), R10(n + 10), R10(n + 20), R10(n + 30), R10(n + 40), R10(n + 50), R10(n + 60), R10(n + 70), \
                R10(n + 80), R10(n + 90)
    R100(0), R100(100), R100(200), R10(300), R10(310), R10(320), R(330),
#undef R100
#undef R10
#undef R
};

uint32_t RemapCompactSpirvOpcode(uint32_t opcode) {
  static constexpr uint32_t kPairs[12][2] = {{0, 71}, {1, 61},  {2, 62},   {3, 65},   {4, 79},   {7, 72},
                                             {8, 248}, {9, 59}, {10, 133}, {11, 129}, {14, 32}, {15, 127}};
  for (const auto& pair : kPairs) {
    if (opcode == pair[0]) return pair[1];
    if (opcode == pair[1]) return pair[0];
  }
  return opcode;
}

uint32_t CompactSpirvImpliedWords(uint32_t spirvOpcode) {
  switch (spirvOpcode) {
    case 79:
    case kCompactSpirvShuffleOpcode:
      return 4;
    case 71:
      return 2;
    case 61:
    case 65:
      return 3;
    default:
      return 0;
  }
}
