/*
 * Turns a generator package into declarations and back, and decides whether a node program can be
 * run. Parsing and writing walk the same fields in the same order, so a change to one needs the
 * same change in the other. Counts are bounded before anything is resized, and the reader's
 * lasting failure state lets each record be checked once after its last field. Each output's
 * program is checked against the input types gathered from its own graph, which is why inputs
 * precede outputs in the layout. Writing performs no checks.
 */
#include "platform/texture_generation/generator_package_format.h"

#include "platform/texture_generation/byte_stream.h"
#include "platform/texture_generation/texture_generation.h"

// Two separate ranges: 6 and 7 are refused, like anything below 0 or above 10.
bool IsGenValueType(int32_t type) { return (type >= 0 && type <= 5) || (type >= 8 && type <= 10); }

bool IsGenOutputFormat(uint32_t code) {
  switch (code) {
    case kGenFormatRGBA8: case kGenFormatDXT1: case kGenFormatRGB8: case kGenFormatGrey8:
    case kGenFormatRGBA16: case kGenFormatDXT5: case kGenFormatRGB16: case kGenFormatGrey16:
      return true;
    default:
      return false;
  }
}

// Follows only the stack depth, without computing colours. Coords, constant, multiply goes 1, 2, 1
// and passes; coords, constant ends at 2 and is refused because one colour must remain.
bool ValidateGenProgram(const std::vector<GenNode>& nodes, const std::vector<int32_t>& inputTypes) {
  if (nodes.empty() || nodes.size() > kGenMaxNodes) return false;
  uint32_t depth = 0;
  for (const GenNode& node : nodes) {
    switch (node.op) {
      case kGenNodeConstant:
      case kGenNodeCoords:
        ++depth;
        break;
      case kGenNodeInput:
        // The range test comes first, so the type lookup never reads past the list. Image inputs
        // are refused here because they have a node of their own.
        if (node.arg >= inputTypes.size() || inputTypes[node.arg] == kGenInputImage) return false;
        ++depth;
        break;
      case kGenNodeImage:
        if (node.arg >= inputTypes.size() || inputTypes[node.arg] != kGenInputImage) return false;
        ++depth;
        break;
      case kGenNodeNoise:
        // kGenNoInput is larger than any list, so it has to be let through before the range test.
        if (node.arg != kGenNoInput && (node.arg >= inputTypes.size() || inputTypes[node.arg] == kGenInputImage)) {
          return false;
        }
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // as well.
        if (!(node.values[0] >= 1.0f && node.values[0] <= 4096.0f)) return false;
        ++depth;
        break;
      case kGenNodeMultiply:
      case kGenNodeAdd:
        // Two colours are popped and one pushed, a net change of -1, so the depth is still at
        // least 1 afterwards.
        if (depth < 2) return false;
        --depth;
        break;
      default:
        return false;
    }
    // Checked after every node, since a program may peak above the limit and still end with one
    // colour.
    if (depth > kGenMaxStackDepth) return false;
  }
  return depth == 1;
}

namespace {

constexpr size_t kMinInputBytes = 4 * 13;
// The five fixed fields and the node count, for an output with no nodes.
constexpr size_t kMinOutputBytes = 4 * 6;
// op, arg and four values.
constexpr size_t kNodeBytes = 4 * 6;

void ReadNode(GenByteReader& reader, GenNode& node) {
  node.op = reader.U32();
  node.arg = reader.U32();
  for (float& value : node.values) value = reader.F32();
}

}  // namespace

