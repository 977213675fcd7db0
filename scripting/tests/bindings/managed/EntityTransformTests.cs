// Managed tests of the entity and transform bindings. The native side builds the entities and
// passes their wrappers; each test checks what the bindings answer and leaves the engine state for
// the native side to check where it matters.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using GameEngine;

namespace ManagerScripts
{
    public static class EntityTests
    {
        [BindingTest]
        public static void FindOfALoneSlashOrAnEmptyPathGivesNull()
        {
            Check.True(Entity.Find("/") == null, "'/' finds nothing");
            Check.True(Entity.Find("") == null, "'' finds nothing");
            Check.Throws<NullReferenceException>(() => new Entity().GetLayer(), "an unbound entity");
        }

        // parent has one child; both carry only their transforms.
        [BindingTest]
        public static void CollectComponentsIntoAnArrayOrAList(Entity parent, Entity child)
        {
            Array below = parent.CollectComponents(typeof(TransformComponent), true, true, false, false, null);
            Check.Equal(2, below.Length, "the parent's and the child's transform");
            Check.True(below is TransformComponent[], "the array is typed by the query");
            Check.True(below.GetValue(0) == parent.GetTransform() && below.GetValue(1) == child.GetTransform(), "in visiting order");
            Array untyped = parent.CollectComponents(typeof(TransformComponent), false, false, false, false, null);
            Check.Equal(1, untyped.Length, "without the hierarchy only the entity's own");
            Check.True(!(untyped is TransformComponent[]) && untyped is Component[], "an untyped result holds components");
            var list = new List<Component> { null, null, null, null };
            GC.Collect();
            Check.True(child.CollectComponents(typeof(TransformComponent), true, true, false, true, list) == null, "a list gets the results");
            Check.Equal(2, list.Count, "the child's and its parent's transform");
            Check.True(list[0] == child.GetTransform() && list[1] == parent.GetTransform(), "upward order");
            Check.Equal(0, parent.CollectComponents(typeof(Light), true, true, true, false, null).Length, "no match, empty");
            Check.Throws<ArgumentException>(() => parent.CollectComponents(null, true, false, false, false, null), "a null type");
        }

        [BindingTest]
        public static void GetComponentByNameFindsTheEngineClass(Entity entity)
        {
            Check.True(entity.GetComponentByName("TransformComponent") == entity.GetTransform(), "the transform by name");
            Check.True(entity.GetComponentByName("NoSuchComponentClass") == null, "an unknown name");
            Check.True(entity.GetComponentByName("Transform") == null, "names compare whole");
        }

        // parent has a child; each has a Listener script.
        [BindingTest]
        public static void MessagesReachTheEntityItsAncestorsOrItsSubtree(Entity parent, Entity child)
        {
            Listener.Reset();
            child.SendScriptMessage("TestPing", null, 0);
            Check.Equal("ping ", Listener.Log(), "the entity alone");
            Listener.Reset();
            child.SendScriptMessageToAncestors("TestValue", 7, 0);
            Check.Equal("value 7 value 7 ", Listener.Log(), "the child, then its parent");
            Listener.Reset();
            parent.SendScriptMessageToDescendants("TestQuiet", null, 0);
            Check.Equal("quiet quiet ", Listener.Log(), "the parent and its child");
            Listener.Reset();
            parent.SetActiveInSubtree(false);
            Check.True(!parent.GetActiveSelf() && !child.GetActiveSelf(), "both switched off");
            parent.SendScriptMessageToDescendants("TestPing", null, 0);
            Check.Equal("", Listener.Log(), "an inactive entity receives nothing");
            parent.SetActiveInSubtree(true);
            Check.True(child.IsActiveInHierarchy(), "both switched on again");
        }

        [BindingTest]
        public static void FindAllWithTagGivesTheTaggedInActivationOrder(string tag, string untaggedName, Entity first, Entity second)
        {
            Entity[] found = Entity.FindAllWithTag(tag);
            Check.Equal(2, found.Length, "the two active carriers");
            Check.True(found[0] == first && found[1] == second, "in activation order");
            Check.Equal(0, Entity.FindAllWithTag(untaggedName).Length, "tag 0 finds none");
            Check.Equal(0, Entity.FindAllWithTag(null).Length, "a null name finds none");
        }

