// Managed tests of the cube probe bindings. The native side makes the probe and its manager and
// checks what the bindings left in the engine.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class CubeProbeTests
    {
        [BindingTest]
        public static void SettingsAndPriority(CubeProbe probe)
        {
            BindingTestSupport.TestHooks.StartReportCount();
            probe.SetPriority(-3);
            Check.Equal(0, probe.GetPriority(), "a negative priority stores 0");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "and is reported");
            probe.SetPriority(5);
            Check.Equal(5, probe.GetPriority(), "the priority");
            probe.SetHdr(false);
            Check.True(!probe.GetHdr(), "the HDR switch");
            var size = new Float3 { x = 4, y = 6, z = 8 };
            probe.SetBoxSize(ref size);
            var offset = new Float3 { x = 1, y = 0, z = 0 };
            probe.SetBoxOffset(ref offset);
            Float3 centre, extents;
            probe.GetBounds(out centre, out extents);
            Check.True(centre.x == 1 && extents.x == 2 && extents.y == 3 && extents.z == 4, "the box");
            Check.Equal(16, CubeProbe.GetMinimumResolution(), "the least resolution");
            Check.Equal(2048, CubeProbe.GetMaximumResolution(), "the greatest");
            probe.SetResolution(4096);
            Check.Equal(4096, probe.GetResolution(), "stored as given");
        }

        static int request;

        [BindingTest]
        public static void ARequestWhileOneIsPending(CubeProbe probe)
        {
            probe.SetRenderStrategy(0);
            request = probe.RenderToTarget(null);
            Check.Equal(request, probe.RenderToTarget(null), "the pending request's id again");
            Check.True(!probe.IsRenderFinished(request), "not finished before its render");
            Check.True(probe.GetActiveTexture() == null, "a baked probe without a texture shows none");
        }

        // The native side registers the blend shader only for the second.
        [BindingTest]
        public static void BlendWithoutTheShader()
        {
            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(!CubeProbe.BlendCubeTextures(null, null, 0.5f, null), "no blend shader, no blend");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x1), "the missing shader is reported");
        }

        [BindingTest]
        public static void BlendWithTheShader()
        {
            Check.True(CubeProbe.BlendCubeTextures(null, null, 1.5f, null), "the blend shader blends");
        }
    }
}
