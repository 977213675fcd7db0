// Scripts of the graph-driven component binding tests: a component without a graph, a default
// handle refused, a graph played from a node's handle, its time and its update mode.
using System;
using System.Globalization;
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
