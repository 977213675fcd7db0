// The managed side of engine objects: the base class of every wrapper (its first field is the
// native object), the root of all script classes, and the engine's own exception class. Their
// bindings are declared by the generated part of each class.
using System;
using System.Runtime.CompilerServices;

namespace GameEngine
{
    public partial class EngineObject
    {
        // The engine object this wrapper stands for; zero once that object is gone.
        internal IntPtr nativeObject;
    }

    // The base of component scripts, and the root of every script class.
    public partial class ScriptBehaviour : Component
    {
        // Coroutines of this script: started from an enumerator or by method name (with an optional
        // argument), stopped by name, enumerator or coroutine object, or all at once.
        public Coroutine StartCoroutine(System.Collections.IEnumerator routine) { return RunCoroutine(routine); }
        public Coroutine StartCoroutine(string methodName) { return RunCoroutineByName(methodName, null); }
        public Coroutine StartCoroutine(string methodName, object argument) { return RunCoroutineByName(methodName, argument); }
        public void StopCoroutine(string methodName) { HaltCoroutineByName(methodName); }
        public void StopCoroutine(System.Collections.IEnumerator routine) { HaltCoroutine(routine); }
        public void StopCoroutine(Coroutine routine) { HaltCoroutineHandle(routine); }
    }

    // An engine operation requested from script failed.
    public class EngineException : Exception
    {
        public EngineException() {}
        public EngineException(string message) : base(message) {}
    }
}
