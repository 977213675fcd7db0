// The UI tree's frame event: scripts subscribe to change UI content just before the roots build
// their batches for the frame; the engine raises it once per UI frame.
namespace GameEngine
{
    public static class UiFrameEvents
    {
        public delegate void UiFrameHandler();

        public static event UiFrameHandler beforeUiBatches;

        // Called by the engine; a handler's exception is logged by the engine and ends the call.
        static void RaiseBeforeBatches()
        {
            UiFrameHandler handlers = beforeUiBatches;
            if (handlers != null) handlers();
        }
    }
}
