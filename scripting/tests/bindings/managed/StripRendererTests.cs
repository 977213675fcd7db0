// Managed tests of the strip-renderer bindings: the line strip and the streak.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class StripRendererTests
    {
        // The native side gives a strip whose width curve has one key and whose gradient one colour key.
        [BindingTest]
        public static void EndWidthAndEndColorAddTheirSecondKey(LineStripRenderer strip)
        {
            strip.SetWidthMultiplier(2.0f);
            strip.SetEndWidth(3.0f);
            CurveKey[] keys = strip.GetWidthCurve().GetKeys();
            Check.Equal(2, keys.Length, "a second width key");
            Check.Equal(1.0f, keys[1].time, "at time 1");
            Check.Equal(1.5f, keys[1].value, "width over the multiplier");
            Check.Equal(3.0f, strip.GetEndWidth(), "end width");
            strip.SetEndWidth(4.0f);
            Check.Equal(2, strip.GetWidthCurve().GetKeys().Length, "only the last key changes");
            Check.Equal(4.0f, strip.GetEndWidth(), "new end width");

            Colour red = new Colour { r = 1, g = 0, b = 0, a = 1 };
            strip.SetEndColor(ref red);
            GradientColorKey[] colors = strip.GetColorGradient().GetColorKeys();
            Check.Equal(2, colors.Length, "two colour keys");
            Check.Equal(1.0f, colors[1].time, "the second at 65535");
            Check.Equal(1.0f, colors[1].r, "the new colour");
            Check.Equal(0.0f, colors[1].g, "the new colour's green");
            Colour end;
            strip.GetEndColor(out end);
            Check.Equal(1.0f, end.r, "end colour");
        }

        [BindingTest]
        public static void NegativePointCount(LineStripRenderer strip)
        {
            BindingTestSupport.TestHooks.StartReportCount();
            strip.SetPointCount(-3);
            Check.Equal(0, strip.GetPointCount(), "no points");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "one report");
        }

        [BindingTest]
        public static void PointErrorsAreReportedNotRaised(LineStripRenderer strip)
        {
            strip.SetPointCount(3);
            Float3 p = new Float3 { x = 1, y = 2, z = 3 };
            strip.SetPoint(1, ref p);
            BindingTestSupport.TestHooks.StartReportCount();
            Float3 missing;
            strip.GetPoint(3, out missing);
            Check.Equal(0.0f, missing.x + missing.y + missing.z, "the zero vector");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "one report for the index");
            var longer = new Float3[5];
            longer[4] = new Float3 { x = 9, y = 9, z = 9 };
            Check.Equal(3, strip.GetPoints(longer), "the count");
            Check.Equal(2.0f, longer[1].y, "the point set");
            Check.Equal(9.0f, longer[4].x, "beyond the count untouched");
            Check.Throws<ArgumentException>(() => strip.SetPoints(null), "no array");
            Check.Throws<ArgumentException>(() => strip.GetPoints(null), "no array to fill");
            Check.Throws<NullReferenceException>(() => strip.SetColorGradient(null), "no gradient");
            Check.Throws<NullReferenceException>(() => strip.SetWidthCurve(null), "no curve");
        }

        [BindingTest]
        public static void StreakSettings(StreakRenderer streak)
        {
            streak.SetPointLifetime(2.5f);
            Check.Equal(2.5f, streak.GetPointLifetime(), "lifetime");
            streak.SetMinPointDistance(0.25f);
            Check.Equal(0.25f, streak.GetMinPointDistance(), "distance");
            streak.SetDestroyWhenEmpty(true);
            Check.True(streak.GetDestroyWhenEmpty(), "destroy when empty");
            var gradient = new Gradient();
            gradient.SetColorKeys(new[] { new GradientColorKey(0, 1, 0, 0), new GradientColorKey(0, 0, 1, 1) });
            streak.SetColorGradient(gradient);
            Colour start;
            streak.GetStartColor(out start);
            Check.Equal(1.0f, start.g, "the gradient's first colour");
            streak.SetCornerVertexCount(4);
            Check.Equal(4, streak.GetCornerVertexCount(), "corner vertices");
            streak.SetStartWidth(0.5f);
            Check.Equal(0.5f, streak.GetStartWidth(), "start width");
            streak.Clear();
        }
    }
}

namespace ManagerScripts
{
    public static class DecalSkyTests
    {
        [BindingTest]
        public static void DecalSettingsAndMaterials(DecalProjector decal, CameraSkyComponent sky, Material material)
        {
            decal.SetNear(0.5f);
            decal.SetFar(20.0f);
            decal.SetOrthographic(true);
            decal.SetOrthographicSize(3.0f);
            Check.Equal(0.5f, decal.GetNear(), "near");
            Check.Equal(20.0f, decal.GetFar(), "far");
            Check.True(decal.GetOrthographic(), "orthographic");
            Check.Equal(3.0f, decal.GetOrthographicSize(), "size");
            decal.SetMaterial(material);
            Check.True(decal.GetMaterial() == material, "the decal's material");
            decal.SetMaterial(null);
            Check.True(decal.GetMaterial() == null, "no material");
            sky.SetMaterial(material);
            Check.True(sky.GetMaterial() == material, "the sky's material");
        }
    }
}
