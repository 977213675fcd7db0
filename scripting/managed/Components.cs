// What every component answers: a component of its entity by type, kept by the engine in a slot
// of the caller's, and the enabled switch of the components that have one, read through the
// native pointer alone.
using System;
using System.Runtime.InteropServices;

namespace GameEngine
{
    // A record whose second word is an engine object's native pointer: what the bindings that read
    // the object straight through its pointer are given.
    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeObjectRecord
    {
        internal IntPtr reserved;
        internal IntPtr native;
    }

    // The engine writes its answer into the word before the address it is given. The slot lives on
    // the caller's stack, so the engine's store needs no collector barrier.
    [StructLayout(LayoutKind.Sequential)]
    internal struct ComponentResultSlot
    {
        internal Component result;
        internal IntPtr end;
    }

    public partial class Component : EngineObject
    {
        // The first component of that type on this component's entity; null when it has none.
        // Raises NullReferenceException once this component is gone, ArgumentException for no type.
        public Component GetComponent(Type type)
        {
            ComponentResultSlot slot = new ComponentResultSlot();
            GetComponentOfType(type, ref slot.end);
            return slot.result;
        }
    }

    public partial class EnableableComponent : Component
    {
        // False once the component is gone.
        public bool enabled
        {
            get
            {
                NativeObjectRecord record = new NativeObjectRecord();
                record.native = nativeObject;
                return GetEnabledDirect(ref record);
            }
        }
    }
}
