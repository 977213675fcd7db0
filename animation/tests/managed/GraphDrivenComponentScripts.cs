// Scripts of the graph-driven component binding tests: a component without a graph, a default
// handle and one carrying a record the engine never made refused, a graph played from a node's handle,
// its time and its update mode.
using System;
using System.Globalization;
using System.Runtime.InteropServices;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class GraphDrivenComponentScripts
    {
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void KeepHandle(ref GraphNodeHandle handle);

        static string D(double v) { return v.ToString(CultureInfo.InvariantCulture); }

        public static string Play(GraphDrivenComponent c)
        {
            string seen = D(c.GetTime()) + " " + c.GetUpdateMode();
            c.SetTime(4.0);
            seen += " " + D(c.GetTime());
            GraphNodeHandle none = default(GraphNodeHandle);
            try { c.PlayGraph(ref none); seen += " no raise"; }
            catch (InvalidOperationException e) { seen += " " + e.GetType().Name + ":" + e.Message; }
            GraphNodeHandle root;
            MotionOffsetNode.Create(out root);
            KeepHandle(ref root);
            // The node's record copied to an address the engine never gave out: a handle passed by
            // value may carry any address, and this one must not be taken for the node's.
            const int recordBytes = 32;
            IntPtr copy = Marshal.AllocHGlobal(recordBytes);
            byte[] bytes = new byte[recordBytes];
            Marshal.Copy(root.record, bytes, 0, recordBytes);
            Marshal.Copy(bytes, 0, copy, recordBytes);
            GraphNodeHandle madeUp = root;
            madeUp.record = copy;
            seen += madeUp.IsValid() ? " valid" : " invalid";
            try { c.PlayGraph(ref madeUp); seen += " no raise"; }
            catch (InvalidOperationException e) { seen += " " + e.GetType().Name + ":" + e.Message; }
            Marshal.FreeHGlobal(copy);
            c.PlayGraph(ref root);
            c.SetTime(2.5);
            return seen + " " + D(c.GetTime());
        }

        public static string Manual(GraphDrivenComponent c)
        {
            c.SetUpdateMode(3);
            c.SetUpdateMode(9);
            return c.GetUpdateMode().ToString();
        }
    }
}
