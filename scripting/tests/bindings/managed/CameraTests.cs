// Managed tests of the camera bindings. The native side makes the cameras, the display size and
// the command buffer, and checks what the bindings left in the engine.
using System;
using System.Globalization;
using GameEngine;

namespace ManagerScripts
{
    public static class CameraTests
    {
        static string Names(Camera[] cameras)
        {
            var names = new string[cameras.Length];
            for (int i = 0; i < cameras.Length; ++i) names[i] = cameras[i] == null ? "-" : cameras[i].GetName();
            return string.Join(" ", names);
        }

        static string Order()
        {
            var cameras = new Camera[Camera.GetCameraCount()];
            Camera.GetAllCamerasInto(cameras);
            return Names(cameras);
        }

        // Cameras "A" (depth 0) and "B" (depth 1) are enabled, "C" is disabled.
        [BindingTest]
        public static void DepthReordersOnlyARegisteredCamera(Camera a, Camera b, Camera c)
        {
            Check.Equal("A B", Order(), "the registry in depth order");
            c.SetDepth(-5);
            Check.Equal(-5f, c.GetDepth(), "a disabled camera stores its depth");
            Check.Equal("A B", Order(), "and the registry is unchanged");
            b.SetDepth(-1);
            Check.Equal(-1f, b.GetDepth(), "an enabled camera stores its depth");
            Check.Equal("B A", Order(), "and moves to its place");
        }

        [BindingTest]
        public static void AllCamerasInto(Camera a)
        {
            int count = Camera.GetCameraCount();
            Check.Equal(2, count, "two registered cameras");
            var exact = new Camera[count];
            Check.Equal(count, Camera.GetAllCamerasInto(exact), "the count is returned");
            Check.Equal("A B", Names(exact), "every element filled");
            var longer = new Camera[count + 1];
            longer[count] = a;
            Check.Equal(count, Camera.GetAllCamerasInto(longer), "a longer array");
            Check.True(longer[count] == null, "later elements become null");
            Check.Throws<ArgumentException>(() => Camera.GetAllCamerasInto(new Camera[count - 1]), "a shorter array");
            Check.Throws<NullReferenceException>(() => Camera.GetAllCamerasInto(null), "no array");
        }

        // The target is 800 x 600 while "Sized" runs, empty while "Empty" runs.
        [BindingTest]
        public static void PixelRectOnASizedTarget(Camera camera)
        {
            var pixels = new FloatRect { x = 0, y = 0, width = 400, height = 300 };
            camera.SetPixelRect(ref pixels);
            FloatRect viewport;
            camera.GetViewportRect(out viewport);
            Check.True(viewport.x == 0 && viewport.y == 0 && viewport.width == 0.5f && viewport.height == 0.5f,
                       "the rectangle over the target's size");
            FloatRect back;
            camera.GetPixelRect(out back);
            Check.True(back.width == 400 && back.height == 300, "and back in pixels");
        }

        [BindingTest]
        public static void PixelRectOnAnEmptyTarget(Camera camera)
        {
            var before = new FloatRect { x = 0.25f, y = 0.25f, width = 0.5f, height = 0.5f };
            camera.SetViewportRect(ref before);
            var pixels = new FloatRect { x = 0, y = 0, width = 400, height = 300 };
            camera.SetPixelRect(ref pixels);
            FloatRect viewport;
            camera.GetViewportRect(out viewport);
            Check.True(viewport.x == 0.25f && viewport.width == 0.5f, "an empty target changes nothing");
        }

        [BindingTest]
        public static void SettingsFlagsAndIndexes(Camera camera, CommandBuffer buffer)
        {
            BindingTestSupport.TestHooks.StartReportCount();
            camera.SetTextureGenerationFlags(4);
            Check.Equal(5, camera.GetTextureGenerationFlags(), "bit 0 joins bit 2");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "with one warning");
            camera.SetTextureGenerationFlags(5);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "both bits are silent");

            camera.ResetFieldOfView();
            camera.SetFieldOfView(30);
            Check.Equal(30f, camera.GetFieldOfView(), "the field of view");
            camera.SetNear(0.5f);
            camera.SetFar(50);
            Check.True(camera.GetNear() == 0.5f && camera.GetFar() == 50, "near and far");
            camera.SetEventMask(-1);
            Check.Equal(-1, camera.GetEventMask(), "the event mask");

