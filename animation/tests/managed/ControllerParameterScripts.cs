// Scripts of the controller parameter binding tests: a component the test made, its parameters
// written and read by name and by id, its layers and states read, and the exception of a null one.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ControllerParameterScripts
    {
        static string F(float v) { return v.ToString("0.###", CultureInfo.InvariantCulture); }

        public static string Hashes()
        {
            return ControllerAnimationComponent.HashName("Speed") + " " + ControllerAnimationComponent.HashName("") + " " +
                   ControllerAnimationComponent.HashName(null);
        }

        // Each step's reading, in order: the name and its id address one parameter; the float setter
        // leaves an integer alone; a curve-driven parameter keeps its value and says so.
        public static string Parameters(ControllerAnimationComponent c)
        {
            int speed = ControllerAnimationComponent.HashName("Speed");
            c.SetFloatByName("Speed", 1.5f);
            string seen = F(c.GetFloatById(speed));
            c.SetFloatById(speed, 2.5f);
            seen += " " + F(c.GetFloatByName("Speed"));
            c.SetIntegerByName("Count", -3);
            c.SetFloatByName("Count", 9.0f);
            seen += " " + c.GetIntegerById(ControllerAnimationComponent.HashName("Count")) + " " + F(c.GetFloatByName("Count"));
            c.SetFloatByName("Driven", 7.0f);
            seen += " " + F(c.GetFloatByName("Driven")) + " " + c.IsParameterCurveDrivenByName("Driven") + " " +
                    c.IsParameterCurveDrivenById(speed);
            c.SetTriggerByName("Jump");
            seen += " " + c.GetBoolByName("Jump");
            c.ResetTriggerById(ControllerAnimationComponent.HashName("Jump"));
            seen += " " + c.GetBoolByName("Jump");
            c.SetFloatDampedByName("Speed", 4.5f, 1.0f, 1.0f);
            seen += " " + F(c.GetFloatByName("Speed")) + " " + F(c.GetFloatByName("Missing")) + " " + c.GetParameterCount();
            foreach (ControllerParameter p in c.GetParameters())
                seen += " " + (p.name == "" ? "?" : p.name) + ":" + p.kind;
            return seen;
        }

        public static string Layers(ControllerAnimationComponent c)
        {
            c.SetLayerWeight(1, 0.25f);
            c.SetLayerWeight(9, 0.5f);
            StateInfo next;
            c.GetNextStateInfo(0, out next);
            StateInfo current;
            c.GetCurrentStateInfo(0, out current);
            TransitionInfo transition;
            c.GetTransitionInfo(0, out transition);
            bool nextZero = next.matchIdA == 0 && next.matchIdB == 0 && next.matchIdC == 0 && next.normalizedTime == 0 &&
                            next.duration == 0 && next.speed == 0 && next.speedMultiplier == 0 && next.nodeTag == 0 &&
                            next.nodeFlag == 0;
            return c.GetLayerCount() + " " + F(c.GetLayerWeight(1)) + " " + F(c.GetLayerWeight(5)) + " " +
                   F(c.GetLayerWeight(-1)) + " " + c.IsInTransition(0) + " next zero " + nextZero + " current " +
                   current.matchIdA + " transition " + transition.matchIdA + " " + F(transition.progress) + " " +
                   c.GetNextClipCount(0);
        }

        public static string WithoutGraph(ControllerAnimationComponent c)
        {
            c.SetFloatByName("Speed", 1.0f);
            return F(c.GetFloatByName("Speed")) + " " + c.GetLayerCount() + " " + F(c.GetLayerWeight(0)) + " " +
                   c.GetLayerIndex("Base") + " '" + c.GetLayerName(0) + "' " + c.HasState(0, 1);
        }

        // A list of room for eight: the same array afterwards, the count and a new version.
        public static string FillClips(ControllerAnimationComponent c)
        {
            var list = new System.Collections.Generic.List<ClipInfo>(8);
            list.Add(new ClipInfo { clipId = 5, weight = 9 });
            const System.Reflection.BindingFlags hidden = System.Reflection.BindingFlags.NonPublic |
                System.Reflection.BindingFlags.Instance;
            var items = typeof(System.Collections.Generic.List<ClipInfo>).GetField("_items", hidden);
            var version = typeof(System.Collections.Generic.List<ClipInfo>).GetField("_version", hidden);
            object before = items.GetValue(list);
            int versionBefore = (int)version.GetValue(list);
            c.FillClipInfo(0, false, list);
            string seen = Object.ReferenceEquals(before, items.GetValue(list)) + " " + list.Count + " " +
                          ((int)version.GetValue(list) != versionBefore) + " " + list.Capacity;
            foreach (ClipInfo info in list) seen += " " + info.clipId + ":" + F(info.weight);
            ClipInfo[] current = c.GetCurrentClipInfo(0);
            ClipInfo[] next = c.GetNextClipInfo(0);
            return seen + " | " + current.Length + " " + current[0].clipId + ":" + F(current[0].weight) + " next " +
                   next.Length + " counts " + c.GetCurrentClipCount(0) + " " + c.GetNextClipCount(0);
        }

        public static string NullComponent()
        {
            ControllerAnimationComponent c = null;
            try { c.SetFloatById(1, 1.0f); return "no raise"; }
            catch (Exception e) { return e.GetType().Name; }
        }
    }
}

