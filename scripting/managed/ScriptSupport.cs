// Static helpers the runtime bridge calls: the texts of an exception, the stack trace in the form the
// engine reports (of an exception, or of the calling thread's managed frames), and the program's
// current folder.
using System;
using System.Text;

namespace GameEngine
{
    public static class ScriptSupport
    {
        static string currentFolder = "";

        public static string CurrentFolder { get { return currentFolder; } }

        // The message names the exception's class, as the log shows it; inner exceptions follow.
        public static void GetExceptionText(Exception exception, out string message, out string stackTrace)
        {
            var text = new StringBuilder();
            var trace = new StringBuilder();
            for (Exception e = exception; e != null; e = e.InnerException)
            {
                if (text.Length > 0) text.Append(" ---> ");
                text.Append(e.GetType().FullName).Append(": ").Append(e.Message);
                if (e.StackTrace != null) trace.Append(e.StackTrace).Append('\n');
            }
            message = text.ToString();
            stackTrace = trace.ToString();
        }

        // Mode 1: a stack trace with the runtime's IL offsets and empty lines taken out, one frame a
        // line. Any other mode leaves the text as it is.
        public static string ProcessText(string text, int mode)
        {
            if (mode != 1 || text == null) return text;
            var result = new StringBuilder();
            foreach (string raw in text.Split('\n'))
            {
                string line = raw.TrimEnd('\r');
                int offset = line.IndexOf(" [0x", StringComparison.Ordinal);
                if (offset >= 0)
                {
                    int close = line.IndexOf(']', offset);
                    if (close > offset) line = line.Remove(offset, close - offset + 1);
                }
                if (line.Trim().Length == 0) continue;
                result.Append(line).Append('\n');
            }
            return result.ToString();
        }

        // The managed frames of the calling thread below this one, in the form of mode 1 above: the
        // trace a report made while managed code runs carries (empty when no managed frame called).
        public static string GetCallerStackTrace()
        {
            return ProcessText(new System.Diagnostics.StackTrace(1, true).ToString(), 1);
        }

        public static void SetCurrentFolder(string path) { currentFolder = path ?? ""; }
    }
}
