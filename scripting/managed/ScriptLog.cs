// The engine's own managed assembly: what the runtime bridge calls on the managed side and the
// declarations of the bridge's own binding functions.
using System.Runtime.CompilerServices;

namespace GameEngine
{
    // One line in the engine's log.
    public static class ScriptLog
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Write(string text);
    }
}
