// The generator package format: graphs by name, each with its inputs (uid, identifier, label, value
// type, default, range, choices, role) and its outputs (uid, size, format code, mip count and the
// node program that computes the output's colour). Parsing checks every count and length; writing is
// for the content tool and tests.
//
// Layout (little-endian): "TGPK", version 1, graph count, then per graph: name, input count, inputs,
// output count, outputs. Strings are a 32-bit length and the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kGenPackageMagic = 0x4B504754;  // "TGPK"
constexpr uint32_t kGenPackageVersion = 1;
constexpr uint32_t kGenMaxGraphs = 256;
constexpr uint32_t kGenMaxInputs = 1024;
constexpr uint32_t kGenMaxOutputs = 256;
constexpr uint32_t kGenMaxNodes = 256;
constexpr uint32_t kGenMaxChoices = 1024;
constexpr uint32_t kGenMaxText = 4096;
constexpr uint32_t kGenMaxSizeLog2 = 12;
constexpr uint32_t kGenMaxStackDepth = 16;

// What the runtime does with an input beyond handing its value to the nodes.
enum GenInputRole : int32_t {
  kGenRolePlain = 0,
  kGenRoleOutputSize = 1,  // x, y: log2 of the outputs' width and height
  kGenRoleRandomSeed = 2,  // x: the seed of the noise nodes
};

// Node program: a stack machine over RGBA float colours. Each node pushes, or pops and pushes.
enum GenNodeOp : uint32_t {
  kGenNodeConstant = 0,  // push values
  kGenNodeInput = 1,     // push input `arg`'s value (a float input's missing components are 0, w 1)
  kGenNodeImage = 2,     // push the image input `arg` sampled at the pixel
  kGenNodeCoords = 3,    // push (u, v, 0, 1)
  kGenNodeMultiply = 4,  // pop b, a; push a * b
  kGenNodeAdd = 5,       // pop b, a; push a + b
  kGenNodeNoise = 6,     // push a grey value noise of values[0] cells, seeded by input `arg` (or none)
  kGenNodeCount = 7,
};
constexpr uint32_t kGenNoInput = 0xFFFFFFFFu;

struct GenNode {
  uint32_t op = kGenNodeConstant;
  uint32_t arg = 0;
  float values[4] = {0, 0, 0, 0};
};

struct GenChoiceDecl {
  int32_t value = 0;
  std::string label;
};

struct GenInputDecl {
  uint32_t uid = 0;
  std::string identifier;
  std::string label;
  int32_t valueType = 0;
  float defaultValue[4] = {0, 0, 0, 0};
  float minimum = 0, maximum = 1;
  std::vector<GenChoiceDecl> choices;
  int32_t role = kGenRolePlain;
};

struct GenOutputDecl {
  uint32_t uid = 0;
  uint32_t width = 0, height = 0;
  uint32_t formatCode = 0;
  uint32_t mipCount = 1;  // 0: the whole chain
  std::vector<GenNode> nodes;
};

struct GenGraphDecl {
  std::string name;
  std::vector<GenInputDecl> inputs;
  std::vector<GenOutputDecl> outputs;
};

struct GenPackageDecl {
  std::vector<GenGraphDecl> graphs;
};

// kGenOk, or kGenErrorBadPackage when anything is out of bounds or inconsistent.
int32_t ParseGeneratorPackage(const uint8_t* bytes, size_t count, GenPackageDecl& out);
void WriteGeneratorPackage(const GenPackageDecl& package, std::vector<uint8_t>& out);

// Checks a node program against its inputs: known ops, input indices in range, image nodes only on
// image inputs, the stack never runs dry or deep and ends with one colour.
bool ValidateGenProgram(const std::vector<GenNode>& nodes, const std::vector<int32_t>& inputTypes);
bool IsGenValueType(int32_t type);
bool IsGenOutputFormat(uint32_t code);
