// Scripts of the coroutine tests: coroutines that log each step, wait for seconds, for a nested
// enumerator, for another coroutine or for an engine operation, stop themselves, or take an argument.
using System.Collections;
using GameEngine;

namespace ManagerScripts
{
    public class Coroutining : ScriptBehaviour
    {
        public static string log = "";
        public static Coroutine held;

        IEnumerator Seconds() { log += "start "; yield return new PauseForSeconds(0.5f); log += "resumed "; }
        IEnumerator Outer() { log += "outer "; yield return Inner(); log += "outer-done "; }
        IEnumerator Inner() { log += "inner "; yield return null; log += "inner-done "; }
        IEnumerator Looping() { while (true) { log += "tick "; yield return new PauseForSeconds(1f); } }
        IEnumerator Empty() { yield break; }
        IEnumerator SelfStop() { log += "self "; yield return null; HaltAllCoroutines(); log += "stopped "; yield return null; log += "never "; }
        IEnumerator Scaled(float value) { log += "value " + (int)(value * 2) + " "; yield break; }
        IEnumerator WaitFor(Coroutine other) { yield return other; log += "waited "; }
        IEnumerator WaitOperation(AsyncOperation operation) { yield return operation; log += "operation "; }

        public void HoldSeconds() { held = StartCoroutine(Seconds()); }
        // Two coroutines of one method: stopping the first by its handle leaves the second running.
        public bool StopFirstOfTwoLoops()
        {
            Coroutine first = StartCoroutine("Looping");
            Coroutine second = StartCoroutine("Looping");
            StopCoroutine(first);
            return first != null && second != null;
        }
        public object StartFromEnumerator() { return StartCoroutine(Looping()); }
        public bool NullEnumeratorRaises()
        {
            try { StartCoroutine((IEnumerator)null); }
            catch (System.ArgumentException) { return true; }
            return false;
        }
        public static object Held() { return held; }
        public static string Log() { return log; }
        public static void Collect() { System.GC.Collect(); System.GC.WaitForPendingFinalizers(); System.GC.Collect(); }
        public static void Reset() { log = ""; held = null; }
    }
}
