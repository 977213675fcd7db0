// The engine services' checks as scripts meet them: each answers "ok" or the class of what was raised.
using System;
using System.Runtime.CompilerServices;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ServiceChecks
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool CheckHandle(IntPtr record, int version, int allowNull);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern EngineObject GetTerrainData(EngineObject collider);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetTerrainData(EngineObject collider, EngineObject data);

        static string Outcome(Action call)
        {
            try { call(); return "ok"; }
            catch (Exception e) { return e.GetType().Name; }
        }
        // allowNull: -1 for the plain check, else the allow-null check with 0 or 1.
        public static string Handle(IntPtr record, int version, int allowNull)
        {
            return Outcome(() => CheckHandle(record, version, allowNull));
        }
        public static Entity NewEntity(string name) { return new Entity(name); }
        public static string TerrainOfMissingCollider() { return Outcome(() => GetTerrainData(new Entity())); }
        public static string SetTerrainOfMissingCollider() { return Outcome(() => SetTerrainData(new Entity(), null)); }

        // Entity.AddComponent as a script calls it: the new component, or null.
        public static Component AddByName(Entity entity, string className) { return entity.AddComponent(className); }
        public static Component AddBasicFields(Entity entity) { return entity.AddComponent(typeof(BasicFields)); }
        public static Component AddScriptBase(Entity entity) { return entity.AddComponent(typeof(ScriptBehaviour)); }
        public static string AddToNoEntity() { return Outcome(() => new Entity().AddComponent("TransformComponent")); }
        public static string AddNullName(Entity entity) { return Outcome(() => entity.AddComponent((string)null)); }

        // A graph-node handle's changes as a script makes them: "ok" or what was raised.
        public static string SetWeight(IntPtr record, int version, float weight)
        {
            var handle = new GraphNodeHandle { record = record, version = version };
            return Outcome(() => handle.SetInputWeight(0, weight));
        }
        public static string ConnectFromNothing(IntPtr record, int version)
        {
            var source = new GraphNodeHandle { record = IntPtr.Zero, version = 1 };
            var destination = new GraphNodeHandle { record = record, version = version };
            return Outcome(() => source.Connect(destination, -1, -1));
        }
    }
}
