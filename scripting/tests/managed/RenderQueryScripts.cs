// Probes of the shader variant list and sphere group bindings: each answers a log of what the calls
// gave, or the class of what they raised.
using System;
using System.Globalization;
using GameEngine;

namespace ManagerScripts
{
    public static class RenderQueryProbe
    {
        static string B(bool value) { return value ? "T" : "F"; }
        static string N(int value) { return value.ToString(CultureInfo.InvariantCulture); }
        static string Outcome(Action action)
        {
            try { action(); return "done"; }
            catch (Exception e) { return e.GetType().Name; }
        }

        public static ShaderVariantList list;

        public static string EditList(Shader shader)
        {
            list = new ShaderVariantList();
            string log = B(list.Add(shader, 2, new[] { "FOG", "SHADOWS" }));
            log += B(list.Add(shader, 2, new[] { " SHADOWS ", "FOG\t" }));
            log += " " + N(list.variantCount);
            log += " " + B(list.Add(shader, 13, null)) + B(list.Add(shader, -1, null)) + B(list.Contains(shader, 13, null)) +
                   B(list.Remove(shader, -1, null));
            log += " " + B(list.Add(shader, 0, new[] { "", " \t", null })) + B(list.Contains(shader, 0, new string[0]));
            log += " " + N(list.variantCount) + " " + B(list.Add(null, 0, null));
            list.WarmUp();
            log += " " + B(list.isWarmedUp);
            list.Add(shader, 3, null);
            log += B(list.isWarmedUp);
            log += " " + B(list.Remove(shader, 2, new[] { "FOG" })) + B(list.Remove(shader, 2, new[] { "SHADOWS", "FOG" }));
            list.Clear();
            log += " " + N(list.variantCount);
            return log;
        }

        public static SphereGroup group;
        public static Vector4[] spheres;
        public static string log = "";

        public static void MakeGroup(int count)
        {
            log = "";
            group = new SphereGroup();
            spheres = new Vector4[count];
            for (int i = 0; i < count; ++i) spheres[i] = new Vector4 { x = i, y = 0, z = 0, w = 1 };
            group.SetSpheres(spheres);
            group.onStateChanged = change =>
            {
                log += N(change.index) + ":" + N(change.previousState) + ">" + N(change.currentState) +
                       (change.isVisible ? "v" : "") + "b" + N(change.currentBand) + " ";
            };
        }

        public static Vector4[] Spheres() { return spheres; }
        public static string Log() { return log; }
        public static int ReportCount() { return group.reportCount; }

        public static string Misuse()
        {
            string answer = Outcome(() => group.IsVisible(group.QueryIndices(false, 0, 3, null, 0)));
            answer += " " + Outcome(() => group.EraseSwapBack(-1));
            answer += " " + Outcome(() => group.GetDistanceBand(-1));
            answer += " " + Outcome(() => group.QueryIndices(true, 0, 0, null, -1));
            group.SetSphereCount(group.QueryIndices(false, 0, 3, null, 0) + 1);
            group.SetBandDistances(new float[128]);
            group.SetBandDistances(new float[] { 2, 1 });
            return answer;
        }

        public static string Query()
        {
            int[] found = new int[4];
            int visible = group.QueryIndices(true, 0, 2, found, 0);
            string answer = N(visible) + ":" + N(found[0]);
            answer += " " + N(group.QueryIndices(false, 2, 0, null, 0)) + " " + B(group.IsVisible(1)) + N(group.GetDistanceBand(3));
            return answer;
        }

        public static string EndGroup()
        {
            group.Dispose();
            return Outcome(() => group.SetSphereCount(1));
        }

        public static void Churn()
        {
            object keep = null;
            for (int i = 0; i < 20000; ++i) keep = new byte[64 + (i % 5) * 32];
            GC.KeepAlive(keep);
        }
    }
}
