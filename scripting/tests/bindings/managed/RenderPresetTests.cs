// Managed tests of the render-preset bindings over the six built-in presets.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class RenderPresetTests
    {
        [BindingTest]
        public static void FieldSettersClamp()
        {
            int[][] cascades = { new[] { 3, 2 }, new[] { 5, 4 }, new[] { 0, 1 }, new[] { 1, 1 }, new[] { 4, 4 }, new[] { -7, 1 } };
            foreach (int[] c in cascades)
            {
                RenderPresetTable.SetFieldD(c[0]);
                Check.Equal(c[1], RenderPresetTable.GetFieldD(), "field D from " + c[0]);
            }
            int[][] sizes = { new[] { 1, 2 }, new[] { 600, 512 }, new[] { 64, 64 } };
            foreach (int[] c in sizes)
            {
                RenderPresetTable.SetFieldV(c[0]);
                Check.Equal(c[1], RenderPresetTable.GetFieldV(), "field V from " + c[0]);
            }
            RenderPresetTable.SetFieldU(40);
            Check.Equal(33, RenderPresetTable.GetFieldU(), "field U");
            RenderPresetTable.SetFieldA(9);
            Check.Equal(2, RenderPresetTable.GetFieldA(), "field A");
            RenderPresetTable.SetFieldE(-1.0f);
            Check.Equal(0.0f, RenderPresetTable.GetFieldE(), "field E");
            Float3 splits = new Float3 { x = -1.0f, y = 0.5f, z = 2.0f };
            RenderPresetTable.SetFieldH(ref splits);
            Float3 stored;
            RenderPresetTable.GetFieldH(out stored);
            Check.Equal(0.0f, stored.x, "H.x");
            Check.Equal(0.5f, stored.y, "H.y");
            Check.Equal(1.0f, stored.z, "H.z");
            RenderPresetTable.SetFieldN(true);
            Check.True(RenderPresetTable.GetFieldN(), "field N");
        }

        [BindingTest]
        public static void LevelsStayInTheTable()
        {
            RenderPresetTable.SetCurrentIndexApplyAll(100);
            Check.Equal(5, RenderPresetTable.GetCurrentIndex(), "the last preset");
            RenderPresetTable.IncreaseLevel(false);
            Check.Equal(5, RenderPresetTable.GetCurrentIndex(), "stays on the last");
            RenderPresetTable.DecreaseLevel(false);
            Check.Equal(4, RenderPresetTable.GetCurrentIndex(), "one down");
            RenderPresetTable.SetCurrentIndex(-3, false);
            Check.Equal(0, RenderPresetTable.GetCurrentIndex(), "the first preset");
            RenderPresetTable.DecreaseLevel(true);
            Check.Equal(0, RenderPresetTable.GetCurrentIndex(), "stays on the first");
        }

        [BindingTest]
        public static void FrameQueueIsClamped()
        {
            int[][] cases = { new[] { -5, -1 }, new[] { 11, 10 }, new[] { 3, 3 }, new[] { -1, -1 }, new[] { 10, 10 } };
            foreach (int[] c in cases)
            {
                RenderDevice.SetFrameQueueSetting(c[0]);
                Check.Equal(c[1], RenderDevice.GetFrameQueueSetting(), "frame queue from " + c[0]);
            }
        }
    }
}