namespace ManagerScripts
{
    public static class ControllerRecordingScripts
    {
        public static string Record(ControllerAnimationComponent c, int frames)
        {
            c.StartRecording(frames);
            string seen = c.GetRecorderMode() + " " + c.GetRecordingStartTime() + " " + c.GetRecordingStopTime();
            c.StartPlayback();
            seen += " " + c.GetRecorderMode();
            c.StopRecording();
            return seen + " " + c.GetRecorderMode() + " " + c.GetPlaybackTime();
        }
    }
}

namespace ManagerScripts
{
    public static class ControllerRigScripts
    {
        // A component whose skeleton is not humanoid: the goals read their defaults whatever is set.
        public static string Goals(ControllerAnimationComponent c)
        {
            Float3 target = new Float3 { x = 1, y = 2, z = 3 };
            c.SetGoalPosition(0, ref target);
            c.SetGoalPosition(7, ref target);
            c.SetGoalPositionWeight(0, 0.5f);
            Float3 read;
            c.GetGoalPosition(0, out read);
            Float3 outside;
            c.GetGoalPosition(7, out outside);
            return c.IsHumanoid() + " " + c.GetHumanoidScale() + " " + read.x + " " + read.y + " " + read.z + " " +
                   outside.x + " " + c.GetGoalPositionWeight(0) + " " + (c.GetBoneTransform(0) == null ? "no bone" : "bone");
        }
    }
}

namespace ManagerScripts
{
    public static class ControllerBehaviourScripts
    {
        // The listener by its class, all behaviours by their base class, none of an unrelated class,
        // an object id turned back into its object, and a null type.
        public static string Find(ControllerAnimationComponent c)
        {
            EngineObject one = c.GetBehaviourOfClass(typeof(RecordingStateListener));
            EngineObject[] all = c.GetBehavioursOfClass(typeof(ScriptBehaviour));
            EngineObject none = c.GetBehaviourOfClass(typeof(PlainStateListener));
            string seen = (one is RecordingStateListener) + " " + all.Length + " " + (all.Length > 0 && all[0] == one) + " " +
                          (none == null) + " " + (AnimationRuntime.GetObjectById(one.GetObjectId()) == one) + " " +
                          (AnimationRuntime.GetObjectById(0) == null);
            try { c.GetBehaviourOfClass(null); return seen + " no raise"; }
            catch (Exception e) { return seen + " " + e.GetType().Name; }
        }
    }
}

namespace ManagerScripts
{
    public static class ControllerNodeScripts
    {
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void TestHandle(out GraphNodeHandle handle);

