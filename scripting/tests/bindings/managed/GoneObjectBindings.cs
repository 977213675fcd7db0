// The binding tests' generic checks. A wrapper whose engine object is gone refuses every call: each
// named instance binding (an internal call) of the wrapper's class or of its bases is called with
// default arguments and must raise the null-reference exception without reaching the engine (its
// engine-call count stays as it was). And the audit of the engine
// assembly: every internal call it declares is compiled, and its names are handed back so the
// native side can compare them with what was registered.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using GameEngine;

namespace BindingTestSupport
{
    public static class DefaultArguments
    {
        // A default value (zero record, null reference) for every parameter, by-reference ones too.
        public static object[] Of(MethodInfo method)
        {
            ParameterInfo[] parameters = method.GetParameters();
            object[] arguments = new object[parameters.Length];
            for (int i = 0; i < parameters.Length; ++i)
            {
                Type parameter = parameters[i].ParameterType;
                if (parameter.IsByRef) parameter = parameter.GetElementType();
                arguments[i] = parameter.IsValueType ? Activator.CreateInstance(parameter) : null;
            }
            return arguments;
        }
    }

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

        // The same check over every public instance binding declared by the wrapper's class and by its
        // base classes below stopAt.
        public static string EveryBindingRaisesBelow(EngineObject gone, Type stopAt)
        {
            var names = new List<string>();
            for (Type type = gone.GetType(); type != null && type != stopAt; type = type.BaseType)
            {
                foreach (MethodInfo method in type.GetMethods(BindingFlags.Instance | BindingFlags.Public | BindingFlags.DeclaredOnly))
                {
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0) names.Add(method.Name);
                }
            }
            return EveryBindingRaises(gone, names.ToArray());
        }

        // A row's engine-call count through the test hook; -2 where calls are not counted: a build
        // without the counters, or a test program that registers no hooks (the hook's internal call
        // is then missing).
        static int EngineCalls(string managedName)
        {
            try { return TestHooks.CountEngineCalls(managedName); }
            catch (MissingMethodException) { return -2; }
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
                object[] arguments = DefaultArguments.Of(method);
                string counted = method.DeclaringType.FullName + "::" + name;
                int callsBefore = EngineCalls(counted);
                if (callsBefore == -1) failures += " " + name + ":uncounted";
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
                if (EngineCalls(counted) != callsBefore) failures += " " + name + ":reached-the-engine";
            }
            return names.Length == 0 ? "none tried" : (failures == "" ? "all " + names.Length : failures.Trim());
        }
    }

    public static class UnboundObjectBindings
    {
        // rows[i] is "Namespace.Class::Method expectation" with expectation "raise" (the
        // null-reference exception) or "quiet" (nothing raised). Each row is called on a managed
        // object of its class that was never bound (a released handle looks the same) with default
        // arguments. Answers the rows that did otherwise, or "all" and how many were tried.
        public static string EveryRowKeepsItsNullRule(string[] rows)
        {
            string failures = "";
            var assembly = typeof(EngineObject).Assembly;
            foreach (string row in rows)
            {
                string[] parts = row.Split(' ');
                int colons = parts[0].IndexOf("::");
                Type type = assembly.GetType(parts[0].Substring(0, colons));
                string name = parts[0].Substring(colons + 2);
                MethodInfo method = type == null ? null : type.GetMethod(name, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
                if (method == null || type.IsAbstract) { failures += " " + parts[0] + ":missing"; continue; }
                object unbound = System.Runtime.Serialization.FormatterServices.GetUninitializedObject(type);
                object[] arguments = DefaultArguments.Of(method);
                string got;
                try { method.Invoke(unbound, arguments); got = "quiet"; }
                catch (TargetInvocationException e) { got = e.InnerException is NullReferenceException ? "raise" : e.InnerException.GetType().Name; }
                if (got != parts[1]) failures += " " + parts[0] + ":" + got;
            }
            return rows.Length == 0 ? "none tried" : (failures == "" ? "all " + rows.Length : failures.Trim());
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
