// Scripts of the controller switch binding tests: the component's own update mode beside the graph
// update mode, its visibility mode, stored and run-time switches, the bound rig's motion settings,
// what the last evaluation left, the hierarchy flattened and restored, a list node, a clip's
// looping and its events set by scripts.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ControllerSwitchScripts
    {
        static string F(float v) { return v.ToString("0.###", CultureInfo.InvariantCulture); }

        // The controller's own mode set to 2 (unscaled time) reads back 2, and the graph mode it
        // implies is the graph's unscaled mode; then per fixed step.
        public static string Modes(ControllerAnimationComponent c)
        {
            string seen = c.GetControllerUpdateMode() + " " + c.GetUpdateMode();
            c.SetControllerUpdateMode(2);
            seen += " " + c.GetControllerUpdateMode() + " " + c.GetUpdateMode();
            c.SetControllerUpdateMode(1);
            c.SetVisibilityMode(1);
            return seen + " " + c.GetControllerUpdateMode();
        }

        // Every switch read, flipped and read again.
        public static string Switches(ControllerAnimationComponent c)
        {
            string before = c.GetApplyRootMotion() + " " + c.GetKeepMotionVelocities() + " " + c.GetTrimConstantValues() + " " +
                            c.GetRuntimeSwitch() + " " + c.GetFireEvents() + " " + c.HasTransformHierarchy();
            c.SetApplyRootMotion(!c.GetApplyRootMotion());
            c.SetKeepMotionVelocities(!c.GetKeepMotionVelocities());
            c.SetTrimConstantValues(!c.GetTrimConstantValues());
            c.SetRuntimeSwitch(!c.GetRuntimeSwitch());
            c.SetFireEvents(!c.GetFireEvents());
            string after = c.GetApplyRootMotion() + " " + c.GetKeepMotionVelocities() + " " + c.GetTrimConstantValues() + " " +
                           c.GetRuntimeSwitch() + " " + c.GetFireEvents();
            return before + " | " + after;
        }

        // The bound rig's motion settings: their defaults, then changed.
        public static string Memory(ControllerAnimationComponent c)
        {
            string seen = c.GetGoalSpeedLimiting() + " " + c.GetNoSecondPose() + " " + F(c.GetPivotCorrection());
            c.SetGoalSpeedLimiting(true);
            c.SetNoSecondPose(true);
            c.SetPivotCorrection(0.25f);
            return seen + " | " + c.GetGoalSpeedLimiting() + " " + c.GetNoSecondPose() + " " + F(c.GetPivotCorrection());
        }

        // After an update and a root-motion application nobody handled itself.
        public static string Outputs(ControllerAnimationComponent c)
        {
            c.Update(0.1f);
            c.ApplyRootMotion();
            Float3 pivot;
            c.GetFeetPivotPosition(out pivot);
            TransformComponent root = c.GetSkeletonRootTransform();
            return c.HasSentEvaluationMessage() + " " + F(c.GetPivotBlend()) + " " + F(c.GetVerticalMotionWeight()) + " " +
                   (root != null ? root.GetEntity().GetName() : "none");
        }

        // Flattened keeping "Upper/Lower" (by its last name), flattened again (nothing), restored.
        public static string Hierarchy(ControllerAnimationComponent c)
        {
            Entity entity = c.GetEntity();
            string seen = c.HasTransformHierarchy().ToString();
            AnimationRuntime.FlattenTransformHierarchy(entity, new string[] { "Upper/Lower", null, "Nobody" });
            seen += " " + c.HasTransformHierarchy();
            AnimationRuntime.FlattenTransformHierarchy(entity, null);
            seen += " " + c.HasTransformHierarchy();
            AnimationRuntime.RestoreTransformHierarchy(entity);
            seen += " " + c.HasTransformHierarchy();
            AnimationRuntime.RestoreTransformHierarchy(entity);
            AnimationRuntime.FlattenTransformHierarchy(null, null);
            AnimationRuntime.RestoreTransformHierarchy(null);
            return seen + " " + c.HasTransformHierarchy();
        }

        public static string List()
        {
            GraphNodeHandle handle;
            ListNode.Create(out handle);
            GraphNodeHandle basic;
            GraphNodeHandle.CreateBasicNode(out basic);
            return (handle.version != 0) + " " + (basic.version != 0) + " " + basic.IsValid();
        }

        // A plain node that scripts may destroy is made to own its inputs and given a speed; a default
        // handle is refused by the checked row and ignored by the other. The node's record address
        // comes last.
        public static string Controls()
        {
            GraphNodeHandle node = GraphNodeHandle.Create();
            string seen = node.CanDestroy() + " " + node.GetSpeed().ToString(CultureInfo.InvariantCulture);
            node.SetOwnsInputs(true);
            node.SetSpeed(2.0);
            seen += " " + node.GetSpeed().ToString(CultureInfo.InvariantCulture);
            node.SetTime(1.5);
            seen += " " + node.GetTime().ToString(CultureInfo.InvariantCulture);
            GraphNodeHandle clipNode;
            ClipNode.Create(null, out clipNode);
            clipNode.SetTime(0.25);
            seen += " " + clipNode.GetTime().ToString(CultureInfo.InvariantCulture);
            GraphNodeHandle none = default(GraphNodeHandle);
            try { none.SetSpeed(1.0); seen += " no raise"; }
            catch (InvalidOperationException) { seen += " refused"; }
            none.SetOwnsInputs(true);
            return seen + " " + node.record.ToInt64().ToString(CultureInfo.InvariantCulture);
        }

        // A node made for a new script object (its handle given before the constructor ran), the
        // object found through the handle (not through a stale version), a plain node refusing the
        // class, a second object bound to the made node, a null record, and addresses that are no records.
        public static string ScriptObjects()
        {
            object made = GraphNodeHandle.CreateNodeForScriptObject(typeof(ScriptMadeNode));
            ScriptMadeNode node = (ScriptMadeNode)made;
            string seen = node.hadHandle + " " + (GraphNodeHandle.ScriptObjectOfNode(node.record, node.version) == made) + " " +
                          (GraphNodeHandle.ScriptObjectOfNode(node.record, node.version + 1) == null);
            GraphNodeHandle plain = GraphNodeHandle.Create();
            try { GraphNodeHandle.BindScriptObjectToNode(typeof(ScriptMadeNode), plain.record, plain.version); seen += " no raise"; }
            catch (InvalidOperationException) { seen += " refused"; }
            object second = GraphNodeHandle.BindScriptObjectToNode(typeof(ScriptMadeNode), node.record, node.version);
            seen += " " + (second is ScriptMadeNode && second != made && ((ScriptMadeNode)second).hadHandle);
            try { GraphNodeHandle.ScriptObjectOfNode(IntPtr.Zero, 1); seen += " no raise"; }
            catch (NullReferenceException) { seen += " null record"; }
            return seen + " |" + NoRecords(node.record);
        }

        // Addresses that are no handle records, the version they seem to hold passed along: memory
        // laid out as a record whose node address is bogus, and the inside of a real record. Both
        // bindings refuse each with NullReferenceException without reading it.
        static string NoRecords(IntPtr realRecord)
        {
            IntPtr fake = System.Runtime.InteropServices.Marshal.AllocHGlobal(64);
            System.Runtime.InteropServices.Marshal.WriteInt64(fake, 0, 0);
            System.Runtime.InteropServices.Marshal.WriteInt32(fake, 8, 7);
            System.Runtime.InteropServices.Marshal.WriteInt32(fake, 12, 0);
            System.Runtime.InteropServices.Marshal.WriteInt64(fake, 16, 0x10);
            string seen = "";
            foreach (IntPtr address in new[] { fake, realRecord + 16 })
            {
                try { GraphNodeHandle.ScriptObjectOfNode(address, 7); seen += " read"; }
                catch (NullReferenceException e) { seen += " " + e.Message; }
                try { GraphNodeHandle.BindScriptObjectToNode(typeof(ScriptMadeNode), address, 7); seen += " read"; }
                catch (NullReferenceException) { seen += " refused"; }
            }
            System.Runtime.InteropServices.Marshal.FreeHGlobal(fake);
            return seen;
        }

        // The object ids of the clips the component's controller plays.
        public static string ControllerClips(ControllerAnimationComponent c)
        {
            string seen = "";
            foreach (ClipAsset clip in c.GetController().GetClips()) seen += clip.GetObjectId() + " ";
            return seen.Trim();
        }

        // The default clip's object id (none: -1), and layers 2, 2 and 1 kept in step.
        public static string Player(ClipPlayerComponent p)
        {
            ClipAsset clip = p.GetClip();
            p.AddSyncedLayer(2);
            p.AddSyncedLayer(2);
            p.AddSyncedLayer(1);
            return clip == null ? "-1" : clip.GetObjectId().ToString();
        }

        public static string Looping(ClipAsset clip) { return clip.IsLooping().ToString(); }

        static ClipEventRecord E(string name, float time) { return new ClipEventRecord { functionName = name, time = time }; }

        static string List(ClipAsset clip)
        {
            string seen = "";
            foreach (ClipEventRecord e in clip.GetEvents()) seen += e.functionName + "@" + F(e.time) + " ";
            return seen.Trim();
        }

        // Two events of equal time added one after the other (the later comes first), a list set
        // (sorted, equal times in its order), a null element refused, a null array.
        public static string Events(ClipAsset clip)
        {
            clip.AddEvent(E("first", 0.5f));
            clip.AddEvent(E("second", 0.5f));
            clip.AddEvent(E("early", 0.25f));
            string seen = List(clip);
            clip.SetEvents(new ClipEventRecord[] { E("c", 0.75f), E("a", 0.25f), E("b", 0.25f) });
            seen += " | " + List(clip);
            try { clip.SetEvents(new ClipEventRecord[] { E("x", 0.1f), null }); seen += " | no raise"; }
            catch (NullReferenceException e) { seen += " | " + e.Message; }
            seen += " | " + List(clip);
            try { clip.AddEvent(null); seen += " | no raise"; }
            catch (NullReferenceException) { seen += " | null refused"; }
            clip.SetEvents(null);
            return seen + " | " + clip.GetEvents().Length;
        }
    }

    // A script class whose objects belong to graph nodes: the node's handle arrives before the
    // constructor runs.
    public class ScriptMadeNode
    {
        public IntPtr record;
        public int version;
        public bool hadHandle;

        public ScriptMadeNode() { hadHandle = record != IntPtr.Zero; }
        void SetNodeHandle(int version, IntPtr record) { this.version = version; this.record = record; }
    }
}
