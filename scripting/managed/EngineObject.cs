// The managed side of engine objects: the base class of every wrapper (its first field is the
// native object), the root of all script classes, and the engine's own exception class.
using System;
using System.Runtime.CompilerServices;

namespace GameEngine
{
    public class EngineObject
    {
        // The engine object this wrapper stands for; zero once that object is gone.
        internal IntPtr nativeObject;

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetObjectId();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DestroyObject(EngineObject target, float delaySeconds);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern EngineObject[] FindObjectsOfType(Type type, int mode);
    }

    // The base of component scripts, and the root of every script class.
    public class ScriptBehaviour : Component
    {
    }

    // An engine operation requested from script failed.
    public class EngineException : Exception
    {
        public EngineException() {}
        public EngineException(string message) : base(message) {}
    }
}
