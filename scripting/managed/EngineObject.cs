// The managed side of engine objects: the base class of every wrapper (its first field is the
// native object), the root of all script classes, and the engine's own exception class.
using System;

namespace GameEngine
{
    public class EngineObject
    {
        internal IntPtr nativeObject;
    }

    public class ScriptBehaviour : EngineObject
    {
    }

    // An engine operation requested from script failed.
    public class EngineException : Exception
    {
        public EngineException() {}
        public EngineException(string message) : base(message) {}
    }
}
