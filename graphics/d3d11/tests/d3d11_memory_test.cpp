// A refused allocation of the device object on the real heaps: no device, the Direct3D objects kept
// for the next attempt.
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
