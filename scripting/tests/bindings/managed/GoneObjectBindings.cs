// The binding tests' generic checks. A wrapper whose engine object is gone refuses every call: each
// named instance binding (an internal call) of the wrapper's class or of its bases is called with
// default arguments and must raise the null-reference exception. And the audit of the engine
// assembly: every internal call it declares is compiled, and its names are handed back so the
// native side can compare them with what was registered.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using GameEngine;

namespace BindingTestSupport
{
    public static class GoneObjectBindings
    {
        static MethodInfo FindInternalCall(Type type, string name)
        {
            for (; type != null; type = type.BaseType)
            {
                foreach (MethodInfo method in type.GetMethods(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly))
                {
                    if (method.Name == name && (method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0) return method;
                }
            }
            return null;
        }

        // The names of the bindings that did not raise it (with what they did instead, or ":missing"
        // for a name the class does not declare), or "all" and how many were tried.
        public static string EveryBindingRaises(EngineObject gone, string[] names)
        {
            string failures = "";
            foreach (string name in names)
            {
                MethodInfo method = FindInternalCall(gone.GetType(), name);
                if (method == null) { failures += " " + name + ":missing"; continue; }
                ParameterInfo[] parameters = method.GetParameters();
                object[] arguments = new object[parameters.Length];
                for (int i = 0; i < parameters.Length; ++i)
                {
                    Type parameter = parameters[i].ParameterType;
                    if (parameter.IsByRef) parameter = parameter.GetElementType();
                    arguments[i] = parameter.IsValueType ? Activator.CreateInstance(parameter) : null;
                }
                GC.Collect();  // the wrapper may move between the calls
                try
                {
                    method.Invoke(gone, arguments);
                    failures += " " + name + ":none";
                }
                catch (TargetInvocationException e)
                {
                    if (!(e.InnerException is NullReferenceException)) failures += " " + name + ":" + e.InnerException.GetType().Name;
                }
            }
            return names.Length == 0 ? "none tried" : (failures == "" ? "all " + names.Length : failures.Trim());
        }
    }

    public static class BindingAudit
    {
        // "Namespace.Class::Method" of every internal call of the engine assembly, each compiled
        // first; a method that cannot be compiled is named with a leading '!'.
        public static string[] EngineInternalCalls()
        {
            var names = new List<string>();
            foreach (Type type in typeof(EngineObject).Assembly.GetTypes())
            {
                const BindingFlags all = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly;
                foreach (MethodInfo method in type.GetMethods(all))
                {
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) == 0) continue;
                    string name = type.FullName + "::" + method.Name;
                    try { RuntimeHelpers.PrepareMethod(method.MethodHandle); }
                    catch (Exception e) { name = "!" + name + " " + e.GetType().Name; }
                    names.Add(name);
                }
            }
            return names.ToArray();
        }
    }
}
