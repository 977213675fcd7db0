// Managed tests of the gradients and keyframe curves that scripts own.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class GradientCurveTests
    {
        private static GradientColorKey[] ColorKeys(int count)
        {
            var keys = new GradientColorKey[count];
            for (int i = 0; i < count; ++i) keys[i] = new GradientColorKey(1.0f, 0.0f, 0.0f, i / (float)count);
            return keys;
        }

        [BindingTest]
        public static void GradientRejectsNineKeysOnce()
        {
            var gradient = new Gradient();
            Check.Equal(2, gradient.SetColorKeys(new[] { new GradientColorKey(0.0f, 0.0f, 1.0f, 0.0f),
                                                         new GradientColorKey(0.0f, 1.0f, 0.0f, 1.0f) }), "two keys");
            BindingTestSupport.TestHooks.StartReportCount();
            Check.Equal(-1, gradient.SetColorKeys(ColorKeys(9)), "nine keys");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "one report");
            Check.Equal(-1, gradient.SetColorKeys(null), "no keys");
            Check.Equal(-1, gradient.SetKeys(ColorKeys(2), new GradientAlphaKey[9]), "nine alpha keys");
            GradientColorKey[] kept = gradient.GetColorKeys();
            Check.Equal(2, kept.Length, "the gradient kept its keys");
            Check.Equal(1.0f, kept[0].b, "first key blue");
            Check.Equal(1.0f, kept[1].g, "second key green");
            Check.Equal(8, gradient.SetColorKeys(ColorKeys(8)), "eight keys are taken");
        }

        [BindingTest]
        public static void GradientOneKeyBecomesTwo()
        {
            var gradient = new Gradient();
            Check.Equal(2, gradient.SetColorKeys(new[] { new GradientColorKey(0.2f, 0.4f, 0.6f, 0.3f) }), "key count");
            GradientColorKey[] keys = gradient.GetColorKeys();
            Check.Equal(2, keys.Length, "two keys");
            Check.Equal(0.0f, keys[0].time, "first at 0");
            Check.Equal(1.0f, keys[1].time, "second at 65535");
            for (int i = 0; i < 2; ++i)
            {
                Check.Equal(51.0f / 255.0f, keys[i].r, "red " + i);
                Check.Equal(102.0f / 255.0f, keys[i].g, "green " + i);
                Check.Equal(153.0f / 255.0f, keys[i].b, "blue " + i);
            }
        }

        [BindingTest]
        public static void GradientEvaluateClampsTime()
        {
            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(1.0f, 0.0f, 0.0f, 0.0f), new GradientColorKey(0.0f, 0.0f, 1.0f, 1.0f) },
                             new[] { new GradientAlphaKey(1.0f, 0.0f), new GradientAlphaKey(0.0f, 1.0f) });
            Colour low, start, high, end, middle;
            gradient.Evaluate(-0.5f, out low);
            gradient.Evaluate(0.0f, out start);
            gradient.Evaluate(2.0f, out high);
            gradient.Evaluate(1.0f, out end);
            gradient.Evaluate(0.5f, out middle);
            Check.Equal(start, low, "below 0 is the start");
            Check.Equal(end, high, "above 1 is the end");
            Check.Equal(1.0f, start.r, "start red");
            Check.Near(1.0f, end.b, 1.5f / 255.0f, "end blue");
            Check.Near(0.5f, middle.r, 0.01f, "halfway red");
            Check.Near(0.5f, middle.a, 0.01f, "halfway alpha");
            gradient.SetMode(1);
            Check.Equal(1, gradient.GetMode(), "stepped mode");
        }

        [BindingTest]
        public static void GradientReleasedRaises()
        {
            var gradient = new Gradient();
            gradient.GetType().GetMethod("Release", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)
                .Invoke(null, new object[] { gradient });
            Check.Throws<NullReferenceException>(() => gradient.GetMode(), "released");
        }

        private static CurveKey Key(float time, float value)
        {
            return new CurveKey { time = time, value = value };
        }

        [BindingTest]
        public static void CurveKeysAreSortedAndFinite()
        {
            var curve = new AnimationCurve(Key(1.0f, 10.0f), Key(0.0f, 0.0f), Key(2.0f, 20.0f), Key(3.0f, float.NaN));
            CurveKey[] keys = curve.GetKeys();
            Check.Equal(3, keys.Length, "the NaN key is dropped");
            for (int i = 0; i < 3; ++i) Check.Equal((float)i, keys[i].time, "time " + i);
            Check.Equal(10.0f, keys[1].value, "value at 1");
            curve.SetKeys(new CurveKey[] { Key(5.0f, 1.0f), Key(float.PositiveInfinity, 1.0f), Key(4.0f, 2.0f) });
            keys = curve.GetKeys();
            Check.Equal(2, keys.Length, "the infinite key is dropped");
            Check.Equal(4.0f, keys[0].time, "sorted");
        }

        [BindingTest]
        public static void CurveWrapModesMapAndIndexesRaise()
        {
            var curve = new AnimationCurve(Key(0.0f, 0.0f), Key(1.0f, 1.0f));
            int[][] cases = { new[] { 1, 8 }, new[] { 0, 0 }, new[] { 2, 2 }, new[] { 4, 4 }, new[] { 7, 8 } };
            foreach (int[] c in cases)
            {
                curve.SetPreWrapMode(c[0]);
                Check.Equal(c[1], curve.GetPreWrapMode(), "pre " + c[0]);
                curve.SetPostWrapMode(c[0]);
                Check.Equal(c[1], curve.GetPostWrapMode(), "post " + c[0]);
            }
            CurveKey key;
            Check.Throws<IndexOutOfRangeException>(() => curve.GetKey(2, out key), "key at the count");
            Check.Throws<IndexOutOfRangeException>(() => curve.RemoveKey(-1), "negative index");
            CurveKey moved = Key(0.5f, 0.0f);
            Check.Throws<IndexOutOfRangeException>(() => curve.MoveKey(5, ref moved), "move past the end");
            curve.GetKey(1, out key);
            Check.Equal(1.0f, key.time, "last key");
            CurveKey taken = Key(1.0f, 4.0f);
            Check.Equal(-1, curve.AddKey(ref taken), "a taken time");
            Check.Equal(2, curve.GetKeys().Length, "unchanged");
            Check.Equal(1, curve.AddKeyAtTime(0.5f, 2.0f), "a new time");
            Check.Near(2.0f, curve.Evaluate(0.5f), 1e-5f, "on the new key");
            curve.RemoveKey(1);
            Check.Equal(2, curve.GetKeys().Length, "removed");
        }

        [BindingTest]
        public static void CurveDestroyedRaisesButNegativeIndexFirst()
        {
            var curve = new AnimationCurve(Key(0.0f, 0.0f));
            curve.SmoothTangents(0, 0.0f);
            curve.GetType().GetMethod("Destroy", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)
                .Invoke(null, new object[] { curve });
            Check.Throws<NullReferenceException>(() => curve.Evaluate(0.0f), "destroyed");
            Check.Throws<IndexOutOfRangeException>(() => curve.RemoveKey(-1), "the index check comes first");
        }
    }
}
