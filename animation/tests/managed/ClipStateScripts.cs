// Scripts of the playback-record property tests: a record the test made, driven through its
// properties, and the exceptions once the record is gone or an argument is missing.
using System;
using System.Globalization;
using System.Runtime.CompilerServices;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ClipStateScripts
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ClipPlaybackState TestState();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern TransformComponent TestTransform();

        static string F(float v) { return v.ToString("0.###", CultureInfo.InvariantCulture); }

        // The record the engine makes is of the class the properties belong to, whichever namespaces
        // a script imports.
        public static string ClassNames()
        {
            return TestState().GetType().FullName + " " + typeof(ClipPlaybackState).FullName;
        }

        // Each property set and read back, in an order whose side effects the test checks natively.
        public static string Drive()
        {
            ClipPlaybackState s = TestState();
            s.normalizedTime = 0.5f;
            string seen = F(s.time) + " " + F(s.normalizedTime) + " " + F(s.length);
            s.wrapMode = 2;
            s.speed = -1;
            s.normalizedSpeed = 2;
            s.layer = 3;
            s.name = "walk";
            s.blendMode = 1;
            s.weight = 0.25f;
            s.enabled = true;
            s.AddMixingTransform(TestTransform(), true);
            return seen + " | " + F(s.speed) + " " + F(s.normalizedSpeed) + " " + s.layer + " " + s.name + " " +
                   s.blendMode + " " + F(s.weight) + " " + s.enabled + " " + s.wrapMode + " " +
                   (s.clip == null ? "no clip" : "clip");
        }

        // Half of the clip by its normalised time, then forward and back again in the given wrap mode.
        public static string TurnBack(int wrapMode)
        {
            ClipPlaybackState s = TestState();
            s.wrapMode = wrapMode;
            s.normalizedTime = 0.5f;
            s.speed = 1;
            s.speed = -1;
            return F(s.time);
        }

        public static string RemoveTwice()
        {
            ClipPlaybackState s = TestState();
            s.RemoveMixingTransform(TestTransform());
            s.RemoveMixingTransform(TestTransform());
            return "";
        }

        public static string ReadTime()
        {
            try { return F(TestState().time); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string AddNoTransform()
        {
            try { TestState().AddMixingTransform(null, false); return "no raise"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }
    }
}