int32_t ParseGeneratorPackage(const uint8_t* bytes, size_t count, GenPackageDecl& out) {
  // Cleared before any check, so no old graphs survive an error. A failure further on leaves the
  // graphs read so far in out; use them only on kGenOk.
  out.graphs.clear();
  if (bytes == nullptr && count != 0) return kGenErrorArgument;
  GenByteReader reader(bytes, count);
  // An empty block ends here: a short read yields 0, which does not match the magic.
  if (reader.U32() != kGenPackageMagic || reader.U32() != kGenPackageVersion) return kGenErrorBadPackage;
  // The smallest graph is 12 bytes: an empty name's length, the input count and the output count.
  // A refused count comes back as 0, so the loop is skipped and the check at the end reports the
  // failure.
  const uint32_t graphCount = reader.Count(12, kGenMaxGraphs);
  out.graphs.resize(graphCount);
  for (GenGraphDecl& graph : out.graphs) {
    graph.name = reader.String(kGenMaxText);
    const uint32_t inputCount = reader.Count(kMinInputBytes, kGenMaxInputs);
    graph.inputs.resize(inputCount);
    // Starts afresh for each graph, as a node's arg indexes the inputs of its own graph.
    std::vector<int32_t> types;
    for (GenInputDecl& input : graph.inputs) {
      input.uid = reader.U32();
      input.identifier = reader.String(kGenMaxText);
      input.label = reader.String(kGenMaxText);
      input.valueType = reader.I32();
      for (float& value : input.defaultValue) value = reader.F32();
      input.minimum = reader.F32();
      input.maximum = reader.F32();
      input.role = reader.I32();
      // A choice takes at least 8 bytes: its value and the length of its label.
      const uint32_t choiceCount = reader.Count(8, kGenMaxChoices);
      input.choices.resize(choiceCount);
      for (GenChoiceDecl& choice : input.choices) {
        choice.value = reader.I32();
        choice.label = reader.String(kGenMaxText);
      }
      // Failed() is needed beside the range checks because a short read yields zeros, and 0 is a
      // valid value type and role.
      if (reader.Failed() || !IsGenValueType(input.valueType) || input.role < kGenRolePlain ||
          input.role > kGenRoleRandomSeed || (input.role != kGenRolePlain && input.valueType == kGenInputImage)) {
        return kGenErrorBadPackage;
      }
      types.push_back(input.valueType);
    }
    const uint32_t outputCount = reader.Count(kMinOutputBytes, kGenMaxOutputs);
    graph.outputs.resize(outputCount);
    for (GenOutputDecl& output : graph.outputs) {
      output.uid = reader.U32();
      output.width = reader.U32();
      output.height = reader.U32();
      output.formatCode = reader.U32();
      output.mipCount = reader.U32();
      const uint32_t nodeCount = reader.Count(kNodeBytes, kGenMaxNodes);
      output.nodes.resize(nodeCount);
      for (GenNode& node : output.nodes) ReadNode(reader, node);
      // 1 << 12 = 4096 per side. A full chain from 4096 down to 1 has 13 levels, hence the mip
      // limit of kGenMaxSizeLog2 + 1.
      const uint32_t limit = 1u << kGenMaxSizeLog2;
      if (reader.Failed() || output.uid == 0 || output.width == 0 || output.height == 0 || output.width > limit ||
          output.height > limit || !IsGenOutputFormat(output.formatCode) || output.mipCount > kGenMaxSizeLog2 + 1 ||
          !ValidateGenProgram(output.nodes, types)) {
        return kGenErrorBadPackage;
      }
    }
    // Catches a refused output count, which leaves the loop above with nothing to check.
    if (reader.Failed()) return kGenErrorBadPackage;
  }
  // Trailing bytes mean the package is not what its counts say.
  if (reader.Failed() || reader.Left() != 0) return kGenErrorBadPackage;
  return kGenOk;
}

// Replaces the contents of out. The package must already respect the limits; one with longer text
// or higher counts is written as it is, and parsing then refuses it.
void WriteGeneratorPackage(const GenPackageDecl& package, std::vector<uint8_t>& out) {
  out.clear();
  GenByteWriter writer(out);
  writer.U32(kGenPackageMagic);
  writer.U32(kGenPackageVersion);
  writer.U32(static_cast<uint32_t>(package.graphs.size()));
  for (const GenGraphDecl& graph : package.graphs) {
    writer.String(graph.name);
    writer.U32(static_cast<uint32_t>(graph.inputs.size()));
    for (const GenInputDecl& input : graph.inputs) {
      writer.U32(input.uid);
      writer.String(input.identifier);
      writer.String(input.label);
      writer.I32(input.valueType);
      for (float value : input.defaultValue) writer.F32(value);
      writer.F32(input.minimum);
      writer.F32(input.maximum);
      writer.I32(input.role);
      writer.U32(static_cast<uint32_t>(input.choices.size()));
      for (const GenChoiceDecl& choice : input.choices) {
        writer.I32(choice.value);
        writer.String(choice.label);
      }
    }
    writer.U32(static_cast<uint32_t>(graph.outputs.size()));
    for (const GenOutputDecl& output : graph.outputs) {
      writer.U32(output.uid);
      writer.U32(output.width);
      writer.U32(output.height);
      writer.U32(output.formatCode);
      writer.U32(output.mipCount);
      writer.U32(static_cast<uint32_t>(output.nodes.size()));
      for (const GenNode& node : output.nodes) {
        writer.U32(node.op);
        writer.U32(node.arg);
        for (float value : node.values) writer.F32(value);
      }
    }
  }
}
