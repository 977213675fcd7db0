// The message transport as scripts reach it: the service's start, its UDP and websocket hosts,
// connects (also through a relay), and the settings records they take. Each settings wrapper keeps
// its native record in its first field and frees it when collected.
using System;
using System.Runtime.InteropServices;

namespace GameEngine.Networking
{
    // The service's settings; the defaults until changed natively.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class TransportConfig
    {
        internal IntPtr native;
        public TransportConfig() { Create(); }
        ~TransportConfig() { FinalizeNative(); }
    }

    // The settings of a connection with its ordered channels (AddChannel gives the new channel's id).
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class ConnectionConfig
    {
        internal IntPtr native;
        public ConnectionConfig() { Create(); }
        ~ConnectionConfig() { FinalizeNative(); }
    }

    // A host's connections: maxConnections of the default settings.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class HostTopology
    {
        internal IntPtr native;
        public HostTopology(ConnectionConfig defaults, int maxConnections) { Create(defaults, maxConnections); }
        ~HostTopology() { FinalizeNative(); }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class TransportExtraConfig
    {
        internal IntPtr native;
        public TransportExtraConfig() { Create(); }
        ~TransportExtraConfig() { FinalizeNative(); }
    }

    // Every call but Initialize raises NullReferenceException while no service runs. Host adders give
    // the host id (0xFFFE for the websocket host) or -1; connects give the connection id or 0 and
    // the transport's error code.
    public sealed partial class Transport
    {
        public const int WebsocketHostId = 0xFFFE;
        Transport() {}
    }
}
