// Managed code the bridge's tests call.
using System;
using System.Runtime.InteropServices;

namespace TestScripts
{
    public class Calls
    {
        public int value;

        public static int AddOne(int x) { return x + 1; }
        public static int Throws(int x) { throw new InvalidOperationException("bad value " + x); }
        public static bool IsPositive(int x) { if (x == 0) throw new ArgumentException("zero"); return x > 0; }
        public static string Echo(string text) { return text; }
        public static string Concat(string a, string b) { return a + b; }
        public static float Half(float x) { return x / 2; }
        public static long Widen(long x) { return x * 2; }
        public static int TwoParameters(int a, int b) { return a + b; }
        public static int OneParameter(int a) { return a; }
        public static int Sum(int[] values) { int sum = 0; foreach (int v in values) sum += v; return sum; }
        public static int[] Squares(int count) { var result = new int[count]; for (int i = 0; i < count; ++i) result[i] = i * i; return result; }
        public static int Cell(int[,] grid, int row, int column) { return grid[row, column]; }
        public static string Log(string text) { GameEngine.ScriptLog.Write(text); return text; }
        public static int TakeBase(Base b) { return b == null ? -1 : b.M(); }
        public int AddValue(int x) { return value + x; }
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void RaiseNative(string message);
        public static string CatchNative(string message)
        {
            try { RaiseNative(message); return "not raised"; }
            catch (InvalidOperationException e) { return "caught " + e.Message; }
        }
        public static void Allocate(int megabytes) { for (int i = 0; i < megabytes * 16; ++i) { var junk = new byte[65536]; junk[0] = 1; } }
    }

    public static class Plugin
    {
        [DllImport("gameplugin")]
        public static extern int PluginAnswer(int question);

        public static int Ask(int question) { return PluginAnswer(question); }
    }

    public class Base
    {
        public virtual int M() { return 1; }
        public void OnlyOnBase() {}
    }

    public class Derived : Base
    {
        public void M(int a) {}
        public override int M() { return 2; }
        public static void M(int a, int b) {}
    }

    public class Unrelated {}

    public class Holder
    {
        public int first;
        public string name;
        public int[] numbers;
        public Holder next;

        // A ring of holders, each with a name: the reference collector must stop at the cycle.
        public static Holder Ring(int length)
        {
            Holder first = null, last = null;
            for (int i = length; i > 0; --i)
            {
                first = new Holder { first = i, next = first, name = "holder " + i };
                if (last == null) last = first;
            }
            last.next = first;
            return first;
        }

        public class Inner {}
        public class Second {}
    }

    [AttributeUsage(AttributeTargets.All)]
    public class MarkAttribute : Attribute {}

    [Mark]
    public class Marked
    {
        [Mark] public int markedField;
        public int plainField;
        [Mark] public void MarkedMethod() {}
        public void PlainMethod() {}
    }
}

namespace TestScripts
{
    public class Outer
    {
        public class Inner
        {
            public class Deep {}
        }
    }

    public class LookupRoot
    {
        public void OnlyOnRoot() {}
    }

    public class LookupBase : LookupRoot
    {
        public void Named() {}
        public void OnlyOnMiddle() {}
    }

    public class Lookups : LookupBase
    {
        public void Named(int a) {}
        // Its name hashes (MurmurHash2, the method cache's seed) like "Collide146315", which no
        // class declares.
        public void Collide136928() {}
        public static void StaticOnly() {}
    }

    public delegate void Callback();

    // Binding functions that raise, and the managed callers that catch what they raise.
    public static class Raising
    {
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void RaiseLong();
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void RaiseKind(int kind);

        public static int CatchLong()
        {
            try { RaiseLong(); return -1; }
            catch (ArgumentException e) { return e.Message.Length; }
        }

        public static string CatchKind(int kind)
        {
            try { RaiseKind(kind); return "not raised"; }
            catch (Exception e) { return e.GetType().FullName + "|" + e.Message; }
        }
    }
}
