// An engine assembly of the test: managed classes for two of the three engine classes of the type
// table test (TableB has none) and the engine object base class they derive from, and an exception
// helper that fails.
using System;

namespace GameEngine
{
    public class EngineObject {}
    public class TableA : EngineObject {}
    public class TableC : TableA {}
    // Not an engine object: it never stands for an engine class.
    public class TableUnrelated {}

    public static class ScriptSupport
    {
        public static void GetExceptionText(Exception exception, out string message, out string stackTrace)
        {
            throw new FormatException("the text cannot be read");
        }
    }
}
