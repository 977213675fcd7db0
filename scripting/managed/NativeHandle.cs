// A managed handle of a native record that the handle lets go when it is finalised (the native side
// hands the record to the main thread); a record still in use stays for its user.
using System;

namespace GameEngine
{
    public partial class NativeHandle
    {
        internal IntPtr nativeRecord;

        ~NativeHandle() { Release(this); }
    }
}
