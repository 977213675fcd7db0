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

        public static string Log() { return log; }
        public static void Reset() { log = ""; }
        public static object MakeUnrelated() { return new Unrelated(); }
    }

    public class Unrelated
    {
    }
}
