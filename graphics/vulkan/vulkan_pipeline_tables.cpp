/*
 * Turns the engine's fixed-function numbers into Vulkan values through constant tables indexed by
 * those numbers. The public functions pass a table, an index and a neutral fallback to Lookup,
 * which checks the bounds, so the order of a table's entries is its meaning. Blend operations are
 * split over two tables, and IsLogicBlendOp tells which one a number belongs to.
 */
#include "graphics/vulkan/vulkan_pipeline_tables.h"

namespace {

// Quads reach the device as indexed triangles; lists of them draw as triangle lists.
constexpr VkPrimitiveTopology kTopologies[kVulkanTopologyCount] = {
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
    VK_PRIMITIVE_TOPOLOGY_LINE_LIST,     VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,     VK_PRIMITIVE_TOPOLOGY_POINT_LIST,
};
// Indexed like kTopologies, but entry 2 differs in kind: a quad list draws as a triangle list, yet
// its patches have 4 control points.
constexpr uint32_t kPatchControlPoints[kVulkanTopologyCount] = {3, 3, 4, 2, 2, 1};
// The order is not that of VkBlendFactor, so a cast cannot replace the table; ordinary alpha
// blending is factors 5 and 10 here.
constexpr VkBlendFactor kBlendFactors[kVulkanBlendFactorCount] = {
    VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,       VK_BLEND_FACTOR_DST_COLOR,
    VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA,
    VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
    VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,  VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
};
constexpr VkBlendOp kBlendOps[kVulkanArithmeticBlendOpCount] = {
    VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX,
};
// Entry 0 is operation 5, which makes 20 - 5 + 1 = 16 entries.
constexpr VkLogicOp kLogicOps[kVulkanLastLogicBlendOp - kVulkanFirstLogicBlendOp + 1] = {
    VK_LOGIC_OP_CLEAR,        VK_LOGIC_OP_SET,         VK_LOGIC_OP_COPY,         VK_LOGIC_OP_COPY_INVERTED,
    VK_LOGIC_OP_NO_OP,        VK_LOGIC_OP_INVERT,      VK_LOGIC_OP_AND,          VK_LOGIC_OP_NAND,
    VK_LOGIC_OP_OR,           VK_LOGIC_OP_NOR,         VK_LOGIC_OP_XOR,          VK_LOGIC_OP_EQUIVALENT,
    VK_LOGIC_OP_AND_REVERSE,  VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE,  VK_LOGIC_OP_OR_INVERTED,
};
// Function 0 (disabled) passes everything, as function 8 does.
constexpr VkCompareOp kStencilCompares[kVulkanCompareFunctionCount] = {
    VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_NEVER,     VK_COMPARE_OP_LESS,          VK_COMPARE_OP_EQUAL,
    VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL,
    VK_COMPARE_OP_ALWAYS,
};
// With stored depth 1 - d, a fragment at 0.2 before one at 0.5 compares as 0.8 against 0.5, so
// function 2 (less) must be GREATER. Only entries 2, 4, 5 and 7 differ from kStencilCompares.
constexpr VkCompareOp kDepthCompares[kVulkanCompareFunctionCount] = {
    VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_NEVER,     VK_COMPARE_OP_GREATER,       VK_COMPARE_OP_EQUAL,
    VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL,
    VK_COMPARE_OP_ALWAYS,
};
constexpr VkStencilOp kStencilOps[kVulkanStencilOpCount] = {
    VK_STENCIL_OP_KEEP,   VK_STENCIL_OP_ZERO,   VK_STENCIL_OP_REPLACE,             VK_STENCIL_OP_INCREMENT_AND_CLAMP,
    VK_STENCIL_OP_DECREMENT_AND_CLAMP, VK_STENCIL_OP_INVERT, VK_STENCIL_OP_INCREMENT_AND_WRAP,
    VK_STENCIL_OP_DECREMENT_AND_WRAP,
};

// N comes from the array itself, so the bound follows the table's size; the index is signed, hence
// the test against 0.
template <typename T, int N>
T Lookup(const T (&table)[N], int32_t index, T fallback) {
  return index >= 0 && index < N ? table[index] : fallback;
}

}  // namespace

VkPrimitiveTopology VulkanTopology(int32_t topology) { return Lookup(kTopologies, topology, kTopologies[0]); }
uint32_t VulkanPatchControlPoints(int32_t topology) {
  return Lookup(kPatchControlPoints, topology, kPatchControlPoints[0]);
}
VkBlendFactor VulkanBlendFactor(int32_t factor) { return Lookup(kBlendFactors, factor, VK_BLEND_FACTOR_ONE); }
VkBlendOp VulkanBlendOp(int32_t operation) { return Lookup(kBlendOps, operation, VK_BLEND_OP_ADD); }
// Ask this before choosing a converter: for operation 7 VulkanBlendOp would quietly answer ADD,
// while VulkanLogicOp gives COPY from its table.
bool IsLogicBlendOp(int32_t operation) {
  return operation >= kVulkanFirstLogicBlendOp && operation <= kVulkanLastLogicBlendOp;
}
VkLogicOp VulkanLogicOp(int32_t operation) {
  // Operation 4 becomes index -1 and operation 21 index 16; both fall outside the table and give
  // COPY.
  return Lookup(kLogicOps, operation - kVulkanFirstLogicBlendOp, VK_LOGIC_OP_COPY);
}
VkCompareOp VulkanDepthCompare(int32_t function) { return Lookup(kDepthCompares, function, VK_COMPARE_OP_ALWAYS); }
VkCompareOp VulkanStencilCompare(int32_t function) {
  return Lookup(kStencilCompares, function, VK_COMPARE_OP_ALWAYS);
}
VkStencilOp VulkanStencilOp(int32_t operation) { return Lookup(kStencilOps, operation, VK_STENCIL_OP_KEEP); }
