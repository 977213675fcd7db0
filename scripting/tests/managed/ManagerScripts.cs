// Scripts of the script manager's tests: callback tables over a small class hierarchy, coroutine
// callbacks, and probes that call the engine object bindings.
using System;
using System.Collections;
using GameEngine;

namespace ManagerScripts
{
    public class Base : ScriptBehaviour
    {
        public static int baseUpdates;
        public void OnFrameStep() { ++baseUpdates; }
        // Two overloads: the first declared one counts.
        public void OnLateFrameStep() {}
        public void OnLateFrameStep(int frame) {}
        // Static methods are never callbacks.
        public static void OnPhysicsStep() {}
    }

    public class Derived : Base
    {
        public static int derivedUpdates;
        public new void OnFrameStep() { ++derivedUpdates; }
    }

    public class Routines : ScriptBehaviour
    {
        public IEnumerator OnFrameStep() { yield break; }
        public IEnumerator OnFirstFrame() { yield break; }
        public IEnumerator OnDefaultsRestored() { yield break; }
    }

    public class WrongArguments : ScriptBehaviour
    {
        public void OnCreated(int wrong) {}
    }

    [ExecutionOrder(-40)]
    public class Ordered : ScriptBehaviour {}

    public abstract class Unfinished : ScriptBehaviour {}

    public class Lonely : ScriptObject {}
    public class Plain {}
    public class Holder { public Plain inner; }

    // Handlers of the engine message LevelLoaded, which carries an integer.
    public class LevelListener : ScriptBehaviour { public void LevelLoaded(int level) {} }
    public class AnyListener : ScriptBehaviour { public void LevelLoaded(object level) {} }
    public class WrongListener : ScriptBehaviour { public void LevelLoaded(string level) {} }

    public static class Probe
    {
        public static int ReadId(EngineObject target) { return target.GetObjectId(); }
        public static EngineObject LoadBuiltin(Type type, string name) { return BuiltinAssets.Load(type, name); }
        public static int InitializationCount() { return EngineHooks.InitializationCount; }

        // A native plug-in of the data folder, reached only through the engine's library callbacks.
        [System.Runtime.InteropServices.DllImport("ManagerPlugin")]
        static extern int PluginAnswer(int question);
        public static int AskPlugin(int question) { return PluginAnswer(question); }

        public static EngineObject[] Find(Type type, int mode) { return mode == 1 ? EngineObject.FindAllOfTypeInScene(type) : EngineObject.FindAllOfType(type); }
    }
}
