// A behaviour whose network state is a counter and a position: the same state method writes them on
// the sending side and reads them back on the receiving side. It keeps its stream to show that a
// stream used after its call raises. And a probe that sets up a component through its managed class.
using System;
using GameEngine;

namespace ManagerScripts
{
    public class StateCarrier : ScriptBehaviour
    {
        public int count;
        public Vector3 place;
        public int calls;
        public int reads;
        public int lastSender = -5;
        NetworkStateStream kept;

        void OnNetworkStateStream(NetworkStateStream stream, NetworkCallInfo info)
        {
            ++calls;
            if (stream.isReading) ++reads;
            stream.Serialize(ref count);
            stream.Serialize(ref place, 0.01f);
            lastSender = info.sender.index;
            kept = stream;
        }

        public void Set(int newCount, float x, float y, float z)
        {
            count = newCount;
            place.x = x;
            place.y = y;
            place.z = z;
        }

        public string Describe()
        {
            return count + " " + place.x + " " + place.y + " " + place.z + " reads " + reads + " from " + lastSender;
        }

        public int Calls() { return calls; }

        public bool KeptStreamRaises()
        {
            if (kept == null) return false;
            try { kept.Serialize(ref count); }
            catch (Exception) { return true; }
            return false;
        }
    }

    public static class ViewProbe
    {
        // Group 3 (32 is refused), unreliable state, the target observed, scene identifier 42, and
        // the scope of a player nobody has; then what the view answers.
        public static string Drive(NetworkSyncComponent view, EngineObject target)
        {
            view.group = 3;
            view.group = 32;
            view.stateSynchronization = NetworkSyncComponent.StateUnreliable;
            view.observed = target;
            NetworkObjectId id;
            id.prefix = 0;
            id.number = 42;
            id.kind = 1;
            view.objectId = id;
            NetworkPeer nobody;
            nobody.index = 9;
            bool scoped = view.SetScope(nobody, false);
            NetworkObjectId back = view.objectId;
            return view.group + " " + view.stateSynchronization + " " + (view.observed != null) + " " + back.number + " " +
                   back.kind + " " + scoped;
        }
    }

    // The session manager through its managed class.
    public static class ManagerProbe
    {
        // "same-words kind-differs | group1 group0 after disabling 33 | limit after -1, mode".
        public static string Drive()
        {
            NetworkObjectId a;
            a.prefix = 0;
            a.number = 7;
            a.kind = 0;
            NetworkObjectId same = a;
            NetworkObjectId otherKind = a;
            otherKind.kind = 1;
            string keys = NetworkManager.ObjectIdsEqual(ref a, ref same) + " " + NetworkManager.ObjectIdsEqual(ref a, ref otherKind);
            NetworkManager.SetGroupEnabled(0, true);
            NetworkManager.SetGroupEnabled(1, true);
            NetworkManager.SetGroupEnabled(33, false);
            string groups = NetworkManager.IsGroupEnabled(1) + " " + NetworkManager.IsGroupEnabled(0);
            // Group 32 is no group of a player's masks: reported, nothing changes.
            NetworkManager.SetPlayerGroupFlag(1, 32, false);
            NetworkManager.SetPlayerScopeFlag(1, -1, false);
            NetworkManager.SetConnectionLimit(-1);
            return keys + " | " + groups + " | " + NetworkManager.GetConnectionLimit() + " " + NetworkManager.GetMode();
        }
        public static bool PublicAddress() { return NetworkManager.HasPublicAddress(); }
        // "host:port result" before and after a tester address is set, the port kept by the host.
        public static string Tester()
        {
            string before = NetworkManager.GetTesterAddress() + ":" + NetworkManager.GetTesterPort();
            NetworkManager.SetTesterPort(4100);
            NetworkManager.SetTesterAddress("127.0.0.9");
            return before + " " + NetworkManager.GetTesterAddress() + ":" + NetworkManager.GetTesterPort() + " " +
                   NetworkManager.TestConnection(false);
        }

        static NetworkPing ping;
        public static void StartPing() { ping = new NetworkPing("127.0.0.1"); }
        public static bool PingIsDone() { return ping.IsDone(); }
        // "time host | done-after-destroy time-after-destroy".
        public static string AfterPing()
        {
            string result = ping.GetTime() + " " + ping.GetHost() + " | ";
            ping.Destroy();
            ping.Destroy();
            string after;
            try { after = ping.GetTime().ToString(); }
            catch (NullReferenceException) { after = "raised"; }
            return result + ping.IsDone() + " " + after;
        }
    }

