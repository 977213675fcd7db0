// Scripts of the state-callback dispatch tests: listeners whose state methods take the optional
// node handle or not, one whose method takes a parameter too many, and one that ends the controller
// inside its call. Each logs what it received.
using System;
using System.Runtime.CompilerServices;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public class HandleStateListener : ScriptBehaviour
    {
        public static string log = "";

        void OnStateEntered(EngineObject owner, StateInfo info, int layer, GraphNodeHandle handle)
        {
            log += "four " + info.matchIdA + " " + layer + " " + handle.version + " " + (owner == null ? "none" : "owner") + " ";
        }
        void OnStateMachineEntered(EngineObject owner, int selector) { log += "machine " + selector + " "; }

        public static string Log() { return log; }
        public static void Reset() { log = ""; }
    }

    public class PlainStateListener : ScriptBehaviour
    {
        void OnStateEntered(EngineObject owner, StateInfo info, int layer)
        {
            HandleStateListener.log += "three " + info.matchIdA + " " + layer + " " + info.nodeTag + " ";
        }
    }

    public class WideStateListener : ScriptBehaviour
    {
        void OnStateEntered(EngineObject owner, StateInfo info, int layer, GraphNodeHandle handle, int extra)
        {
            HandleStateListener.log += "five ";
        }
    }

    public class EndingStateListener : ScriptBehaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void EndController();

        void OnStateEntered(EngineObject owner, StateInfo info, int layer)
        {
            HandleStateListener.log += "ending ";
            EndController();
        }
    }
}

namespace ManagerScripts
{
    // A listener that is no component: each controller instance gets a clone of its own.
    public class StandaloneStateListener : ScriptObject
    {
        void OnStateEntered(EngineObject owner, StateInfo info, int layer) { HandleStateListener.log += "standalone "; }
    }
}

namespace ManagerScripts
{
    // Logs every state callback a controller component raises, with the state's first id and layer.
    public class RecordingStateListener : ScriptBehaviour
    {
        public static string log = "";

        void OnStateEntered(EngineObject owner, StateInfo info, int layer) { log += "enter " + info.matchIdA + " "; }
        void OnStateLeft(EngineObject owner, StateInfo info, int layer) { log += "leave " + info.matchIdA + " "; }
        void OnStateUpdated(EngineObject owner, StateInfo info, int layer) { log += "stay " + info.matchIdA + " "; }
        void OnStateRootMotion(EngineObject owner, StateInfo info, int layer) { log += "move " + info.matchIdA + " "; }

        public static string Log() { string text = log; log = ""; return text; }
    }
}

namespace ManagerScripts
{
    // Listener methods whose parameters the engine cannot pass: too few, or of the wrong types in
    // each position. None may ever be called.
    public class NarrowStateListener : ScriptBehaviour
    {
        void OnStateEntered(EngineObject owner, StateInfo info) { HandleStateListener.log += "narrow "; }
    }
    public class SwappedStateListener : ScriptBehaviour
    {
        void OnStateEntered(EngineObject owner, int layer, StateInfo info) { HandleStateListener.log += "swapped "; }
    }
    public class WrongOwnerStateListener : ScriptBehaviour
    {
        void OnStateEntered(Light owner, StateInfo info, int layer) { HandleStateListener.log += "light "; }
    }
    public class WrongHandleStateListener : ScriptBehaviour
    {
        void OnStateEntered(EngineObject owner, StateInfo info, int layer, int handle) { HandleStateListener.log += "int handle "; }
        void OnStateMachineEntered(EngineObject owner, float selector) { HandleStateListener.log += "float selector "; }
    }
    public class ExactStateListener : ScriptBehaviour
    {
        void OnStateEntered(Component owner, StateInfo info, int layer) { HandleStateListener.log += "exact "; }
        void OnStateMachineEntered(object owner, int selector, GraphNodeHandle handle) { HandleStateListener.log += "machine handle "; }
    }
}
