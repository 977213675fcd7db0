// Scripts of the graph node query tests: two plain nodes, one the input of the other, read through
// their handles (a new node has one empty output); an input's weight set by the input's handle; a default and a destroyed handle.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class GraphNodeQueryScripts
    {
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void ConnectForTest(ref GraphNodeHandle source, ref GraphNodeHandle destination);
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void DestroyForTest(ref GraphNodeHandle handle);
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern void LockForTest(ref GraphNodeHandle handle, int locks);

        static string F(float v) { return v.ToString("0.###", CultureInfo.InvariantCulture); }
        static bool Same(GraphNodeHandle a, GraphNodeHandle b) { return a.record == b.record && a.version == b.version; }
        static string Empty(GraphNodeHandle h) { return h.record == IntPtr.Zero && h.version == 0 ? "empty" : "some"; }

        public static string Ports()
        {
            GraphNodeHandle top = GraphNodeHandle.Create();
            GraphNodeHandle below = GraphNodeHandle.Create();
            string seen = top.IsValid() + " " + below.IsValid() + " " + top.GetInputCount() + " " + top.GetOutputCount() + " " +
                          top.GetPlayState() + " " + Empty(top.GetInput(0));
            ConnectForTest(ref below, ref top);
            seen += " | " + top.GetInputCount() + " " + below.GetOutputCount() + " " + Same(top.GetInput(0), below) + " " +
                    Same(below.GetOutput(0), top) + " " + Empty(top.GetInput(1)) + " " + Empty(top.GetInput(-1)) + " " +
                    Empty(below.GetOutput(1)) + " " + F(top.GetInputWeight(1)) + " " + F(top.GetInputWeight(-1));
            float before = top.GetInputWeight(0);
            // The top node is no input of itself: nothing changes.
            top.SetInputWeight(top, 0.9f);
            seen += " | " + (top.GetInputWeight(0) == before);
            top.SetInputWeight(below, 0.5f);
            seen += " " + F(top.GetInputWeight(0));
            DestroyForTest(ref top);
            try { below.GetOutputCount(); seen += " | no raise"; }
            catch (Exception e) { seen += " | " + e.GetType().Name; }
            try { top.GetInputCount(); return seen + " no raise"; }
            catch (Exception e) { return seen + " " + e.GetType().Name + ": " + e.Message; }
        }

        // A clip node made without a clip: its first settings, then changed; a plain node is no clip node.
        public static string ClipNodes()
        {
            GraphNodeHandle node;
            ClipNode.Create(null, out node);
            string seen = (ClipNode.GetClip(ref node) == null ? "none" : "some") + " " + F(ClipNode.GetValue(ref node)) + " " +
                          ClipNode.GetSwitchA(ref node) + " " + ClipNode.GetSwitchB(ref node);
            ClipNode.SetValue(ref node, 0.5f);
            ClipNode.SetSwitchA(ref node, false);
            ClipNode.SetSwitchB(ref node, true);
            seen += " | " + F(ClipNode.GetValue(ref node)) + " " + ClipNode.GetSwitchA(ref node) + " " + ClipNode.GetSwitchB(ref node);
            DestroyForTest(ref node);
            GraphNodeHandle plain = GraphNodeHandle.Create();
            try { ClipNode.GetValue(ref plain); seen += " | no raise"; }
            catch (Exception e) { seen += " | " + e.GetType().Name + ": " + e.Message; }
            DestroyForTest(ref plain);
            return seen;
        }

        // What a script reads of a node's locks, as an owner sets them: all clear, then each alone.
        public static string Locks()
        {
            GraphNodeHandle node = GraphNodeHandle.Create();
            string seen = "";
            foreach (int locks in new[] { 0, 1, 2, 4 })
            {
                LockForTest(ref node, locks);
                seen += (seen.Length == 0 ? "" : " | ") + node.CanChangeInputs() + " " + node.CanSetInputWeights() + " " +
                        node.CanDestroy();
            }
            LockForTest(ref node, 0);
            DestroyForTest(ref node);
            GraphNodeHandle none = default(GraphNodeHandle);
            try { none.CanChangeInputs(); seen += " | no raise"; }
            catch (Exception e) { seen += " | " + e.GetType().Name; }
            try { none.CanSetInputWeights(); return seen + " no raise"; }
            catch (Exception e) { return seen + " " + e.GetType().Name; }
        }

        public static string DefaultHandle()
        {
            GraphNodeHandle handle = default(GraphNodeHandle);
            try { handle.GetPlayState(); return "no raise"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }
    }
}
