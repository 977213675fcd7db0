// Static methods that a scene-load method table names; each call is appended to one log.
namespace TestScripts
{
    public class SceneLoadMethods
    {
        static string log = "";

        public static void BeforeA() { log += "before-A "; }
        public static void BeforeB() { log += "before-B "; }
        public static void AfterA() { log += "after-A "; }
        public static void AfterB() { log += "after-B "; }
        public static void Throws() { log += "throws "; throw new System.InvalidOperationException("scene-load method"); }

        // The calls so far, and a fresh log.
        public static string TakeLog() { string taken = log; log = ""; return taken; }
    }
}