    // The session's addresses, passwords, stored settings and objects by identifier, as a server's
    // script reads and sets them.
    public static class SessionProbe
    {
        // "players address unknown-identifier | password | relay | facilitator | queue free-ids | found text | copy empty".
        public static string Server()
        {
            string players = string.Join(",", NetworkManager.GetPlayers());
            string people = players + " " + NetworkManager.GetPlayerAddress(1) + " " + NetworkManager.GetPlayerIdentifier(77);
            NetworkManager.SetIncomingPassword("s3cret");
            string password = NetworkManager.GetIncomingPassword();
            NetworkManager.SetIncomingPassword("");
            NetworkManager.SetRelayPort(4000);
            NetworkManager.SetRelayAddress("127.0.0.1");
            string relay = NetworkManager.GetRelayAddress() + ":" + NetworkManager.GetRelayPort() + " " + NetworkManager.GetRelayEnabled();
            NetworkManager.SetFacilitatorAddress("127.0.0.1");
            NetworkManager.SetFacilitatorPort(5000);
            string facilitator = NetworkManager.GetFacilitatorAddress() + ":" + NetworkManager.GetFacilitatorPort();
            bool paused = NetworkManager.SetQueueRunning(false);
            string queue = paused + " " + NetworkManager.GetQueueRunning();
            NetworkManager.SetQueueRunning(true);
            NetworkManager.SetMinimumFreeIds(0);
            queue += " " + NetworkManager.GetMinimumFreeIds();
            NetworkObjectId fresh;
            NetworkManager.AllocateObjectId(out fresh);
            NetworkObjectId scene;
            scene.prefix = 2;
            scene.number = 3;
            scene.kind = 1;
            string found = (NetworkManager.FindSyncComponent(ref fresh) == null ? "none" : "found") + " " +
                           NetworkManager.ObjectIdToText(ref scene);
            Vector3 origin = new Vector3();
            Quaternion facing = new Quaternion();
            string copy = (NetworkManager.Instantiate(null, ref origin, ref facing, 0) == null ? "null" : "copy") + " " +
                          (NetworkManager.GetEmptyResult() == null);
            return people + " | " + password + " | " + relay + " | " + facilitator + " | " + queue + " | " + found + " | " + copy;
        }
        // "port address interval excluded hosts" after a change of each and a registration.
        public static string HostList()
        {
            HostDirectory.SetServerPort(23466);
            HostDirectory.SetServerAddress("127.0.0.1");
            HostDirectory.SetRefreshInterval(10);
            HostDirectory.SetHostExcludedFlag(true);
            HostDirectory.RegisterHost("racing", "first", "");
            HostDirectory.RequestHostList("racing");
            HostDirectory.ClearHostList();
            return HostDirectory.GetServerPort() + " '" + HostDirectory.GetServerAddress() + "' " + HostDirectory.GetRefreshInterval() +
                   " " + HostDirectory.GetHostExcludedFlag() + " " + HostDirectory.GetHostList().Length;
        }
        // Points the directory client at a directory on this machine, registers this server and asks
        // for the hosts of its game type: "address port interval excluded" as the client then holds them.
        public static string AskDirectory(int port)
        {
            HostDirectory.SetServerAddress("127.0.0.1:" + port);
            HostDirectory.SetRefreshInterval(30);
            HostDirectory.SetHostExcludedFlag(true);
            HostDirectory.RegisterHost("racing", "Sunday cup", "fast laps");
            HostDirectory.RequestHostList("racing");
            return HostDirectory.GetServerAddress() + " " + (HostDirectory.GetServerPort() == port) + " " +
                   HostDirectory.GetRefreshInterval() + " " + HostDirectory.GetHostExcludedFlag();
        }
        // Every field of every received host, one host per "|".
        public static string ReadHostList()
        {
            var hosts = new System.Collections.Generic.List<string>();
            foreach (HostListEntry h in HostDirectory.GetHostList())
            {
                hosts.Add(h.natEnabled + " " + h.gameType + " '" + h.name + "' " + h.playerCount + "/" + h.connectionLimit + " [" +
                          string.Join(",", h.addresses) + "] " + h.port + " " + h.passwordProtected + " '" + h.comment + "' " +
                          h.directoryText);
            }
            return string.Join(" | ", hosts);
        }
        public static string HostCountAfterClearing()
        {
            HostDirectory.ClearHostList();
            return HostDirectory.GetHostList().Length.ToString();
        }
        public static string Players() { return string.Join(",", NetworkManager.GetPlayers()); }
        // "copy-without-session | bad-identifier | one-host".
        public static string Joiner(int port)
        {
            Vector3 origin = new Vector3();
            Quaternion facing = new Quaternion();
            string copy = NetworkManager.Instantiate(null, ref origin, ref facing, 0) == null ? "null" : "copy";
            int bad = NetworkManager.ConnectByIdentifier("not a peer", "");
            int one = NetworkManager.ConnectToAny(new string[] { "127.0.0.1" }, port, 0, "");
            return copy + " | " + bad + " | " + one;
        }
    }
}
