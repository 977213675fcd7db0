// Calls of the frame's probe bindings, answering what came back or the class of what was raised.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class BindingProbeCalls
    {
        public static string Echo(string text) { return ProbeSwitch.EchoText(text); }
        public static string EchoNull() { return ProbeSwitch.EchoText(null) == "" ? "empty" : "other"; }

        public static string CountOn(ProbeSwitch target)
        {
            try { return "counted " + (target.CountCall() == 1 ? "once" : "other"); }
            catch (NullReferenceException) { return "null reference"; }
        }

        public static bool NoneGiven() { return ProbeSwitch.IsNone(null); }
        public static bool SomeGiven(ProbeSwitch given) { return ProbeSwitch.IsNone(given); }

        // 3 filled, elements 3 and 4 (set beforehand) null again, and the same wrapper for the same object.
        public static string FillFive()
        {
            EngineObject[] target = new EngineObject[5];
            target[3] = target[4] = new EngineObject();
            int stored = ProbeSwitch.FillObjects(target);
            EngineObject[] again = new EngineObject[3];
            ProbeSwitch.FillObjects(again);
            if (stored != 3) return "stored other";
            if (target[0] == null || target[1] == null || target[2] == null) return "missing";
            if (target[3] != null || target[4] != null) return "tail kept";
            if (!object.ReferenceEquals(target[0], again[0])) return "another wrapper";
            return "done";
        }

        public static string FillNull()
        {
            try { ProbeSwitch.FillObjects(null); return "no raise"; }
            catch (ArgumentNullException e) { return e.ParamName; }
        }

        public static int RaisedMessageLength(int length)
        {
            try { ProbeSwitch.RaiseLong(length); return -1; }
            catch (ArgumentException e) { return e.Message.Length; }
        }

        public static string RaiseHolding()
        {
            try { ProbeSwitch.RaiseHolding(); return "no raise"; }
            catch (InvalidOperationException e) { return e.Message; }
        }

        // The record out: x * 100 + z of (1, 2, 3) scaled by the factor.
        public static int Scaled(ProbeSwitch target, int factor)
        {
            Float3 value = new Float3 { x = 1, y = 2, z = 3 };
            Float3 result;
            target.GetScaled(ref value, factor, out result);
            return (int)result.x * 100 + (int)result.z;
        }

        // The field bodies on a handle: degrees in, radians stored; compare-before-write; a mapped
        // mode; a clamped level; the list fill. Answers the angle read back times 10.
        public static int SetAngleTwice(ProbeSwitch handle, int degrees)
        {
            handle.SetAngle(degrees);
            handle.SetAngle(degrees);
            return (int)System.Math.Round(handle.GetAngle() * 10);
        }
        public static void SetMode(ProbeSwitch handle, int mode) { handle.SetMode(mode); }
        public static void SetLevel(ProbeSwitch handle, int level) { handle.SetLevel(level); }
        public static string Items(ProbeSwitch handle)
        {
            var list = new System.Collections.Generic.List<int> { 9, 9, 9, 9, 9 };
            int count = handle.GetItems(list);
            if (count != 3 || list.Count != 3) return "count other";
            return list[0] == 4 && list[1] == 5 && list[2] == 6 ? "done" : "items other";
        }
        public static string ItemsOfGone(ProbeSwitch handle)
        {
            try { handle.GetItems(new System.Collections.Generic.List<int>()); return "no raise"; }
            catch (NullReferenceException e) { return e.Message; }
        }

        // A managed object that makes its engine object through the constructor binding.
        public static ProbeSwitch Make() { ProbeSwitch made = new ProbeSwitch(); made.Construct(); return made; }

        public static string Index(int index)
        {
            try { return ProbeSwitch.CheckIndex(index) == index ? "done" : "other"; }
            catch (Exception e) { return e.GetType().FullName; }
        }
    }
}
