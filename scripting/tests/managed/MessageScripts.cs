// Scripts of the message tests: a listener whose handlers log what they receive, and a class no
// handler accepts.
using System;
using GameEngine;

namespace ManagerScripts
{
    public class Listener : ScriptBehaviour
    {
        public static string log = "";

        void TestPing() { log += "ping "; }
        void TestQuiet() { log += "quiet "; }
        void TestLoud() { log += "loud "; }
        void TestValue(int value) { log += "value " + value + " "; }
        void TestObject(Listener other) { log += "object " + (other == null ? "null" : "listener") + " "; }
        System.Collections.IEnumerator TestRoutine() { log += "routine "; yield return null; log += "routine-again "; }
        object TestOther() { log += "other "; return new Unrelated(); }

        public static string Log() { return log; }
        public static void Reset() { log = ""; }
        public static object MakeUnrelated() { return new Unrelated(); }
    }

    public class Unrelated
    {
    }
}

namespace ManagerScripts
{
    // Named-message receivers: each logs its component's id; Spawn adds a child entity with one of
    // its own, Vanish destroys its entity at once.
    public class Named : ScriptBehaviour
    {
        public static string log = "";

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void SpawnChild(EngineObject parent);
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void DestroyOwner(EngineObject component);

        void Hello() { log += GetObjectId() + " "; }
        void Spawn() { log += GetObjectId() + " "; SpawnChild(this); }
        void Vanish() { log += GetObjectId() + " "; DestroyOwner(this); }
        void Echo(string text) { log += text + " "; }

        public static string Log() { return log; }
        public static void Reset() { log = ""; }
    }
}
