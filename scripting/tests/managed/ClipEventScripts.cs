// Scripts of the clip-event dispatch tests: listeners that log each event method they receive with
// its argument, and the destroy restriction seen inside the call.
using System;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public class ClipEventListener : ScriptBehaviour
    {
        public static string log = "";

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern int DestroyRestriction();

        void OnStep(float value) { log += "first " + value.ToString(System.Globalization.CultureInfo.InvariantCulture) + " "; }
        void OnCount(int value) { log += "count " + value + " "; }
        void OnText(string value) { log += "text " + value + " "; }
        void OnNothing() { log += "nothing "; }
        void OnTwo(int a, int b) { log += "two "; }
        void OnListener(ClipEventListener other) { log += "listener " + (other == null ? "null" : "given") + " "; }
        void OnWhole(ClipEventRecord e) { log += "event " + e.functionName + " " + e.stringParameter + " " + e.intParameter + " "; }
        void OnGuarded() { log += "restriction " + DestroyRestriction() + " "; }

        public static string Log() { return log; }
        public static void Reset() { log = ""; }
    }

    public class SecondClipEventListener : ScriptBehaviour
    {
        void OnStep(float value) { ClipEventListener.log += "second "; }
    }
}
