// Scripts of graph nodes in the node tests: one that only hears of its destruction, one that
// prepares frames and takes propagated values, recording the thread it ran on, node classes that
// receive their handle (through a setter, or as a handle struct), and one that changes its graph
// while a stage runs.
using System;
using System.Runtime.CompilerServices;
using System.Threading;

namespace ManagerScripts
{
    public struct NodeFrame
    {
        public int frameCount;
        public double time;
        public double previousTime;
        public float timeScale;
    }

    public class OnlyDestroyNode
    {
        public static int destroyed;
        void OnNodeDestroyed() { ++destroyed; }
        public static int Destroyed() { return destroyed; }
    }

    public class PreparingNode
    {
        public static int prepared;
        public static int preparedThread;
        public static int mainThread;
        public static float lastValue;
        public static double lastTime;

        void PrepareFrame(NodeFrame frame) { ++prepared; preparedThread = Thread.CurrentThread.ManagedThreadId; lastTime = frame.time; }
        void OnValuePropagated(float value) { lastValue = value; }

        public static void Reset() { prepared = 0; preparedThread = -1; mainThread = Thread.CurrentThread.ManagedThreadId; }
        public static int Prepared() { return prepared; }
        public static bool PreparedOnMainThread() { return prepared > 0 && preparedThread == mainThread; }
        public static float LastValue() { return lastValue; }
        public static double LastTime() { return lastTime; }
    }

    // Inherits its callbacks from PreparingNode.
    public class DerivedPreparingNode : PreparingNode {}

    // Receives its node's handle through the setter, before its constructor runs.
    public class HandleReceivingNode
    {
        public static IntPtr lastRecord;
        public static int lastVersion;
        public static bool constructedWithHandle;
        IntPtr record;

        public HandleReceivingNode() { constructedWithHandle = record != IntPtr.Zero; }
        void SetNodeHandle(int version, IntPtr record) { this.record = record; lastRecord = record; lastVersion = version; }
        public static bool ConstructedWithHandle() { return constructedWithHandle; }
        public static int LastVersion() { return lastVersion; }
        public static long LastRecord() { return (long)lastRecord; }
    }

    // The script-side handle kind: its first two fields are the handle.
    public struct NodeHandle
    {
        public IntPtr record;
        public int version;
    }

    // Halves the weight of its first input while it prepares, and records the weight it reads back
    // in the same callback.
    public class RewiringNode
    {
        public static float weightDuringStage = -1;
        IntPtr record;
        int version;

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetFirstInputWeight(IntPtr record, int version, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float GetFirstInputWeight(IntPtr record, int version);

        void SetNodeHandle(int version, IntPtr record) { this.version = version; this.record = record; }
        void PrepareFrame(NodeFrame frame)
        {
            SetFirstInputWeight(record, version, 0.5f);
            weightDuringStage = GetFirstInputWeight(record, version);
        }
        public static int WeightDuringStageTimes100() { return (int)(weightDuringStage * 100); }
    }
}