            Check.Throws<IndexOutOfRangeException>(() => camera.AddCommandBuffer(23, buffer), "event 23");
            Check.Throws<IndexOutOfRangeException>(() => camera.AddCommandBuffer(-1, buffer), "event -1");
            Check.Equal(0, camera.GetCommandBufferCount(), "nothing was added");
            camera.AddCommandBuffer(3, buffer);
            camera.AddCommandBuffer(3, buffer);
            Check.Equal(2, camera.GetCommandBufferCount(), "added twice to event 3");
            CommandBuffer[] held = camera.GetCommandBuffers(3);
            Check.Equal(2, held.Length, "one handle per entry");
            foreach (CommandBuffer handle in held) handle.Release();
            Check.Throws<IndexOutOfRangeException>(() => camera.GetCommandBuffers(23), "no event 23");
            camera.RemoveCommandBuffer(3, buffer);
            Check.Equal(0, camera.GetCommandBufferCount(), "one removal empties the event");
            Matrix44 eye;
            Check.Throws<IndexOutOfRangeException>(() => camera.GetStereoViewMatrix(2, out eye), "eye 2");
            buffer.Release();
        }

        // "A" and "B" are registered; "C" is disabled.
        [BindingTest]
        public static void MatricesCopiesAndTheListOfCameras(Camera a, Camera b)
        {
            Check.Equal("A B", Names(Camera.GetAllCameras()), "a new array of every registered camera");
            var scale = new Matrix44 { m0 = 2, m5 = 2, m10 = 2, m15 = 1 };
            a.SetCullingMatrix(ref scale);
            Matrix44 read;
            a.GetCullingMatrix(out read);
            Check.True(read.m0 == 2 && read.m15 == 1, "the culling matrix set");
            a.ResetCullingMatrix();
            a.GetCullingMatrix(out read);
            Matrix44 projection, view;
            a.GetProjectionMatrix(out projection);
            a.GetWorldToCameraMatrix(out view);
            Check.True(read.m0 == projection.m0 * view.m0, "derived from world to clip again");
            a.SetStereoViewMatrix(1, ref scale);
            a.GetStereoViewMatrix(1, out read);
            Check.True(read.m0 == 2, "eye 1's view");
            Check.Throws<IndexOutOfRangeException>(() => a.SetStereoViewMatrix(2, ref scale), "eye 2");
            Check.Throws<IndexOutOfRangeException>(() => a.SetStereoProjectionMatrix(-1, ref scale), "eye -1");
            b.SetFieldOfView(75);
            a.CopyFrom(b);
            Check.Equal(75f, a.GetFieldOfView(), "the other's settings");
            BindingTestSupport.TestHooks.StartReportCount();
            a.CopyFrom(null);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x1), "no camera to copy is reported");
        }

        [BindingTest]
        public static void RaysWithoutA2DModule(Camera camera)
        {
            var ray = new Ray { origin = new Float3 { x = 0, y = 0, z = 0 }, direction = new Float3 { x = 0, y = 0, z = 1 } };
            Check.True(camera.RaycastPhysics2D(ref ray, 100) == null, "no 2D module, no hit");
            var zero = new Ray();
            Check.True(camera.RaycastPhysics2D(ref zero, 100) == null, "a zero direction hits nothing");
        }

        static Matrix44 lastOblique;
        static Matrix44 lastProjection;

        [BindingTest]
        public static void ObliqueProjection(Camera camera)
        {
            camera.SetFieldOfView(60);
            camera.SetAspect(1);
            camera.SetNear(0.3f);
            camera.SetFar(100);
            var plane = new Vector4 { x = 0.3f, y = -0.4f, z = -0.8f, w = 2 };
            camera.ComputeObliqueProjection(ref plane, out lastOblique);
            camera.GetProjectionMatrix(out lastProjection);
        }

        static string Text(Matrix44 m)
        {
            float[] v = { m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7, m.m8, m.m9, m.m10, m.m11, m.m12, m.m13, m.m14, m.m15 };
            var parts = new string[16];
            for (int i = 0; i < 16; ++i) parts[i] = v[i].ToString("R", CultureInfo.InvariantCulture);
            return string.Join(" ", parts);
        }
        public static string ObliqueText() { return Text(lastOblique); }
        public static string ProjectionText() { return Text(lastProjection); }
    }
}
