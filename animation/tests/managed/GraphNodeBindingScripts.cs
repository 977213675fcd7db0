// Scripts of the graph node binding tests: a default handle given to a checking binding, and a
// motion offset node's rotation stored as given and read back normalised.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class GraphNodeBindingScripts
    {
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void DestroyForTest(ref GraphNodeHandle handle);

        static string F(float v) { return v.ToString("0.###", CultureInfo.InvariantCulture); }

        public static string DefaultHandle()
        {
            GraphNodeHandle handle = default(GraphNodeHandle);
            Quat rotation = new Quat { w = 1 };
            try { MotionOffsetNode.SetRotation(ref handle, ref rotation); return "no raise"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string Rotation()
        {
            GraphNodeHandle handle;
            MotionOffsetNode.Create(out handle);
            Quat twice = new Quat { x = 0, y = 0, z = 0, w = 2 };
            MotionOffsetNode.SetRotation(ref handle, ref twice);
            Quat read;
            MotionOffsetNode.GetRotation(ref handle, out read);
            Float3 position = new Float3 { x = 1, y = 2, z = 3 };
            MotionOffsetNode.SetPosition(ref handle, ref position);
            Float3 moved;
            MotionOffsetNode.GetPosition(ref handle, out moved);
            string seen = F(read.x) + " " + F(read.y) + " " + F(read.z) + " " + F(read.w) + " | " + F(moved.x) + " " +
                          F(moved.y) + " " + F(moved.z) + " | " + (System.Runtime.InteropServices.Marshal.SizeOf(typeof(GraphNodeHandle)));
            DestroyForTest(ref handle);
            try { MotionOffsetNode.GetRotation(ref handle, out read); return seen + " | no raise"; }
            catch (Exception e) { return seen + " | " + e.GetType().Name + ": " + e.Message; }
        }
    }
}
