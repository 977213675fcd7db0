/*
 * Reads and writes the linked form, in which inputs, node programs and outputs are three flat
 * lists and each output channel picks a program by index. The order of the lists matters: programs
 * are checked against the input types, and channels against the number of programs, so each list
 * must be known before the next is read. A header with magic, total length and version comes
 * first, and the writer fills in the length last.
 */
#include "platform/texture_generation/linked_blob_format.h"

#include "platform/texture_generation/byte_stream.h"
#include "platform/texture_generation/texture_generation.h"

namespace {
constexpr uint32_t kMaxBlobBytes = 0x40000000;
// 256 * 16 = 4096 entries.
constexpr uint32_t kMaxBlobInputs = kGenMaxGraphs * 16;
constexpr uint32_t kMaxBlobPrograms = kGenMaxGraphs * 16;
}  // namespace

// A count of 0 means the caller gives no size; the length in the header then sets the extent, and
// bytes must be readable that far. On an error out may hold a partly read blob.
int32_t ParseLinkedBlob(const uint8_t* bytes, size_t count, GenLinkedBlob& out) {
  out = GenLinkedBlob();
  if (bytes == nullptr) return kGenErrorArgument;
  // The header is read through a reader of fixed size, so a stated count must cover it first.
  if (count != 0 && count < kGenBlobHeaderBytes) return kGenErrorBadBlob;
  GenByteReader header(bytes, kGenBlobHeaderBytes);
  const uint32_t magic = header.U32();
  const uint32_t length = header.U32();
  const uint32_t version = header.U32();
  // The length includes the header. Requiring at least the header's size keeps the subtraction
  // below from wrapping. A known count may exceed the length, and the bytes beyond it are not
  // looked at.
  if (magic != kGenBlobMagic || version != kGenBlobVersion || length < kGenBlobHeaderBytes || length > kMaxBlobBytes ||
      (count != 0 && length > count)) {
    return kGenErrorBadBlob;
  }
  GenByteReader reader(bytes + kGenBlobHeaderBytes, length - kGenBlobHeaderBytes);
  const uint32_t inputCount = reader.Count(4 * 12, kMaxBlobInputs);
  out.inputs.resize(inputCount);
  // One list for the whole blob: a node's arg indexes all of its inputs, in the order read.
  std::vector<int32_t> types;
  for (GenLinkedInput& input : out.inputs) {
    input.uid = reader.U32();
    input.identifier = reader.String(kGenMaxText);
    input.valueType = reader.I32();
    for (float& value : input.value) value = reader.F32();
    input.minimum = reader.F32();
    input.maximum = reader.F32();
    input.role = reader.I32();
    input.constant = reader.U32();
    if (reader.Failed() || !IsGenValueType(input.valueType) || input.role < kGenRolePlain ||
        input.role > kGenRoleRandomSeed || input.constant > 1) {
      return kGenErrorBadBlob;
    }
    types.push_back(input.valueType);
  }
  // A program takes its node count plus at least one node of 24 bytes, because an empty program is
  // refused below.
  const uint32_t programCount = reader.Count(4 + 24, kMaxBlobPrograms);
  out.programs.resize(programCount);
  for (std::vector<GenNode>& program : out.programs) {
    const uint32_t nodeCount = reader.Count(24, kGenMaxNodes);
    program.resize(nodeCount);
    for (GenNode& node : program) {
      node.op = reader.U32();
      node.arg = reader.U32();
      for (float& value : node.values) value = reader.F32();
    }
    if (reader.Failed() || !ValidateGenProgram(program, types)) return kGenErrorBadBlob;
  }
  // Seven words per output and four per channel; 23 words fit four channels, 7 + 4 * 4.
  const uint32_t outputCount = reader.Count(4 * 23, kGenMaxOutputs * kGenMaxGraphs);
  out.outputs.resize(outputCount);
  const uint32_t limit = 1u << kGenMaxSizeLog2;
  for (GenLinkedOutput& output : out.outputs) {
    output.uid = reader.U32();
    output.width = reader.U32();
    output.height = reader.U32();
    output.formatCode = reader.U32();
    output.mipCount = reader.U32();
    output.libraryParam = reader.U32();
    output.useRanges = reader.I32();
    for (GenLinkedChannel& channel : output.channels) {
      channel.program = reader.U32();
      channel.channel = reader.I32();
      channel.rangeStart = reader.F32();
      channel.rangeEnd = reader.F32();
      // Uses the reader's failure state instead of returning, so the check after the loop reports
      // it. With no programs at all, any channel fails here, and the channel number must pick one
      // of a colour's four components.
      if (channel.program >= programCount || channel.channel < 0 || channel.channel > 3) reader.Fail();
    }
    if (reader.Failed() || output.uid == 0 || output.width == 0 || output.height == 0 || output.width > limit ||
        output.height > limit || !IsGenOutputFormat(output.formatCode) || output.mipCount > kGenMaxSizeLog2 + 1) {
      return kGenErrorBadBlob;
    }
  }
  // Catches a refused output count, and bytes inside the stated length that no list accounts for.
  if (reader.Failed() || reader.Left() != 0) return kGenErrorBadBlob;
  return kGenOk;
}

void WriteLinkedBlob(const GenLinkedBlob& blob, std::vector<uint8_t>& out) {
  out.clear();
  GenByteWriter writer(out);
  writer.U32(kGenBlobMagic);
  // Holds the place of the total length, which is not known until everything is written.
  writer.U32(0);
  writer.U32(kGenBlobVersion);
  writer.U32(static_cast<uint32_t>(blob.inputs.size()));
  for (const GenLinkedInput& input : blob.inputs) {
    writer.U32(input.uid);
    writer.String(input.identifier);
    writer.I32(input.valueType);
    for (float value : input.value) writer.F32(value);
    writer.F32(input.minimum);
    writer.F32(input.maximum);
    writer.I32(input.role);
    writer.U32(input.constant);
  }
  writer.U32(static_cast<uint32_t>(blob.programs.size()));
  for (const std::vector<GenNode>& program : blob.programs) {
    // Each program carries its own node count; channels refer to programs by their position in
    // this list, so the order must be kept.
    writer.U32(static_cast<uint32_t>(program.size()));
    for (const GenNode& node : program) {
      writer.U32(node.op);
      writer.U32(node.arg);
      for (float value : node.values) writer.F32(value);
    }
  }
  writer.U32(static_cast<uint32_t>(blob.outputs.size()));
  for (const GenLinkedOutput& output : blob.outputs) {
    writer.U32(output.uid);
    writer.U32(output.width);
    writer.U32(output.height);
    writer.U32(output.formatCode);
    writer.U32(output.mipCount);
    writer.U32(output.libraryParam);
    writer.I32(output.useRanges);
    for (const GenLinkedChannel& channel : output.channels) {
      writer.U32(channel.program);
      writer.I32(channel.channel);
      writer.F32(channel.rangeStart);
      writer.F32(channel.rangeEnd);
    }
  }
  // Offset 4 is the word after the magic. The size is taken at the very end and includes the
  // header, as the parser expects.
  writer.PatchU32(4, static_cast<uint32_t>(writer.Size()));
}
