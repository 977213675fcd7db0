// A script of the UI tree's frame-event tests: it counts the frame events it received and throws
// from its handler when asked to.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class UiFrameProbe
    {
        static int received;
        static bool throwNext;

        static void OnBeforeUiBatches()
        {
            received++;
            if (throwNext)
            {
                throwNext = false;
                throw new InvalidOperationException("asked to throw");
            }
        }

        public static void Subscribe() { received = 0; UiFrameEvents.beforeUiBatches += OnBeforeUiBatches; }
        public static void Unsubscribe() { UiFrameEvents.beforeUiBatches -= OnBeforeUiBatches; }
        public static void ThrowNext() { throwNext = true; }
        public static int Received() { return received; }
    }
}
