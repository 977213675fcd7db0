// Scripts of the component-query tests: a script class, a derived one, an unrelated one, an
// interface two unrelated script classes implement, and a script implementing an interface of the
// tests' engine assembly.
using System.Collections.Generic;
using GameEngine;

namespace ManagerScripts
{
    public interface IProbeable {}
    public class BaseFinder : ScriptBehaviour, IProbeable {}
    public class DerivedFinder : BaseFinder {}
    public class OtherProbeable : ScriptBehaviour, IProbeable {}
    public class Unmatched : ScriptBehaviour {}
    // Implements the interface of the tests' engine component class.
    public class ProbeTargetScript : ScriptBehaviour, GameEngine.Tests.IProbeTarget {}

    public static class QueryLists
    {
        public static List<Component> NewList() { return new List<Component>(1); }
        // "count capacity" and whether every item is a component with a live object.
        public static string Describe(List<Component> list)
        {
            bool live = true;
            foreach (Component c in list) live = live && c != null && c.GetObjectId() != 0;
            return list.Count + " " + list.Capacity + " " + live;
        }

        // Component.GetComponent, which the engine answers into the caller's slot: what it found, or
        // the class of what it raised.
        public static object FindFromComponent(Component from, string typeName)
        {
            System.Type type = typeName == "BaseFinder" ? typeof(BaseFinder)
                             : typeName == "TransformComponent" ? typeof(TransformComponent) : null;
            try
            {
                return from.GetComponent(type);
            }
            catch (System.Exception e)
            {
                return e.GetType().Name;
            }
        }

        // The enabled switch read through the native pointer alone.
        public static string EnabledOf(Component component)
        {
            return ((EnableableComponent)component).enabled ? "enabled" : "disabled";
        }
    }
}
