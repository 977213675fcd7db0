// The engine services' checks as scripts meet them: each answers "ok" or the class of what was raised.
using System;
using System.Runtime.CompilerServices;
using GameEngine;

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
    }
}
