// The loops of the binding benchmark: one body, once with a binding that reads the wrapper's engine
// object and once with an empty binding of the same shape.
using System.Runtime.CompilerServices;
using GameEngine;

namespace BindingLoops
{
    public static class Loops
    {
        public static int ReadIds(EngineObject target, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += target.GetObjectId();
            return sum;
        }

        public static int CallEmpty(EngineObject target, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += Empty(target);
            return sum;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Empty(EngineObject target);
    }
}

namespace BindingLoops
{
    // The script of the script-component update benchmark: its per-frame method counts.
    public class Counter : ScriptBehaviour
    {
        public int count;
        void OnFrameStep() { ++count; }
    }
}
