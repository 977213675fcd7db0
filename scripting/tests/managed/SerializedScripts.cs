// Scripts of the managed-field serialisation tests: classes of primitive, string, nested, array,
// list, reference and value-class fields, a chain deeper than the depth limit, and a class with the
// serialisation callbacks.
using System;
using System.Collections.Generic;
using GameEngine;

namespace ManagerScripts
{
    public class BasicFields : ScriptBehaviour
    {
        public bool b = true;
        public int i = 0x01020304;
        public long l = -2;
        public char c = 'A';
    }

    public class SelectedFields : ScriptBehaviour
    {
        public int a = 7;
        public bool b = true;
        public short s = -2;
        public string t = "hi";
        private int p = 3;
        [SavedField] private float f = 1.5f;
        public static int st;
        public readonly int ro;
        [NonSerialized] public int ns;

        public int P { get { return p; } }
        public float F { get { return f; } }
        public void Clear() { a = 0; b = false; s = 0; t = null; p = 0; f = 0; }
    }

    [Serializable] public class Leaf { public int y = 9; }
    [Serializable] public class Inner { public int x = 5; public Leaf leaf; }
    [Serializable] public class Middle { public int w = 4; public Inner inner; }
    public class NestedHolder : ScriptBehaviour
    {
        public Middle middle;
        public int tail = 11;
    }

    [Serializable] public struct Pair { public short u; public float v; }
    [Serializable] public struct Point { public int x; public Pair pair; }
    public class StructArrays : ScriptBehaviour
    {
        public Point[] points;
        public static Point[] Make(int n)
        {
            var points = new Point[n];
            for (int k = 0; k < n; ++k) { points[k].x = 10 + k; points[k].pair.u = (short)(20 + k); points[k].pair.v = 0.5f + k; }
            return points;
        }
    }

    public class ArrayFields : ScriptBehaviour
    {
        public bool[] flags;
        public int[] ints;
        public List<int> list;
        public string[] names;
    }

    public class ValueFields : ScriptBehaviour
    {
        public Vector3 position;
        public Quaternion rotation;
        public ByteColor tint;
        public LayerSet mask;
        public Matrix4 matrix;
        public Vector2[] corners;
    }

    [Serializable] public class D9 { public int v = 9; }
    [Serializable] public class D8 { public int v = 8; public D9 next; }
    [Serializable] public class D7 { public int v = 7; public D8 next; }
    [Serializable] public class D6 { public int v = 6; public D7 next; }
    [Serializable] public class D5 { public int v = 5; public D6 next; }
    [Serializable] public class D4 { public int v = 4; public D5 next; }
    [Serializable] public class D3 { public int v = 3; public D4 next; }
    [Serializable] public class D2 { public int v = 2; public D3 next; }
    [Serializable] public class D1 { public int v = 1; public D2 next; }
    public class DeepHolder : ScriptBehaviour { public D1 first; }

    [Serializable] public class ReferenceHolder { public EngineObject o; }
    public class ReferenceFields : ScriptBehaviour
    {
        public float f;
        public int[] a;
        public ReferenceHolder n;
        public EngineObject direct;
    }

    public class CallbackFields : ScriptBehaviour, IFieldSaveCallbacks
    {
        public int value;
        public static string log = "";
        public void OnBeforeFieldsSaved() { log += "before "; value = 42; }
        public void OnAfterFieldsRead() { log += "after "; }
    }

    public class MixedBench : ScriptBehaviour
    {
        public int i0 = 1, i1 = 2, i2 = 3, i3 = 4, i4 = 5, i5 = 6;
        public float f0 = 0.5f, f1 = 1.5f, f2 = 2.5f, f3 = 3.5f, f4 = 4.5f, f5 = 5.5f;
        public string s0 = "alpha", s1 = "beta", s2 = "gamma", s3 = "delta";
        public int[] values = new int[] { 1, 2, 3, 4, 5, 6, 7, 8 };
        public Point point;
        public bool flag = true;
        public short small = 7;
    }
}

namespace ManagerScripts
{
    public class JsonBase { public int baseValue = 1; }
    public class JsonDerived : JsonBase
    {
        public int own = 2;
        public static string ThroughBinding() { return JsonUtility.ToJson(new JsonDerived()); }
        public static int OwnThroughBinding(string json) { return JsonUtility.FromJson<JsonDerived>(json).own; }
    }

    public abstract class JsonAbstract { public int value; }
    public class JsonPlain
    {
        public int count;
        public string label;
        public float[] weights;
        public Leaf inner = new Leaf();
    }

    // The script-facing conversions as scripts meet them: each answers what came back, or the class
    // and message of what was raised.
    public static class JsonChecks
    {
        static string Outcome(Func<object> call)
        {
            try
            {
                object result = call();
                return result == null ? "null" : "'" + result + "'";
            }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }
        public static string NullObject() { return Outcome(() => JsonUtility.ToJson(null)); }
        public static string EmptyTextNullType() { return Outcome(() => JsonUtility.FromJson("", null)); }
        public static string NullTextNullType() { return Outcome(() => JsonUtility.FromJson(null, null)); }
        public static string TextNullType() { return Outcome(() => JsonUtility.FromJson("{}", null)); }
        public static string Rejected() { return Outcome(() => JsonUtility.FromJson("{\"count\": ", typeof(JsonPlain))); }
        public static string RejectedOverwrite() { return Outcome(() => { JsonUtility.FromJsonOverwrite("[1]", new JsonPlain()); return null; }); }
        public static string EntityToJson() { return Outcome(() => JsonUtility.ToJson(new Entity())); }
        public static string EntityOverwrite() { return Outcome(() => { JsonUtility.FromJsonOverwrite("{}", new Entity()); return null; }); }
        public static string NewEntity() { return Outcome(() => JsonUtility.FromJson("{}", typeof(Entity))); }
        public static string NewAbstract() { return Outcome(() => JsonUtility.FromJson("{}", typeof(JsonAbstract))); }
        public static string NullOverwriteTarget() { return Outcome(() => { JsonUtility.FromJsonOverwrite("{}", null); return null; }); }
        public static string EmptyOverwrite() { return Outcome(() => { JsonUtility.FromJsonOverwrite("", null); return null; }); }
        public static string ScriptToJson() { return Outcome(() => JsonUtility.ToJson(new JsonScript())); }
        public static string EmptyText() { return Outcome(() => JsonUtility.EmptyText(new JsonPlain(), 3)); }
        public static string RoundTrip()
        {
            JsonPlain source = new JsonPlain();
            source.count = 42;
            source.label = "north gate";
            source.weights = new float[] { 0.25f, -1.5f };
            source.inner.y = 11;
            string json = JsonUtility.ToJson(source);
            JsonPlain copy = JsonUtility.FromJson<JsonPlain>(json);
            return copy.count + "|" + copy.label + "|" + copy.weights.Length + "|" + copy.weights[0] + "|" +
                   copy.weights[1] + "|" + copy.inner.y;
        }
    }
    public class JsonScript : ScriptBehaviour { public int speed = 3; }

    public class JsonFields : IFieldSaveCallbacks
    {
        public bool flag;
        public int[] ints = new int[] { 1, 2, 3 };
        public string[] names = new string[] { "a", "b" };
        public string text = "t";
        public Leaf leaf;
        public Point[] points;
        public Vector3 position;
        [NonSerialized] public int afterCalls;
        public void OnBeforeFieldsSaved() {}
        public void OnAfterFieldsRead() { ++afterCalls; }
    }
}
