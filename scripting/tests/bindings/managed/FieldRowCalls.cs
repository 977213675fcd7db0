// Calls for the generic field-row tests: a field row's setter and its getter found by name on an
// engine object's class, called with a value given as text and read back as text, so the native
// side can drive every row of a pattern from the binding manifest.
using System;
using System.Globalization;
using System.Reflection;
using GameEngine;

namespace ManagerScripts
{
    public static class FieldRowCalls
    {
        static MethodInfo Find(Type type, string name)
        {
            MethodInfo method = type.GetMethod(name, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
            if (method == null) throw new ArgumentException("no method " + name + " on " + type.FullName);
            return method;
        }

        // call is "Setter Getter value" (Getter "-" to only set); answers what the getter reads, in
        // the invariant culture, or "set" when only set.
        public static string SetThenGet(EngineObject target, string call)
        {
            string[] parts = call.Split(' ');
            MethodInfo setter = Find(target.GetType(), parts[0]);
            Type valueType = setter.GetParameters()[0].ParameterType;
            double value = double.Parse(parts[2], CultureInfo.InvariantCulture);
            object argument = valueType == typeof(bool) ? (object)(value != 0) : Convert.ChangeType(value, valueType, CultureInfo.InvariantCulture);
            setter.Invoke(target, new object[] { argument });
            if (parts[1] == "-") return "set";
            object read = Find(target.GetType(), parts[1]).Invoke(target, null);
            return Convert.ToDouble(read, CultureInfo.InvariantCulture).ToString("R", CultureInfo.InvariantCulture);
        }
    }
}
