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

        // The native side installs a ray query that hits "target" and records what it was asked.
        [BindingTest]
        public static void RaysInto3DPhysics(Camera camera, Entity target)
        {
            camera.SetCullingMask(0x0F);
            camera.SetEventMask(0x3C);
            var ray = new Ray { origin = new Float3 { x = 1, y = 2, z = 3 }, direction = new Float3 { x = 0, y = 0, z = 2 } };
            Check.True(camera.RaycastPhysics(ref ray, 50, 0, 2) == target, "the hit entity's wrapper");
            var zero = new Ray { origin = new Float3 { x = 1, y = 2, z = 3 } };
            Check.True(camera.RaycastPhysics(ref zero, 50, 0, 2) == null, "a zero direction hits nothing");
            Check.True(camera.RaycastPhysics(ref ray, 0, 0, 2) == null, "nor does a ray of no length");
        }

        [BindingTest]
        public static void RaysWithoutA3DModule(Camera camera)
        {
            var ray = new Ray { direction = new Float3 { x = 0, y = 0, z = 1 } };
            Check.True(camera.RaycastPhysics(ref ray, 100, 0, 0) == null, "no 3D module, no hit");
        }

        [BindingTest]
        public static void StoredSettingsAndStereoArrays(Camera camera)
        {
            camera.SetFirstMode(1);
            camera.SetSecondMode(2);
            camera.SetStereoFloat(7.5f);
            camera.SetStereoInteger(-9);
            camera.SetStereoTarget(1);
            camera.SetStereoSetting(0.125f);
            camera.SetCullFlag(false);
            camera.SetFurtherFlag(true);
            camera.SetSecondExtraFlag(true);
            camera.SetThirdExtraFlag(false);
            camera.SetStereoFlag(true);
            Check.Equal("1 2 7.5 -9 1 0.125 False True True False True",
                        string.Format(CultureInfo.InvariantCulture, "{0} {1} {2} {3} {4} {5} {6} {7} {8} {9} {10}",
                                      camera.GetFirstMode(), camera.GetSecondMode(), camera.GetStereoFloat(),
                                      camera.GetStereoInteger(), camera.GetStereoTarget(), camera.GetStereoSetting(),
                                      camera.GetCullFlag(), camera.GetFurtherFlag(), camera.GetSecondExtraFlag(),
                                      camera.GetThirdExtraFlag(), camera.GetStereoFlag()),
                        "every stored value reads back");
            camera.SetStereoFlag(false);
            Check.Equal(2, camera.GetActiveEye(), "no eye outside stereo rendering");

            var left = new Matrix44 { m0 = 2, m5 = 1, m10 = 1, m15 = 1 };
            var right = new Matrix44 { m0 = 3, m5 = 1, m10 = 1, m15 = 1 };
            camera.SetStereoViewMatrices(ref left, ref right);
            Matrix4[] views = camera.GetStereoViewMatrices();
            Check.True(views.Length == 2 && views[0].m00 == 2 && views[1].m00 == 3, "both eyes' views in order");
            camera.SetStereoProjectionMatrices(ref right, ref left);
            Matrix4[] projections = camera.GetStereoProjectionMatrices();
            Check.True(projections.Length == 2 && projections[0].m00 == 3 && projections[1].m00 == 2,
                       "both eyes' projections in order");

            Check.Equal(32, camera.GetLayerCullDistances().Length, "one distance per layer");

            camera.SetFieldOfView(90);
            camera.SetAspect(1);
            var whole = new FloatRect { x = 0, y = 0, width = 1, height = 1 };
            var corners = new Float3[4];
            camera.ComputeFrustumCorners(ref whole, 10, 2, corners);
            Check.True(Math.Abs(corners[0].x + 10) < 1e-3 && Math.Abs(corners[0].y + 10) < 1e-3 && corners[0].z == 10,
                       "the lower left corner at 10 for 90 degrees");
            Check.True(Math.Abs(corners[2].x - 10) < 1e-3 && Math.Abs(corners[2].y - 10) < 1e-3, "the upper right corner");
            Check.Throws<IndexOutOfRangeException>(() => camera.ComputeFrustumCorners(ref whole, 10, 3, corners), "eye 3");
            Check.Throws<ArgumentException>(() => camera.ComputeFrustumCorners(ref whole, 10, 2, new Float3[3]),
                                            "fewer than four corners");

            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(!camera.RenderToCubeMap(null, 63), "no cube map, no render");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x1), "and an error");
            camera.SetOverrideShader(null, "Opaque");
        }

        [BindingTest]
        public static void MakeCurrentAndClear(Camera camera)
        {
            Camera.MakeCurrent(camera);
            Check.True(Camera.GetCurrentCamera() == camera, "the current camera");
            Camera.MakeCurrent(null);
            Check.True(Camera.GetCurrentCamera() == null, "and none again");
        }

        static string[] lastWarnings;
        [BindingTest]
        public static void ConfigurationWarnings(Camera camera) { lastWarnings = camera.GetConfigurationWarnings(); }
        public static string WarningsText() { return string.Join("|", lastWarnings); }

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
