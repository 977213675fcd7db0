// Refused allocations on the real heaps: of the device object (no device, the Direct3D objects kept
// for the next attempt), and of constant-buffer shadows and interned signatures (nothing kept, the
// next request tries again).
#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

using D3D11DeviceMemory = D3D11Test;

TEST_F(D3D11DeviceMemory, AFailedDeviceAllocationGivesNullWithTheGlobalsFilled) {
  {
    FailAllocationsAbove fail(sizeof(D3D11RenderDevice) - 1);
    ReportCapture reports;
    EXPECT_EQ(CreateD3D11Device(), nullptr);
  }
  EXPECT_NE(GetD3D11Device(), nullptr);
  CreateDevice();  // reuses the device of the process
  EXPECT_EQ(control->GetLastCreate().calls, 1);
}

}  // namespace

namespace {

using D3D11ObjectMemory = D3D11Test;

TEST_F(D3D11ObjectMemory, RefusedAllocationsLeaveNoRecordAndAreTriedAgain) {
  CreateDevice();
  const size_t buffers = device->constantBuffers.Count();
  const std::vector<uint8_t> signature(32u << 20, 7);
  {
    FailAllocationsAbove fail(1u << 20);
    ReportCapture reports;
    EXPECT_EQ(device->GetConstantBuffer(40, 32 << 20, nullptr), nullptr);
    EXPECT_EQ(device->sharedMaps.InternSignature(signature.data(), signature.size()), nullptr);
    EXPECT_GE(reports.Count(), 2u);  // the heap reports too
  }
  EXPECT_EQ(device->constantBuffers.Count(), buffers);
  EXPECT_EQ(device->sharedMaps.GetSignatureCount(), 0u);
  EXPECT_EQ(control->CountCalls("CreateBuffer"), 0);
  EXPECT_NE(device->sharedMaps.InternSignature(signature.data(), signature.size()), nullptr);
  EXPECT_NE(device->GetConstantBuffer(40, 65536, nullptr), nullptr);
}

}  // namespace
