// The binding tests' own small test runtime: a marking attribute, checks of equality, of floats
// within a tolerance and of an expected exception class. A failed check throws CheckFailed, which
// the native runner turns into a failed test carrying its class, message and stack.
using System;
using GameEngine;

namespace ManagerScripts
{
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class BindingTestAttribute : Attribute {}

    public sealed class CheckFailed : Exception
    {
        public CheckFailed(string message) : base(message) {}
    }

    public static class Check
    {
        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!Equals(expected, actual)) throw new CheckFailed(what + ": expected " + expected + ", got " + actual);
        }

        public static void Near(float expected, float actual, float tolerance, string what)
        {
            if (!(Math.Abs(expected - actual) <= tolerance))
                throw new CheckFailed(what + ": expected " + expected + " within " + tolerance + ", got " + actual);
        }

        public static void True(bool condition, string what)
        {
            if (!condition) throw new CheckFailed(what);
        }

        // The action must throw exactly an exception of class T.
        public static void Throws<T>(Action action, string what) where T : Exception
        {
            try { action(); }
            catch (Exception e)
            {
                if (e.GetType() == typeof(T)) return;
                throw new CheckFailed(what + ": expected " + typeof(T).FullName + ", got " + e.GetType().FullName);
            }
            throw new CheckFailed(what + ": expected " + typeof(T).FullName + ", nothing was thrown");
        }
    }

    // The runner's own cases: one that passes and one whose check fails.
    public static class HarnessTests
    {
        [BindingTest] public static void Passes() { Check.Equal(4, 2 + 2, "sum"); }
        [BindingTest] public static void FailsItsCheck() { Check.Near(1.0f, 1.5f, 0.1f, "the deliberate miss"); }
    }
}
