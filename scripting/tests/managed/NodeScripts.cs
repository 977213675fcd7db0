// Scripts of graph nodes in the node tests: one that only hears of its destruction, and one that
// prepares frames and takes propagated values, recording the thread it ran on.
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
}
