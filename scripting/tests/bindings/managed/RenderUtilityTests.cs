// Managed tests of the colour text, component, compute, mesh, drawing-utility and rendering
// bindings. The native side makes the engine objects (entities with listener scripts, compute
// programs, probe sets) and reads the device and the objects back after the call.
using System;
using GameEngine;
using BindingTestSupport;

namespace ManagerScripts
{
    public static class RenderUtilityTests
    {
        static bool Same(Colour32 a, Colour32 b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

        [BindingTest]
        public static void ColourTextParsesShortAndLongForms()
        {
            Colour32 shortForm, longForm, bad;
            Check.True(ColorText.Parse("#abc", out shortForm), "three digits");
            Check.True(ColorText.Parse("#aabbcc", out longForm), "six digits");
            Check.True(Same(shortForm, longForm), "each digit doubled is the same colour");
            Check.Equal(0xaa, (int)longForm.r, "red");
            Check.Equal(0xcc, (int)longForm.b, "blue");
            Check.True(!ColorText.Parse("#ab", out bad), "two digits are no colour");
            Check.True(bad.r == 255 && bad.g == 255 && bad.b == 255 && bad.a == 255, "all bits set");
        }

        [BindingTest]
        public static void EmptyNameListIsEmpty()
        {
            string[] names = Application.GetEmptyNameList();
            Check.True(names != null && names.Length == 0, "an empty array of strings");
        }

        // component's native object is destroyed first by the native side.
        [BindingTest]
        public static void GoneComponentLeavesNullInTheSlotAndRaises(Component component)
        {
            Check.Throws<NullReferenceException>(
                () => GameEngine.Tests.ComponentSlotProbe.LookUp(component, typeof(TransformComponent), component),
                "a gone component");
            Check.True(GameEngine.Tests.ComponentSlotProbe.lastSlot == null, "null written into the slot");
        }

        // parent has child; the parent carries one Listener, the child two.
        [BindingTest]
        public static void ComponentMessagesReachTheEntityItsAncestorsAndItsSubtree(Component parent, Component child)
        {
            Listener.Reset();
            child.SendScriptMessage("TestPing", null, 0);
            Check.Equal("ping ping ", Listener.Log(), "each script of the entity once");
            Listener.Reset();
            child.SendScriptMessageToAncestors("TestValue", 3, 0);
            Check.Equal("value 3 value 3 value 3 ", Listener.Log(), "the child's two, then the parent's");
            Listener.Reset();
            parent.SendScriptMessageToDescendants("TestQuiet", null, 0);
            Check.Equal("quiet quiet quiet ", Listener.Log(), "the parent's, then the child's two");
            Check.True(child.GetEntity() == parent.GetEntity().GetTransform().GetChild(0).GetEntity(), "the entity");
            Check.True(parent.GetComponentByName("TransformComponent") == parent.GetEntity().GetTransform(), "by name");
            Check.Equal(1, parent.FindComponents(typeof(TransformComponent), null).Length, "the entity's own");
            Check.Throws<NullReferenceException>(() => parent.HasTag(null), "a null tag name");
            parent.GetEntity().SetActiveInSubtree(false);
            Listener.Reset();
            parent.SendScriptMessageToDescendants("TestPing", null, 0);
            child.SendScriptMessage("TestPing", null, 0);
            Check.Equal("", Listener.Log(), "an inactive entity receives nothing");
            parent.GetEntity().SetActiveInSubtree(true);
        }

        static string Answers(Component component)
        {
            return component.GetClassId() + " " + component.GetRuntimeMemorySize() + " " + component.GetUpdateFlags() + " " +
                   (component.HasVariableLayout() ? "1" : "0") + " ";
        }

        // placed sits at (1, 0, 0) + (0, 2, 3) in the world; unplaced is the transform of an entity at the origin.
        [BindingTest]
        public static void AComponentAnswersItsObjectModelQueries(Component placed, Component script, Component unplaced, string expected)
        {
            Check.Equal(expected, Answers(placed) + Answers(script), "the native object's own answers");
            Check.True(placed.GetClassId() != script.GetClassId(), "a transform and a script are different classes");
            Vector3 position;
            placed.GetEntityPosition(out position);
            Check.True(position.x == 1 && position.y == 2 && position.z == 3, "the entity's world position");
            script.GetEntityPosition(out position);
            Check.True(position.x == 1 && position.y == 2 && position.z == 3, "any component of the entity gives it");
            unplaced.GetEntityPosition(out position);
            Check.True(position.x == 0 && position.y == 0 && position.z == 0, "the origin");
        }

        // The native side reads the byte counts the device was asked to copy: a 40-float array into and
        // out of a buffer of 4 x 16 bytes moves 64 bytes each way; a float[4] with a claimed element
        // size of 64 moves its own 16 bytes.
        [BindingTest]
        public static void ComputeBufferTransfersNeverPassTheBufferOrTheArray()
        {
            using (var buffer = new ComputeDataBuffer(4, 16))
            {
                buffer.SetData(new float[40], 4);
                buffer.GetData(new float[40], 4);
                buffer.SetData(new float[] { 1, 2, 3, 4 }, 64);
                buffer.SetData(new float[0], 4);
                Check.Equal(16, buffer.GetStride(), "the stride");
            }
        }

        [BindingTest]
        public static void ReleasedComputeBufferRaisesTheFormattedNullException()
        {
            var buffer = new ComputeDataBuffer(1, 4);
            buffer.Dispose();
            buffer.Release();
            Check.Throws<NullReferenceException>(() => buffer.GetStride(), "a released buffer");
        }

        // Buffers left to the collector: the finaliser only hands them to the main thread.
        [BindingTest]
        public static void CollectedComputeBuffersAreQueued()
        {
            for (int i = 0; i < 50; ++i) new ComputeDataBuffer(2, 4);
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        [BindingTest]
        public static void MissingKernelRaisesButHasKernelAnswersFalse(ComputeProgram program)
        {
            Check.True(!program.HasKernel("nope"), "no such kernel");
            Check.Throws<EngineException>(() => program.FindKernel("nope"), "FindKernel of a missing kernel");
            uint x, y, z;
            Check.Throws<EngineException>(() => program.GetKernelThreadGroupSizes(5, out x, out y, out z), "kernel 5");
            long cleared;
            Check.Equal(0, ComputeProgram.IgnoreNameClearOut("any", out cleared), "fixed answer");
            Check.True(cleared == 0 && !ComputeProgram.IgnoreName("any"), "cleared and false");
        }

        static Mesh Triangles(int submeshes)
        {
            var mesh = new Mesh();
            mesh.SetChannelData(0, false, 3, new Vector3[6], 6);
            mesh.SetSubMeshCount(submeshes);
            for (int i = 0; i < submeshes; ++i) mesh.SetIndices(new int[] { 0, 1, 2 }, 3, i, 0, true);
            return mesh;
        }

        [BindingTest]
        public static void MeshLimitsAreReportedAndLeaveTheMeshUnchanged()
        {
            Mesh mesh = Triangles(3);
            Check.Equal(6, mesh.GetVertexCount(), "made");
            Check.Equal(3, mesh.GetSubMeshCount(), "three submeshes");
            TestHooks.StartReportCount();
            mesh.SetChannelData(0, false, 3, new Vector3[65536], 65536);
            Check.Equal(1, TestHooks.CountReports(0), "65,536 vertices reported");
            Check.Equal(6, mesh.GetVertexCount(), "unchanged");
            TestHooks.StartReportCount();
            mesh.SetChannelData(0, false, 3, new Vector3[2], 2);
            Check.Equal(1, TestHooks.CountReports(0), "fewer vertices than index 2 needs");
            Check.Equal(6, mesh.GetVertexCount(), "still unchanged");
            mesh.SetIndices(new int[] { 0, 1, 2 }, 3, -1, 0, true);
            Check.Equal(1, mesh.GetSubMeshCount(), "-1 leaves one submesh");
            TestHooks.StartReportCount();
            Check.Equal(0, mesh.GetSubMeshTopology(-1), "no topology for -1");
            Check.Equal(1, TestHooks.CountReports(0), "and reported");
            TestHooks.StartReportCount();
            mesh.SetSubMeshCount(-2);
            Check.Equal(1, TestHooks.CountReports(0), "a negative count reported");
            Check.Equal(1, mesh.GetSubMeshCount(), "and not applied");
            Check.True(mesh.HasChannel(0) && !mesh.HasChannel(1) && !mesh.HasChannel(-1), "positions only");
            Check.True(mesh.IsReadable(), "readable");
            Check.Equal(-1, mesh.GetBlendShapeIndex("none"), "no shape");
            Check.Equal(0, mesh.GetBoneWeights().Length, "no skin, no bone weights");
            var listed = new System.Collections.Generic.List<Vector3> { new Vector3() };
            mesh.GetChannelDataIntoList(0, false, 3, listed);
            Check.Equal(6, listed.Count, "one position per vertex in the list");
            // Uploaded with its CPU data dropped, the mesh is no longer readable: recomputing its
            // bounds is reported and keeps them.
            var kept = new AABB();
            kept.extent.x = 9;
            mesh.SetBounds(ref kept);
            mesh.UploadToDevice(true);
            Check.True(!mesh.IsReadable(), "not readable after the upload");
            TestHooks.StartReportCount();
            mesh.RecalculateBounds();
            Check.Equal(1, TestHooks.CountReports(0), "reported");
            AABB after;
            mesh.GetBounds(out after);
            Check.Equal(9.0f, after.extent.x, "the bounds stay");
            var poses = new Matrix44[2];
            poses[1].m0 = 3;
            mesh.SetBindPoses(poses);
            Check.Equal(3.0f, mesh.GetBindPoses()[1].m0, "bind poses round-trip");
        }

        [BindingTest]
        public static void DeviceVertexBufferOutsideTheDrawRecordRaisesNamingIndexAndCount()
        {
            Mesh mesh = Triangles(1);
            int count = mesh.GetVertexBufferCount();
            Check.True(count >= 1, "the mesh has a vertex buffer");
            Check.True(mesh.GetDeviceVertexBuffer(0) != IntPtr.Zero, "buffer 0");
            try
            {
                mesh.GetDeviceVertexBuffer(count);
                throw new CheckFailed("no exception for index " + count);
            }
            catch (EngineException e)
            {
                Check.True(e.Message.Contains(count + " is out of range") && e.Message.Contains("has " + count),
                           "the message names the index and the count: " + e.Message);
            }
        }

        [BindingTest]
        public static void RenderTargetsAndGlobalTexturesCheckTheirArguments(string slots)
        {
            int slotCount = int.Parse(slots);
            var depth = new RenderSurfaceRef();
            Check.Throws<ArgumentException>(() => RenderDevice.SetRenderTargets(new RenderSurfaceRef[0], ref depth, 0, 0, 0),
                                            "no colour surface");
            try
            {
                RenderDevice.SetGlobalTexture(slotCount, null);
                throw new CheckFailed("no exception for slot " + slotCount);
            }
            catch (IndexOutOfRangeException e)
            {
                Check.True(e.Message.Contains("has " + slotCount + " slots"), "names the limit: " + e.Message);
            }
            Check.Throws<IndexOutOfRangeException>(() => RenderDevice.SetGlobalTexture(-1, null), "a negative slot");
            // Nine surfaces without targets (the back buffer's) are cut to eight; the native side
            // reads the set-up the device was given.
            RenderDevice.SetRenderTargetsFull(new RenderSurfaceRef[9], ref depth, 0, 0, 0, new int[] { 2 }, null, 1, 0);
            var rect = new FloatRect();
            var white = new Colour32();
            TestHooks.StartReportCount();
            RenderDevice.DrawTextureQuad(ref rect, null, ref rect, 0, 0, 0, 0, ref white, null, -1);
            Check.Equal(1, TestHooks.CountReports(0), "a quad without a texture is reported");
            RenderDevice.SetGlobalTexture(slotCount - 1, null);
        }

        static Plane PlaneOf(float nx, float ny, float nz, float d)
        {
            Plane p;
            p.normal.x = nx; p.normal.y = ny; p.normal.z = nz; p.distance = d;
            return p;
        }

        [BindingTest]
        public static void PlanesAgainstBoxes()
        {
            var box = new AABB();
            box.extent.x = box.extent.y = box.extent.z = 1;
            // x >= 0.5 in front: the box from -1 to 1 straddles it.
            var planes = new Plane[] { PlaneOf(1, 0, 0, -0.5f) };
            Check.True(Geometry.TestPlanesAABB(planes, ref box), "a straddling box");
            planes[0] = PlaneOf(1, 0, 0, -3);
            Check.True(!Geometry.TestPlanesAABB(planes, ref box), "a box wholly behind");
            var identity = new Matrix44();
            identity.m0 = identity.m5 = identity.m10 = identity.m15 = 1;
            AABB bounds;
            var points = new Vector3[] { new Vector3(), new Vector3() };
            points[1].x = 2; points[1].y = 4; points[1].z = -2;
            Geometry.BoundsFromPoints(points, ref identity, out bounds);
            Check.True(bounds.center.x == 1 && bounds.center.y == 2 && bounds.center.z == -1, "centre");
            Check.True(bounds.extent.x == 1 && bounds.extent.y == 2 && bounds.extent.z == 1, "extent");
            Check.Throws<NullReferenceException>(() => Geometry.BoundsFromPoints(null, ref identity, out bounds), "null");
            Check.Throws<ArgumentException>(() => Geometry.BoundsFromPoints(new Vector3[0], ref identity, out bounds), "empty");
        }

        [BindingTest]
        public static void WriteTargetIndexAtTheCapabilityRaisesNamingIndexAndLimit(string limitText)
        {
            int limit = int.Parse(limitText);
            using (var buffer = new ComputeDataBuffer(1, 4))
            {
                try
                {
                    RenderCommands.SetBufferWriteTarget(limit, buffer, true);
                    throw new CheckFailed("no exception for index " + limit);
                }
                catch (IndexOutOfRangeException e)
                {
                    Check.True(e.Message.Contains(limit + " is out of range") && e.Message.Contains("has " + limit),
                               "names index and limit: " + e.Message);
                }
                Check.Throws<IndexOutOfRangeException>(() => RenderCommands.SetBufferWriteTarget(-1, buffer, true), "negative");
                RenderCommands.SetBufferWriteTarget(limit - 1, buffer, false);
            }
        }

        // probes holds count probes; the native side checks its coefficients afterwards.
        [BindingTest]
        public static void CoefficientsOfTheWrongCountRaiseAndChangeNothing(ProbeSetData probes)
        {
            int count = probes.GetCount();
            ProbeCoefficients[] before = probes.GetCoefficients();
            Check.Equal(count, before.Length, "one record per probe");
            Check.Throws<ArgumentException>(() => probes.SetCoefficients(new ProbeCoefficients[count - 1]), "one fewer");
            ProbeCoefficients[] after = probes.GetCoefficients();
            Check.Equal(before[0].c5, after[0].c5, "unchanged");
            Check.Equal(count, probes.GetPositions().Length, "positions");
        }

        // renderer has no blend shapes; holder holds no mesh yet; mesh is a mesh of the native side's.
        [BindingTest]
        public static void SkinnedRendererAndMeshHolderReferences(SkinnedRenderer renderer, MeshHolder holder, Mesh mesh)
        {
            Check.Equal(0.0f, renderer.GetBlendWeight(0), "beyond the blend shapes");
            renderer.SetBlendWeight(3, 1.0f);
            Check.Equal(0.0f, renderer.GetBlendWeight(3), "a setter beyond them is ignored");
            renderer.SetQuality(2);
            Check.Equal(2, renderer.GetQuality(), "stored unchanged");
            renderer.SetBones(null);
            Check.Equal(0, renderer.GetBones().Length, "no bones");
            Check.True(holder.GetMesh() == null, "no mesh held");
            holder.SetMesh(mesh);
            Check.True(holder.GetMesh() == mesh, "the mesh by its id");
            Check.True(holder.GetFirstReference() == mesh, "the holder's first reference");
            Check.Throws<NullReferenceException>(() => holder.SetMesh(null), "a mesh is required");
        }

        // The native side installs a lighting data holder with an empty table.
        [BindingTest]
        public static void LightmapTableIsReplacedAndNullOrEmptyLeavesItEmpty()
        {
            Check.Equal(0, LightingDataHolder.GetLightmaps().Length, "a new holder's table");
            LightingDataHolder.SetLightmaps(new LightmapPair[3]);
            LightmapPair[] three = LightingDataHolder.GetLightmaps();
            Check.Equal(3, three.Length, "one entry per record");
            Check.True(three[2].first == null && three[2].second == null, "missing textures read as null");
            LightingDataHolder.SetLightmaps(null);
            Check.Equal(0, LightingDataHolder.GetLightmaps().Length, "null empties the table");
            LightingDataHolder.SetLightmaps(new LightmapPair[2]);
            LightingDataHolder.SetLightmaps(new LightmapPair[0]);
            Check.Equal(0, LightingDataHolder.GetLightmaps().Length, "an empty array empties it too");
            var where = new Float3();
            ProbeCoefficients sampled;
            LightingDataHolder.SampleProbesAt(ref where, null, out sampled);
            Check.Equal(0.0f, sampled.c0, "no probes and no ambient light");
        }

        // The native side activates no pass (or one whose shader it then destroys).
        [BindingTest]
        public static void DrawNowWithoutAPassReportsOnce(Mesh mesh)
        {
            TestHooks.StartReportCount();
            var where = new Float3();
            var turn = new Quat();
            turn.w = 1;
            RenderCommands.DrawMeshNow(mesh, ref where, ref turn, -1);
            Check.Equal(1, TestHooks.CountReports(0), "one report");
        }

        // The pass has no programs, so it asks for no vertex channels; the native side counts the draws.
        [BindingTest]
        public static void DrawNowDrawsEverySubmesh(Mesh mesh, Material material)
        {
            material.SetPass(0);
            var where = new Float3();
            var turn = new Quat();
            turn.w = 1;
            RenderCommands.DrawMeshNow(mesh, ref where, ref turn, -1);
        }

        // mesh has three submeshes; material's one pass has no programs; placed stands elsewhere than
        // the origin. The native side counts the draws and reads the world matrices they had.
        [BindingTest]
        public static void DeviceDrawsNowWithAMaterialOrTheStateAsItIs(Mesh mesh, Material material,
                                                                        TransformComponent placed)
        {
            RenderDevice.DrawMeshNowWithMaterial(material, mesh);
            RenderDevice.DrawMeshNow(null, null, mesh, -1, false);
            var records = new MeshDrawInstance[2];
            records[0].transformId = placed.GetObjectId();
            records[0].submesh = 1;
            records[1].transformId = 0;
            records[1].submesh = 2;
            RenderDevice.DrawMeshInstancedNow(material, null, mesh, records);
            Check.Throws<ArgumentException>(() => RenderDevice.DrawMeshNow(material, null, null, 0, false),
                                            "a missing mesh");
            Check.Throws<ArgumentException>(() => RenderDevice.DrawMeshInstancedNow(material, placed, mesh, null),
                                            "no records");
            Check.Throws<ArgumentException>(
                () => RenderDevice.DrawMeshInstancedNow(material, placed, null, new MeshDrawInstance[1]),
                "a missing mesh with records");
        }

        // first and second are live lights, gone one whose native object the native side destroyed.
        [BindingTest]
        public static void ImmediateLightsSkipWhatIsNotALiveLight(Light first, Light gone, Light second)
        {
            RenderCommands.SetImmediateLights(new Light[] { first, null, gone, second });
        }

        [BindingTest]
        public static void NoImmediateLightsLeaveNone()
        {
            RenderCommands.SetImmediateLights(null);
        }

        // camera is an enabled camera of the native side's.
        [BindingTest]
        public static void SetUpCameraBecomesCurrent(Camera camera)
        {
            Camera.SetupAllCameras(true, camera);
        }

        [BindingTest]
        public static void WithoutTheFlagNoCameraIsCurrent(Camera camera)
        {
            Camera.SetupAllCameras(false, camera);
        }

        // renderer is a skinned renderer on an active entity; root is another object; probes a probe set;
        // kind is the skinned renderers' drawable kind.
        [BindingTest]
        public static void OffscreenUpdatesCombinedRangesAndTheScenesProbeData(SkinnedRenderer renderer,
                                                                                EngineObject root,
                                                                                ProbeSetData probes, string kind)
        {
            Check.True(!renderer.GetUpdateWhenOffscreen(), "off at first");
            renderer.SetUpdateWhenOffscreen(true);
            Check.True(renderer.GetUpdateWhenOffscreen(), "on");
            Check.True(!renderer.HasSortingFlag(), "no combined range");
            renderer.SetSortingValues(2, 3);
            Check.True(renderer.HasSortingFlag(), "a range of three submeshes");
            renderer.SetSortingValues(2, 0);
            Check.True(!renderer.HasSortingFlag(), "a range of none");
            renderer.SetSortingValues(4, 65537);
            renderer.SetReferenceC(root);
            Check.True(renderer.GetCombinedRoot() == root, "the combined mesh's root");
            Check.Equal(int.Parse(kind), renderer.QueryRenderable(), "a skinned renderer's kind");
            LightmapConfig.SetLightingData(probes);
        }

        static ComputeDataBuffer[] held;

        [BindingTest]
        public static void HoldThreeComputeBuffers()
        {
            held = new ComputeDataBuffer[] { new ComputeDataBuffer(4, 16), new ComputeDataBuffer(2, 4),
                                             new ComputeDataBuffer(1, 64) };
        }

        // The native side swept the held buffers' records away first.
        [BindingTest]
        public static void ReleasingSweptBuffersDoesNothing()
        {
            foreach (ComputeDataBuffer buffer in held) buffer.Dispose();
            held = null;
        }

        // flare and sky hold no reference yet; asset is a flare asset, material a material.
        [BindingTest]
        public static void FirstReferencesOfFlaresAndSkies(Component flare, Component sky, FlareAsset asset,
                                                           Material material, Component transform)
        {
            Check.True(flare.GetFirstReference() == null && sky.GetFirstReference() == null, "none held");
            ((FlareComponent)flare).SetFlareAsset(asset);
            ((CameraSkyComponent)sky).SetMaterial(material);
            Check.True(flare.GetFirstReference() == asset, "the flare's asset");
            Check.True(sky.GetFirstReference() == material, "the sky's material");
            Check.True(transform.GetFirstReference() == null, "a component without such a reference");
        }
    }
}
