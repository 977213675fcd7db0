// Managed tests of the device, immediate-drawing, lightmap and display bindings.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class ImmediateGraphicsTests
    {
        [BindingTest]
        public static void OnlyTheFourModesBegin()
        {
            foreach (int mode in new[] { 2, 0, 3, 6, 8, -1 })
                Check.Throws<EngineException>(() => ImmediateGraphics.Begin(mode), "mode " + mode);
        }

        [BindingTest]
        public static void OneQuad()
        {
            ImmediateGraphics.Begin(7);
            Colour white = new Colour { r = 1, g = 1, b = 1, a = 1 };
            ImmediateGraphics.Color(ref white);
            ImmediateGraphics.TexCoord2(0, 0);
            ImmediateGraphics.Vertex3(0, 0, 0);
            ImmediateGraphics.Vertex3(1, 0, 0);
            ImmediateGraphics.Vertex3(1, 1, 0);
            Float3 last = new Float3 { x = 0, y = 1, z = 0 };
            ImmediateGraphics.Vertex(ref last);
            ImmediateGraphics.End();
        }

        [BindingTest]
        public static void PushThenPopRestores()
        {
            ImmediateGraphics.PushMatrix();
            Matrix44 other = new Matrix44 { m0 = 2, m5 = 3, m10 = 4, m15 = 1, m12 = 7 };
            ImmediateGraphics.SetWorldMatrix(ref other);
            ImmediateGraphics.SetViewMatrix(ref other);
            ImmediateGraphics.SetProjectionMatrix(ref other);
            ImmediateGraphics.PopMatrix();
            ImmediateGraphics.PushMatrix();
            ImmediateGraphics.PopMatrix();
        }

        [BindingTest]
        public static void EyeMatricesChangedBetweenPushAndPop()
        {
            ImmediateGraphics.PushMatrix();
            ImmediateGraphics.LoadIdentity();
            ImmediateGraphics.LoadScreenPixelMatrix();
            ImmediateGraphics.PopMatrix();
            ImmediateGraphics.ResetState();
        }

        // The native side passes the probe set the lighting names (null without lighting).
        [BindingTest]
        public static void LightingDataAndReset(EngineObject expected)
        {
            Check.True(ReferenceEquals(expected, LightmapConfig.GetLightingData()), "the lighting data");
            LightmapConfig.ResetToDefaults();
        }

        [BindingTest]
        public static void LightmapModeRange()
        {
            Check.Throws<ArgumentException>(() => LightmapConfig.SetMode(3), "mode 3");
            Check.Throws<ArgumentException>(() => LightmapConfig.SetMode(-1), "mode -1");
            LightmapConfig.SetMode(2);
            Check.Equal(2, LightmapConfig.GetMode(), "mode 2");
        }

        // The native side has a windowed display with full screen pending.
        [BindingTest]
        public static void FullScreenComparesWithThePendingRequest()
        {
            DisplayManager.SetFullScreen(true);
            Check.True(!DisplayManager.IsFullScreen(), "still windowed");
            Check.Equal(640, DisplayManager.GetWidth(), "width");
        }

        [BindingTest]
        public static void WindowedAgainWhilePending()
        {
            DisplayManager.SetFullScreen(false);
        }

        [BindingTest]
        public static void ResolutionRequest()
        {
            DisplayManager.RequestResolution(800, 600, true, 60);
        }
    }
}