        // A matrix four bytes into its record: the managed matrix is aligned only as its floats, so
        // the native 16-byte-aligned matrix must reach it byte-wise.
        public struct ShiftedMatrix
        {
            public float lead;
            public Matrix44 matrix;
        }

        [BindingTest]
        public static void MatricesReachRecordsAlignedOnlyAsTheirFloats(Entity entity)
        {
            var shifted = new ShiftedMatrix[2];
            Entity.GetIdentityMatrix(out shifted[1].matrix);
            Check.True(shifted[1].matrix.m0 == 1 && shifted[1].matrix.m15 == 1 && shifted[1].matrix.m1 == 0, "the identity");
            entity.GetTransform().GetLocalToWorldMatrix(out shifted[0].matrix);
            Check.True(shifted[0].matrix.m5 == 1 && shifted[0].matrix.m12 == 0, "an unmoved transform's matrix");
            Check.True(shifted[0].lead == 0 && shifted[1].lead == 0, "the floats before the matrices are untouched");
        }

        [BindingTest]
        public static void TheFixedResultHelpers(Entity entity)
        {
            Matrix44 identity;
            Entity.GetIdentityMatrix(out identity);
            Check.True(identity.m0 == 1 && identity.m5 == 1 && identity.m10 == 1 && identity.m15 == 1, "the diagonal");
            Check.True(identity.m1 == 0 && identity.m4 == 0 && identity.m12 == 0 && identity.m3 == 0, "off the diagonal");
            IntPtr values = Marshal.AllocHGlobal(4 * sizeof(float));
            try
            {
                Check.True(Entity.GetOneVector(values) == values, "the address comes back");
                float[] read = new float[4];
                Marshal.Copy(values, read, 0, 4);
                Check.True(read[0] == 1 && read[1] == 1 && read[2] == 1 && read[3] == 1, "four ones");
            }
            finally { Marshal.FreeHGlobal(values); }
            Check.True(Entity.GetOneVector(IntPtr.Zero) == IntPtr.Zero, "nothing written at null");
            Entity.IgnoreString(entity, "anything");
            SceneHandle handle = new SceneHandle { handle = -1 };
            entity.GetSceneHandle(out handle);
            Check.Equal(0, handle.handle, "no scene holds the entity");
        }
    }

    public static class HookTests
    {
        // doomed is destroyed through the hook while its wrapper stays; kept takes an invalid layer.
        [BindingTest]
        public static void DestroyedEntityRaisesAndLayerReportsCount(Entity doomed, Entity kept)
        {
            Check.True(BindingTestSupport.TestHooks.DestroyObject(doomed), "destroyed");
            Check.True(!BindingTestSupport.TestHooks.DestroyObject(doomed), "gone already");
            Check.Throws<NullReferenceException>(() => doomed.GetLayer(), "the kept wrapper of a gone entity");
            BindingTestSupport.TestHooks.StartReportCount();
            kept.SetLayer(32);
            kept.SetLayer(-1);
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(1), "one error each");
            Check.Equal(0, kept.GetLayer(), "the layer kept");
        }

        // The engine-call count of a row grows by one for each call that passes its checks and by
        // none for a refused one.
        [BindingTest]
        public static void EngineCallsAreCountedPerRow(Entity live, Entity gone)
        {
            const string getLayer = "GameEngine.Entity::GetLayer";
            Check.True(BindingTestSupport.TestHooks.DestroyObject(gone), "destroyed");
            int before = BindingTestSupport.TestHooks.CountEngineCalls(getLayer);
            if (before == -2) return;  // a build without the counters (a benchmark build)
            Check.True(before >= 0, "the row is counted");
            live.GetLayer();
            live.GetLayer();
            Check.Throws<NullReferenceException>(() => gone.GetLayer(), "a gone entity");
            Check.Equal(before + 2, BindingTestSupport.TestHooks.CountEngineCalls(getLayer), "two live calls");
            Check.Equal(-1, BindingTestSupport.TestHooks.CountEngineCalls("GameEngine.Entity::NoSuchRow"), "an unknown name");
        }

