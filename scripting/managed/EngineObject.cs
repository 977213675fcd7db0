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
        // Calls the parameterless method of that name after delay seconds, then every repeatInterval
        // seconds unless it is 0.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void InvokeMethodLater(string methodName, float delay, float repeatInterval);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CancelMethodCalls(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CancelAllMethodCalls();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsMethodCallPending(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsAnyMethodCallPending();

        // Coroutines of this script: started from an enumerator or by method name (with an optional
        // argument), stopped by name, enumerator or coroutine object, or all at once.
        public Coroutine StartCoroutine(System.Collections.IEnumerator routine) { return StartCoroutineFromEnumerator(routine); }
        public Coroutine StartCoroutine(string methodName) { return StartCoroutineByName(methodName, null); }
        public Coroutine StartCoroutine(string methodName, object argument) { return StartCoroutineByName(methodName, argument); }
        public void StopCoroutine(string methodName) { StopCoroutineByName(methodName); }
        public void StopCoroutine(System.Collections.IEnumerator routine) { StopCoroutineByEnumerator(routine); }
        public void StopCoroutine(Coroutine routine) { StopCoroutineObject(routine); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void StopAllCoroutines();
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern Coroutine StartCoroutineFromEnumerator(System.Collections.IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern Coroutine StartCoroutineByName(string methodName, object argument);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void StopCoroutineByName(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void StopCoroutineByEnumerator(System.Collections.IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void StopCoroutineObject(Coroutine routine);
    }

    // An engine operation requested from script failed.
    public class EngineException : Exception
    {
        public EngineException() {}
        public EngineException(string message) : base(message) {}
    }
}
