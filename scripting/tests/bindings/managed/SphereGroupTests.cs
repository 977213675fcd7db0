// Managed tests of the sphere group bindings: band and count limits, indices compared unsigned, and
// groups dropped without Dispose, which their finalisers only queue for the main thread.
using System;
using System.Runtime.CompilerServices;
using GameEngine;

namespace ManagerScripts
{
    public static class SphereGroupTests
    {
        [BindingTest]
        public static void LimitsAndIndicesAreChecked()
        {
            using (var group = new SphereGroup())
            {
                group.SetSpheres(new Vector4[4]);
                float[] bands = new float[127];
                for (int i = 0; i < bands.Length; ++i) bands[i] = i;
                BindingTestSupport.TestHooks.StartReportCount();
                group.SetBandDistances(bands);
                Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "127 limits are accepted");
                group.SetBandDistances(new float[128]);
                Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "128 limits are an error");
                group.SetSphereCount(5);
                Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "a count past the array warns");
                Check.Equal(4, group.QueryIndices(false, 0, 3, null, 0), "and the count stays");
                Check.Throws<IndexOutOfRangeException>(() => group.IsVisible(4), "IsVisible(count)");
                Check.Throws<IndexOutOfRangeException>(() => group.IsVisible(-1), "IsVisible(-1)");
                Check.Throws<IndexOutOfRangeException>(() => group.GetDistanceBand(4), "GetDistanceBand(count)");
                group.EraseSwapBack(-1);
                Check.Equal(2, BindingTestSupport.TestHooks.CountReports(1), "erasing -1 is reported");
                group.EraseSwapBack(4);
                Check.Equal(3, BindingTestSupport.TestHooks.CountReports(1), "erasing the count is reported");
                Check.Equal(4, group.QueryIndices(false, 0, 3, null, 0), "nothing was erased");
                group.EraseSwapBack(3);
                Check.Equal(3, group.QueryIndices(false, 0, 3, null, 0), "the last one is");
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void MakeGroups(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                var group = new SphereGroup();
                group.SetSpheres(new Vector4[2]);
            }
        }

        // Groups dropped without Dispose: the collection runs their finalisers, which only queue them.
        [BindingTest]
        public static void DropGroupsWithoutDispose()
        {
            MakeGroups(8);
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        static SphereGroup watching;

        // The target camera comes back, null clears it; the group then keeps watching the camera,
        // which the native side destroys before TheTargetCameraIsGone.
        [BindingTest]
        public static void TheTargetCameraComesBack(Camera camera)
        {
            watching = new SphereGroup();
            Check.True(watching.targetCamera == null, "no camera at first");
            watching.targetCamera = camera;
            Check.True(watching.targetCamera == camera, "the camera it was given");
            watching.targetCamera = null;
            Check.True(watching.targetCamera == null, "none again");
            watching.targetCamera = camera;
        }

        [BindingTest]
        public static void TheTargetCameraIsGone()
        {
            Check.True(watching.targetCamera == null, "a destroyed camera is not given back");
            watching.Dispose();
            watching = null;
        }
    }
}
