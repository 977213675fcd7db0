// Analytics as scripts reach it: the session (every call answers a result code, NotInitialized
// while there is no analytics service), custom events with typed parameters, and the exception
// reporter's user switch (false while there is no reporter).
using System;
using System.Runtime.InteropServices;

namespace GameEngine.Analytics
{
    public enum AnalyticsResult
    {
        Ok = 0,
        NotInitialized = 1,
        Disabled = 2,
        TooManyParameters = 3,
        SizeLimitReached = 4,
        RateLimited = 5,
        InvalidArgument = 6,
    }

    // Holds one reference on the session; Dispose (or collection) lets it go.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnalyticsSession : IDisposable
    {
        internal IntPtr native;
        public AnalyticsSession() { Create(); }
        ~AnalyticsSession() { ReleaseNative(); }
        public void Dispose() { ReleaseNative(); GC.SuppressFinalize(this); }
    }

    // A named event and its parameters; each Add answers false for a name it holds already.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class CustomEvent
    {
        internal IntPtr native;
        public CustomEvent(string name) { Create(name); }
        ~CustomEvent() { FinalizeNative(); }
    }

    public sealed partial class ExceptionReporting
    {
        ExceptionReporting() {}
    }
}
