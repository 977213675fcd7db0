// The operation list is the one source of the interface: these tests check that each expansion holds
// every operation exactly once, in the list's order, and that a device generated from the list
// receives every call in its own override.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/tests/virtual_slot.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/tests/support/recording_render_device.h"

namespace {
template <typename>
struct MemberTraits;
template <typename C, typename R, typename... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Arguments = std::tuple<std::remove_cvref_t<A>...>;
};

// The two slots of the virtual destructor come first.
constexpr long kFirstOperationSlot = 2;

struct OperationRow {
  const char* name;
  long interfaceSlot;
  long nullSlot;
  bool nullDeclares;
  bool nullOwnPolicy;
};

#define ROW(kind, result, name, parameters, arguments, base, null, command)                                       \
  OperationRow{#name, VirtualSlot(&RenderDevice::name), VirtualSlot(&NullRenderDevice::name),           \
               std::is_same_v<MemberTraits<decltype(&NullRenderDevice::name)>::Class, NullRenderDevice>, \
               std::string(#null) == "Own"},
std::vector<OperationRow> Rows() { return {ENGINE_RENDER_DEVICE_OPERATIONS(ROW)}; }
#undef ROW

template <typename Pointer>
void CallThroughInterface(RenderDevice& device, Pointer pointer) {
  typename MemberTraits<Pointer>::Arguments values{};
  std::apply([&](auto&... value) { (device.*pointer)(value...); }, values);
}
}  // namespace

TEST(OperationList, InterfaceHoldsEveryOperationOnceInListOrder) {
  const std::vector<OperationRow> rows = Rows();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRenderDeviceOperationCount));
  // The fixed interface order, the window layer's context notice, the five operations of shader
  // pass application, the three of program creation and clears, the six of render-target surfaces,
  // the in-place resolve of camera render support, the deferred release of records, the device
  // event of command buffers, the per-camera render switch, the depth pre-pass mode, the GUI clip
  // matrix with its query, the frame-pass query of the per-frame device work, and the stereo eye,
  // the stereo target eye and the finish of GPU work that headset rendering asks for, and the depth
  // read-back of shadow-map captures.
  ASSERT_EQ(rows.size() + 1, 253u) << "the destructor and the listed operations";
  std::set<std::string> names;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].interfaceSlot, kFirstOperationSlot + static_cast<long>(i));
    EXPECT_STREQ(kRenderDeviceOperationNames[i], rows[i].name);
    EXPECT_TRUE(names.insert(rows[i].name).second);
  }
}

TEST(OperationList, NullDeviceOverridesExactlyItsOwnOperations) {
  for (const OperationRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.nullDeclares, row.nullOwnPolicy);
    EXPECT_EQ(row.nullSlot, row.interfaceSlot);
  }
}

TEST(OperationList, EveryCallReachesItsOwnOverrideInOrder) {
  RecordingRenderDevice device;
  device.passThrough = false;
  RenderDevice& base = device;
#define CALL(kind, result, name, parameters, arguments, basePolicy, null, command) \
  CallThroughInterface(base, &RenderDevice::name);
  ENGINE_RENDER_DEVICE_OPERATIONS(CALL)
#undef CALL
  ASSERT_EQ(device.calls.size(), static_cast<size_t>(kRenderDeviceOperationCount));
  for (int i = 0; i < kRenderDeviceOperationCount; ++i) {
    EXPECT_EQ(device.calls[i].operation, i) << kRenderDeviceOperationNames[i];
  }
}

TEST(OperationList, RecordingDeviceLogsArgumentsAndGivesTheAnswersItIsTold) {
  RecordingRenderDevice device(kRendererDirect3D11);
  EXPECT_EQ(device.GetRendererKind(), kRendererDirect3D11);
  const float color[4] = {1, 2, 3, 4};
  device.Clear(7, color, 0.5f, 3);
  ASSERT_EQ(device.calls.size(), 1u);
  EXPECT_EQ(device.calls[0].operation, kRenderDeviceOperationClear);
  EXPECT_EQ(device.calls[0].numbers, (std::vector<double>{7, 0.5, 3}));
  EXPECT_EQ(device.calls[0].pointers, (std::vector<const void*>{color}));
  // Without an answer the null device's; with one, the one set; pass-through can be turned off.
  EXPECT_TRUE(device.IsDeviceReady());
  device.SetAnswer(kRenderDeviceOperationIsDeviceReady, 0);
  EXPECT_FALSE(device.IsDeviceReady());
  device.ClearAnswer(kRenderDeviceOperationIsDeviceReady);
  EXPECT_TRUE(device.IsDeviceReady());
  EXPECT_NE(device.CreateBlendState(nullptr), nullptr);
  device.passThrough = false;
  EXPECT_EQ(device.CreateBlendState(nullptr), nullptr);
  EXPECT_EQ(device.Count(kRenderDeviceOperationCreateBlendState), 2u);
  EXPECT_EQ(device.Count(kRenderDeviceOperationIsDeviceReady), 3u);
}