        // The node's own parameters through its handle: a write by name read back by id, a float
        // written into an integer parameter (reported), and the layer count.
        public static string Parameters()
        {
            GraphNodeHandle h;
            TestHandle(out h);
            ControllerNode.SetFloatByName(ref h, "Speed", 3.0f);
            string seen = ControllerNode.GetFloatById(ref h, ControllerAnimationComponent.HashName("Speed")).ToString(
                System.Globalization.CultureInfo.InvariantCulture);
            ControllerNode.SetFloatByName(ref h, "Count", 1.0f);
            return seen + " " + ControllerNode.IsParameterCurveDrivenByName(ref h, "Driven") + " " +
                   ControllerNode.GetLayerCount(ref h);
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void KeepHandle(ref GraphNodeHandle handle);

        static string F(float value) { return value.ToString(System.Globalization.CultureInfo.InvariantCulture); }

        // The node's layers, states, clips and parameter descriptions through its handle: a layer
        // weight set and read with the bad-layer answers, the next state outside a transition all
        // zero, a known and an unknown state, the current clips filled into a list and counted, a
        // play request for another state, and the parameters described.
        public static string States()
        {
            GraphNodeHandle h;
            TestHandle(out h);
            ControllerNode.SetLayerWeight(ref h, 1, 0.25f);
            StateInfo next;
            ControllerNode.GetNextStateInfo(ref h, 0, out next);
            bool nextZero = next.matchIdA == 0 && next.matchIdB == 0 && next.matchIdC == 0 && next.normalizedTime == 0 &&
                            next.duration == 0 && next.speed == 0 && next.speedMultiplier == 0 && next.nodeTag == 0 &&
                            next.nodeFlag == 0;
            TransitionInfo transition;
            ControllerNode.GetTransitionInfo(ref h, 0, out transition);
            var list = new System.Collections.Generic.List<ClipInfo>(8);
            ControllerNode.FillClipInfo(ref h, 0, false, list);
            ClipInfo[] current = ControllerNode.GetCurrentClipInfo(ref h, 0);
            string seen = F(ControllerNode.GetLayerWeight(ref h, 1)) + " " + F(ControllerNode.GetLayerWeight(ref h, 7)) +
                          " " + F(ControllerNode.GetLayerWeight(ref h, -1)) + " " +
                          ControllerNode.IsInTransition(ref h, 0) + " " + nextZero + " " + transition.matchIdA + " " +
                          ControllerNode.GetNextClipInfo(ref h, 0).Length + " " +
                          ControllerNode.GetClipCount(ref h, 0, true) +
                          " " + ControllerNode.GetClipCount(ref h, 0, false) + " clips " + list.Count + " " +
                          list[0].clipId + ":" + F(list[0].weight) + " " + current.Length + " " + current[0].clipId;
            seen += " parameters " + ControllerNode.GetParameterCount(ref h);
            foreach (ControllerParameter p in ControllerNode.GetParameters(ref h)) seen += " " + p.kind;
            seen += " '" + ControllerNode.GetNameOfId(ref h, 12345) + "' " + ControllerNode.GetLayerIndex(ref h, "Missing");
            return seen;
        }

        // A node made by a script without a controller: no layers, parameters or controller; then the
        // default handle and a clip node's handle are refused.
        public static string Made()
        {
            GraphNodeHandle h;
            ControllerNode.Create(null, out h);
            KeepHandle(ref h);
            string seen = h.IsValid() + " " + ControllerNode.GetLayerCount(ref h) + " " +
                          ControllerNode.GetParameterCount(ref h) + " " + (ControllerNode.GetController(ref h) == null) +
                          " " + F(ControllerNode.GetLayerWeight(ref h, 0)) + " '" + ControllerNode.GetNameOfId(ref h, 1) + "'";
            GraphNodeHandle none = default(GraphNodeHandle);
            try { ControllerNode.GetLayerWeight(ref none, 0); seen += " no raise"; }
            catch (Exception e) { seen += " " + e.GetType().Name; }
            GraphNodeHandle clip;
            ClipNode.Create(null, out clip);
            try { ControllerNode.IsInTransition(ref clip, 0); seen += " no raise"; }
            catch (Exception e) { seen += " " + e.GetType().Name; }
            KeepHandle(ref clip);
            return seen;
        }
    }
}
