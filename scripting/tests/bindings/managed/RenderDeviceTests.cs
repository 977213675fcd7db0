// Managed tests of the render-device, screen-matrix and display-option bindings, and of the
// creation of standalone script objects.
using System;
using GameEngine;
using BindingTestSupport;

namespace ManagerScripts
{
    // A standalone script class the creation rows make.
    public class CreatedStandalone : ScriptObject
    {
        public static int activations;
        void OnActivated() { ++activations; }
    }

    public static class RenderDeviceTests
    {
        [BindingTest]
        public static void OneColourSurfaceBecomesActive()
        {
            var color = new RenderSurfaceRef();
            var depth = new RenderSurfaceRef();
            RenderDevice.SetRenderTargetBuffers(ref color, ref depth, 0, -1, 0);
            Check.Equal(1, RenderDevice.QueryF(), "active colour surfaces");
            RenderSurfaceRef active;
            RenderDevice.GetActiveColorBuffer(out active);
            Check.Equal(0, active.targetId, "the back buffer has no target");
            Check.True(active.surface != IntPtr.Zero, "the back buffer's surface");
            RenderDevice.GetActiveDepthBuffer(out active);
            Check.True(active.surface != IntPtr.Zero, "the back buffer's depth surface");
        }

        // The native side has no instancing capability: the instanced draw is reported, not drawn.
        [BindingTest]
        public static void InstancedDrawNeedsInstancing()
        {
            TestHooks.StartReportCount();
            RenderDevice.DrawProcedural(4, 6, 3);
            Check.Equal(1, TestHooks.CountReports(0), "one report");
            RenderDevice.DrawProcedural(4, 6, 1);
            Check.Equal(1, TestHooks.CountReports(0), "a single instance needs nothing");
        }

        [BindingTest]
        public static void InstancedDraw()
        {
            RenderDevice.DrawProcedural(4, 6, 3);
        }

        [BindingTest]
        public static void ClearsAndCulling()
        {
            var grey = new Colour { r = 0.5f, g = 0.5f, b = 0.5f, a = 1 };
            RenderDevice.ClearRenderTarget(true, false, ref grey, 1);
            RenderDevice.ClearRenderTarget(false, true, ref grey, 1);
            Check.True(!RenderDevice.GetInvertCulling(), "not inverted at first");
            RenderDevice.SetInvertCulling(true);
            Check.True(RenderDevice.GetInvertCulling(), "inverted");
            Check.Equal(1023, RenderDevice.GetFixedValue(), "the fixed value");
        }

        [BindingTest]
        public static void ScreenPixelMatrix()
        {
            Matrix44 moved = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m15 = 1, m12 = 3 };
            ImmediateGraphics.SetViewMatrix(ref moved);
            ImmediateGraphics.LoadScreenPixelMatrix();
        }

        [BindingTest]
        public static void IdentityViewAndRoundedViewport()
        {
            Matrix44 moved = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m15 = 1, m13 = 4 };
            ImmediateGraphics.SetViewMatrix(ref moved);
            ImmediateGraphics.LoadIdentity();
            var rect = new FloatRect { x = 10.4f, y = 20.6f, width = 99.5f, height = 50.2f };
            ImmediateGraphics.SetViewportRect(ref rect);
        }

        // The device projection of a texture target is flipped in y unless the device draws targets
        // the right way up; the native side says which.
        [BindingTest]
        public static void DeviceProjectionFlip(string upright)
        {
            Matrix44 projection = new Matrix44 { m0 = 1, m5 = 2, m10 = 1, m15 = 1 };
            Matrix44 onScreen, intoTexture;
            ImmediateGraphics.GetDeviceProjectionMatrix(ref projection, false, out onScreen);
            ImmediateGraphics.GetDeviceProjectionMatrix(ref projection, true, out intoTexture);
            Check.Equal(2.0f, onScreen.m5, "on screen");
            Check.Equal(upright == "1" ? 2.0f : -2.0f, intoTexture.m5, "into a texture");
        }

        // The native side has a 640 x 480 windowed display.
        [BindingTest]
        public static void DisplayOptionsAndValues()
        {
            Resolution current;
            DisplayManager.GetCurrentResolution(out current);
            Check.Equal(640, current.width, "width");
            Check.Equal(480, current.height, "height");
            DisplayManager.SetOptionBit2(true);
            DisplayManager.SetOptionBit0(true);
            DisplayManager.SetOptionBit0(false);
            Check.True(DisplayManager.GetOptionBit2(), "bit 2");
            Check.True(!DisplayManager.GetOptionBit0() && !DisplayManager.GetOptionBit1() && !DisplayManager.GetOptionBit3(),
                       "the other bits");
            Check.Equal(1, DisplayManager.GetValueE(), "value E at first");
            DisplayManager.SetValueE(7);
            Check.Equal(7, DisplayManager.GetValueE(), "value E");
            Check.Equal(-1, DisplayManager.GetValueD(), "the display never sleeps");
            DisplayManager.RequestResolution(800, 600, false, 75);
            Check.Equal(75, DisplayManager.QueryC(), "the pending refresh rate");
        }

        [BindingTest]
        public static void StandaloneObjectsFromATypeAndAName()
        {
            CreatedStandalone.activations = 0;
            Check.True(ScriptObject.CreateInstanceOfType(null) == null, "no type, no object");
            var made = ScriptObject.CreateInstanceOfType(typeof(CreatedStandalone));
            Check.True(made is CreatedStandalone, "of the type's class");
            Check.True(made.GetObjectId() != 0, "with its native object");
            Check.Equal(1, CreatedStandalone.activations, "initialised once");
            TestHooks.StartReportCount();
            ScriptObject.CreateNativeForManaged(made);
            Check.Equal(0, TestHooks.CountReports(0), "a bound object changes nothing");
            Check.True(ScriptObject.CreateInstanceByName("NoSuchScriptClass") == null, "an unknown name");
            Check.Equal(1, TestHooks.CountReports(0), "is reported");
        }

        // The native side made script assets for CreatedStandalone and the component script Recorder.
        [BindingTest]
        public static void StandaloneObjectsByName()
        {
            CreatedStandalone.activations = 0;
            Check.True(ScriptObject.CreateInstanceByName("CreatedStandalone") is CreatedStandalone, "by its name");
            Check.True(ScriptObject.CreateInstanceByName("ManagerScripts.CreatedStandalone") is CreatedStandalone,
                       "by its full name");
            Check.Equal(2, CreatedStandalone.activations, "each initialised");
            TestHooks.StartReportCount();
            Check.True(ScriptObject.CreateInstanceByName("Recorder") == null, "a component script");
            Check.Equal(1, TestHooks.CountReports(0), "is refused with a report");
        }

        [BindingTest]
        public static void NativeForAManagedObjectMadeWithNew()
        {
            var made = new CreatedStandalone();
            TestHooks.StartReportCount();
            ScriptObject.CreateNativeForManaged(made);
            Check.Equal(1, TestHooks.CountReports(0x200), "one warning");
            Check.True(made.GetObjectId() != 0, "bound now");
        }
    }
}
