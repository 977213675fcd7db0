// The stream a behaviour's network state method is given. The same method writes its values while
// its state is sent and reads them back into the same variables where the state arrives, so one
// sequence of Serialize calls serves both sides. The stream is only valid during that call: its
// native stream is cleared afterwards, and every later call raises.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GameEngine
{
    // Sequential: the native pointer stays the first field.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class NetworkStateStream
    {
        internal System.IntPtr native;

        // How far a float may move before a state update carries it again, when no other is given.
        public const float DefaultMaximumDifference = 0.00001f;

        NetworkStateStream() {}

        public bool isWriting { get { return !isReading; } }

        public void Serialize(ref bool value) { SerializeBool(ref value); }
        public void Serialize(ref byte value) { SerializeByte(ref value); }
        public void Serialize(ref short value) { SerializeShort(ref value); }
        public void Serialize(ref int value) { SerializeInt(ref value); }
        public void Serialize(ref float value) { SerializeFloat(ref value, DefaultMaximumDifference); }
        public void Serialize(ref float value, float maximumDifference) { SerializeFloat(ref value, maximumDifference); }
        public void Serialize(ref Vector3 value) { SerializeVector3(ref value, DefaultMaximumDifference); }
        public void Serialize(ref Vector3 value, float maximumDifference) { SerializeVector3(ref value, maximumDifference); }
        public void Serialize(ref Quaternion value) { SerializeQuaternion(ref value, DefaultMaximumDifference); }
        public void Serialize(ref Quaternion value, float maximumDifference) { SerializeQuaternion(ref value, maximumDifference); }
    }
}

namespace GameEngine
{
    // A synchronised object's identifier: a scene identifier (kind 1) has the scene's prefix and its
    // number in the scene; an allocated one (kind 0) a number a session handed out.
    public struct NetworkObjectId
    {
        public int prefix;
        public int number;
        public int kind;
    }

    // The session manager: its mode (0 none, 1 server, 2 client), players, object identifiers,
    // sending groups and connection limit. Nothing here raises; a change without a manager is reported.
    public sealed partial class NetworkManager
    {
        NetworkManager() {}
    }

    // The host list a directory server keeps: this program's registration as a host and the hosts of
    // a game type it lists. Progress arrives as script messages. Without a directory client the
    // queries answer empty values and every change or request is reported.
    public sealed partial class HostDirectory
    {
        HostDirectory() {}
    }

    // One host of a received list, its values in the order the directory client keeps them.
    public sealed class HostListEntry
    {
        public int natEnabled;
        public string gameType;
        public string name;
        public int playerCount;
        public int connectionLimit;
        public string[] addresses;
        public int port;
        public bool passwordProtected;
        public string comment;
        // A text the directory adds to each of its rows.
        public string directoryText;
    }

    // One echo to a host by the session manager's ping worker: IsDone, then GetTime in milliseconds
    // (-1 without an answer). GetTime and GetHost raise once the ping is destroyed.
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public sealed partial class NetworkPing
    {
        internal System.IntPtr native;
        public NetworkPing(string host) { Construct(host); }
        ~NetworkPing() { Destroy(); }
    }

    public partial class NetworkSyncComponent
    {
        // The modes of stateSynchronization.
        public const int StateOff = 0;
        public const int StateReliableDelta = 1;
        public const int StateUnreliable = 2;

        // 0 to 31; another group is reported and the group stays as it was.

        public NetworkObjectId objectId
        {
            get { NetworkObjectId id; GetObjectId(out id); return id; }
            set { SetObjectId(ref value); }
        }

        // False (reported) for a player the session does not know.
        public bool SetScope(NetworkPeer player, bool inScope) { return SetScopeOfPlayer(player.index, inScope); }

        // Calls the method of that name, marked RemoteCall, on the scripts of this object on the peers the
        // mode names (0 the server, 1 the others, 2 everyone with this peer first; +4 kept for later
        // players), or on one player. The arguments must have the method's parameter types exactly; a
        // last NetworkCallInfo parameter is filled where the call arrives.
        public void RemoteCall(string name, int mode, params object[] args) { SendRemoteCall(name, mode, args); }
        public void RemoteCall(string name, NetworkPeer player, params object[] args) { SendRemoteCallToPlayer(name, player.index, args); }
    }
}