        [BindingTest]
        public static void TimedCallsRunWhenTheClockReachesThem(LaterCaller caller)
        {
            LaterCaller.Reset();
            Check.Equal(1, BindingTestSupport.TestHooks.StepFrame(0), "the clock's first frame");
            caller.Later("M", 0.5f, 0.0f);
            Check.Equal(2, BindingTestSupport.TestHooks.StepFrame(0.25), "the next frame");
            Check.Equal(0, LaterCaller.Calls(), "not due yet");
            BindingTestSupport.TestHooks.StepFrame(0.25);
            Check.Equal(1, LaterCaller.Calls(), "due at 0.5");
            Check.True(!caller.Pending("M"), "a one-shot call is done");
            BindingTestSupport.TestHooks.StepFrame(1.0);
            Check.Equal(1, LaterCaller.Calls(), "once only");
        }
    }

    public static class TransformTests
    {
        static Float3 V(float x, float y, float z) { return new Float3 { x = x, y = y, z = z }; }

        static Float3 Forward(TransformComponent transform)
        {
            Float3 forward = V(0, 0, 1), result;
            transform.RotateDirectionToWorld(ref forward, out result);
            return result;
        }

        static void Near(Float3 expected, Float3 actual, string what)
        {
            Check.Near(expected.x, actual.x, 1e-5f, what + " x");
            Check.Near(expected.y, actual.y, 1e-5f, what + " y");
            Check.Near(expected.z, actual.z, 1e-5f, what + " z");
        }

        [BindingTest]
        public static void EulerAnglesRoundTripInTheTransformsUnit(TransformComponent transform)
        {
            float half = (float)(Math.PI / 2);
            Float3 angles = V(0, half, 0);
            transform.SetLocalEulerAngles(ref angles, 4);
            Quat rotation;
            transform.GetLocalRotation(out rotation);
            Check.Near((float)Math.Sqrt(0.5), rotation.y, 1e-5f, "a quarter turn about y");
            Check.Near((float)Math.Sqrt(0.5), rotation.w, 1e-5f, "a quarter turn about y, w");
            Near(V(1, 0, 0), Forward(transform), "forward after the turn");
            // Column-major: the first column is where x goes, (0, 0, -1).
            Matrix44 matrix;
            transform.GetLocalToWorldMatrix(out matrix);
            Check.Near(0, matrix.m0, 1e-5f, "m0");
            Check.Near(-1, matrix.m2, 1e-5f, "m2");
            Check.Near(1, matrix.m15, 1e-5f, "m15");
            Float3 read;
            transform.GetLocalEulerAngles(4, out read);
            Near(angles, read, "the angles read back");
        }

        // child sits under parent, which is turned a quarter about y; both start unturned otherwise.
        [BindingTest]
        public static void RotateAroundAWorldOrALocalAxis(TransformComponent parent, TransformComponent child)
        {
            float half = (float)(Math.PI / 2);
            Float3 x = V(1, 0, 0), zero = V(0, 0, 0);
            Near(V(1, 0, 0), Forward(child), "the parent's quarter turn");
            Check.True(child.RotateAroundLocalAxis(ref x, half), "a local turn");
            // About the child's own x axis, which the parent turned onto world -z.
            Near(V(0, -1, 0), Forward(child), "forward after the local turn");
            Check.True(child.RotateAroundLocalAxis(ref x, -half), "turned back");
            Check.True(child.RotateAroundWorldAxis(ref x, half), "a world turn");
            Near(V(1, 0, 0), Forward(child), "forward along the world axis stays");
            Quat before, after;
            child.GetWorldRotation(out before);
            Check.True(!child.RotateAroundWorldAxis(ref zero, half), "a zero axis is refused");
            child.GetWorldRotation(out after);
            Check.True(before.x == after.x && before.y == after.y && before.z == after.z && before.w == after.w, "unturned");
            child.SetHasChanged(false);
            Check.True(!child.GetHasChanged(), "the changed bit cleared");
            child.RotateAroundWorldAxis(ref x, half);
            Check.True(child.GetHasChanged(), "a turn sets it");
        }
    }
}
