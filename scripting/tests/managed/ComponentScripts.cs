// Scripts of the script component's tests: a recorder of the callbacks it receives, which can disable
// itself, throw or destroy its component inside one of them, and two update-order classes.
using System;
using System.Runtime.CompilerServices;
using GameEngine;

namespace ManagerScripts
{
    public class Recorder : ScriptBehaviour
    {
        public static string log = "";
        // 0 records only; 1 disables itself in OnInitialize; 2 throws there; 3 destroys itself in OnCreated.
        public static int mode;
        public int updates;

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void DisableComponent(EngineObject target);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void DestroyComponent(EngineObject target);

        void OnCreated() { log += "4 "; if (mode == 3) DestroyComponent(this); }
        void OnInitialize()
        {
            log += "3 ";
            if (mode == 1) DisableComponent(this);
            if (mode == 2) throw new InvalidOperationException("initialise failed");
        }
        void OnActivated() { log += "8 "; }
        void OnDeactivated() { log += "9 "; }
        void OnFirstUpdate() { log += "12 "; }
        void OnFirstFrame() { log += "11 "; }
        void OnFrameStep() { ++updates; log += "0 "; }
        void OnDestroyed() { log += "19 "; }

        public static string Log() { return log; }
        public static void Reset(int newMode) { log = ""; mode = newMode; }
    }

    [ExecutionOrder(-100)]
    public class EarlyUpdater : ScriptBehaviour
    {
        void OnFrameStep() { Recorder.log += "early "; }
    }

    public class PlainUpdater : ScriptBehaviour
    {
        void OnFrameStep() { Recorder.log += "plain "; }
    }

    // Holds an engine object in a field only: what keeps it is the managed walk of the sweep.
    public class TextureHolder : ScriptBehaviour
    {
        public Texture2D held;
        public void Hold(Texture2D texture) { held = texture; }
        public void Drop() { held = null; }
    }

    // A standalone script object: the sweep tears it down when nothing references it.
    public class StandaloneRecorder : ScriptObject
    {
        void OnActivated() { Recorder.log += "8 "; }
        void OnDeactivated() { Recorder.log += "9 "; }
        void OnDestroyed() { Recorder.log += "19 "; }
    }
    // Methods called later by name: M counts its calls, Takes must never be called (it has a parameter).
    public class LaterCaller : ScriptBehaviour
    {
        public static int calls;
        public static int parameterCalls;

        void M() { ++calls; }
        void Takes(int value) { ++parameterCalls; }

        // An interval below the minimum raises and schedules nothing.
        public bool BadIntervalRaises()
        {
            try { CallRepeating("M", 0.5f, 0.000001f); }
            catch (ArgumentException) { return !HasAnyTimedCall(); }
            return false;
        }
        // Interval 0 repeats never and is accepted; 1e-7 lies below the minimum and raises.
        public bool ZeroIntervalAcceptedTinyOneRaises()
        {
            CallRepeating("M", 1f, 0f);
            if (!IsTimedCallPending("M")) return false;
            try { CallRepeating("M", 1f, 1e-7f); }
            catch (ArgumentException) { return true; }
            return false;
        }
        public void Later(string name, float delay, float interval) { CallRepeating(name, delay, interval); }
        public bool Pending(string name) { return IsTimedCallPending(name); }
        // "before after": the switch of whether the GUI method also runs its layout pass.
        public string SwitchGuiLayout() { bool before = guiRunsLayout; guiRunsLayout = false; return before + " " + guiRunsLayout; }
        public void Cancel(string name) { CancelTimedCall(name); }
        public static int Calls() { return calls; }
        public static int ParameterCalls() { return parameterCalls; }
        public static void Reset() { calls = 0; parameterCalls = 0; }
    }
}
