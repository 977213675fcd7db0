// The binding tests' check that a wrapper whose engine object is gone refuses every call: each
// instance binding (an internal call) of the wrapper's class, and of its base classes below the one
// given, is called with default arguments and must raise the null-reference exception.
using System;
using System.Reflection;
using GameEngine;

namespace BindingTestSupport
{
    public static class GoneObjectBindings
    {
        // The names of the bindings that did not raise it (with what they did instead), or "all" and
        // how many were tried.
        public static string EveryBindingRaises(EngineObject gone, Type stopAt)
        {
            string failures = "";
            int tried = 0;
            for (Type type = gone.GetType(); type != null && type != stopAt; type = type.BaseType)
            {
                foreach (MethodInfo method in type.GetMethods(BindingFlags.Instance | BindingFlags.Public | BindingFlags.DeclaredOnly))
                {
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) == 0) continue;
                    ParameterInfo[] parameters = method.GetParameters();
                    object[] arguments = new object[parameters.Length];
                    for (int i = 0; i < parameters.Length; ++i)
                    {
                        Type parameter = parameters[i].ParameterType;
                        if (parameter.IsByRef) parameter = parameter.GetElementType();
                        arguments[i] = parameter.IsValueType ? Activator.CreateInstance(parameter) : null;
                    }
                    ++tried;
                    GC.Collect();  // the wrapper may move between the calls
                    try
                    {
                        method.Invoke(gone, arguments);
                        failures += " " + method.Name + ":none";
                    }
                    catch (TargetInvocationException e)
                    {
                        if (!(e.InnerException is NullReferenceException)) failures += " " + method.Name + ":" + e.InnerException.GetType().Name;
                    }
                }
            }
            return tried == 0 ? "none tried" : (failures == "" ? "all " + tried : failures.Trim());
        }
    }
}
