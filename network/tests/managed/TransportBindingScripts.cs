// The script side of the transport's and analytics' entry points: each check makes managed calls and
// answers what happened as text (an exception as its class name), so the native test can compare.
using System;
using System.Collections.Generic;
using GameEngine.Analytics;
using GameEngine.Networking;

namespace TransportTests
{
    public static class BindingChecks
    {
        static string Raised(Action action)
        {
            try { action(); return "returned"; }
            catch (Exception e) { return e.GetType().Name; }
        }

        static HostTopology Topology()
        {
            var config = new ConnectionConfig();
            config.AddChannel(3);
            return new HostTopology(config, 4);
        }

        public static string WithoutService()
        {
            HostTopology topology = Topology();
            byte error;
            var results = new List<string>();
            results.Add(Raised(() => Transport.AddHost(topology, 0, 0, 0)));
            results.Add(Raised(() => Transport.AddHostAt(topology, "127.0.0.1", 0, 0, 0)));
            results.Add(Raised(() => Transport.AddWebsocketHost(topology, 0)));
            results.Add(Raised(() => Transport.Connect(0, "127.0.0.1", 9, 0, out error)));
            results.Add(Raised(() => Transport.ConnectHostToRelay(0, "127.0.0.1", 9, 1, 2, 3, out error)));
            results.Add(Raised(() => Transport.ConnectToRelayPeer(0, "127.0.0.1", 9, 0, 1, 1, 2, 3, 1000, 1.0f, out error)));
            return string.Join(" ", results.ToArray());
        }

        // Starts the service, opens a host on loopback and connects to the port: "host id connection id error".
        public static string StartAndConnect(string port)
        {
            Transport.Initialize(new TransportConfig());
            int host = Transport.AddHostAt(Topology(), "127.0.0.1", 0, 0, 0);
            byte error;
            int id = Transport.Connect(host, "127.0.0.1", int.Parse(port), 0, out error);
            byte badError;
            Transport.Connect(host + 1, "127.0.0.1", int.Parse(port), 0, out badError);
            return host + " " + id + " " + error + " " + badError;
        }

        // The settings rows: "no-channel kind bad-index | special special | text".
        public static string SettingRows()
        {
            var config = new ConnectionConfig();
            string raised = Raised(() => config.GetChannelKind(0));
            config.AddChannel(5);
            var topology = new HostTopology(config, 4);
            int first = topology.AddSpecialConnectionConfig(config);
            int second = topology.AddSpecialConnectionConfig(config);
            string text = new TransportConfig().GetText();
            return raised + " " + config.GetChannelKind(0) + " " + config.GetChannelKind(3) + " | " + first + " " + second +
                   " | " + (text != null && text.Length == 0 ? "empty" : "not empty");
        }

        // A socket-address record of the family for 127.0.0.1 and the port.
        static byte[] EndPoint(int family, int port)
        {
            var record = new byte[16];
            record[0] = (byte)family;
            record[1] = (byte)(family >> 8);
            record[2] = (byte)(port >> 8);
            record[3] = (byte)port;
            record[4] = 127;
            record[7] = 1;
            return record;
        }

        // Connections to end points, then the tables: "id error | id error | id error".
        public static string EndPointsAndTables(string port)
        {
            Transport.Initialize(new TransportConfig());
            int host = Transport.AddHostAt(Topology(), "127.0.0.1", 0, 0, 0);
            int peer = int.Parse(port);
            byte error, otherError, websocketError;
            int id = Transport.ConnectToEndPoint(host, EndPoint(2, peer), 16, 0, out error);
            int other = Transport.ConnectToEndPoint(host, EndPoint(10, peer), 16, 0, out otherError);
            int websocket = Transport.ConnectToEndPoint(0xfffe, EndPoint(2, peer), 16, 0, out websocketError);
            Transport.SetTableEntry(0, 5, 77, 0);
            Transport.SetTableEntry(1, 254, 78, 0);
            Transport.SetTableEntry(1, 255, 79, 0);
            Transport.SetTableEntry(2, 5, 80, 0);
            return id + " " + error + " | " + other + " " + otherError + " | " + websocket + " " + websocketError;
        }

        // Before any service: "False" and no exception.
        public static string StartedWithoutService() { return Transport.IsStarted().ToString(); }

        // The packet-size floor and the channel ceiling of a connection's settings:
        // "exception stored count-before last-add count-after".
        public static string SettingLimits()
        {
            var config = new ConnectionConfig();
            string raised = Raised(() => config.SetPacketSize(27));
            config.SetPacketSize(28);
            for (int i = 0; i < 254; ++i) config.AddChannel(0);
            int before = config.GetChannelCount();
            int last = config.AddChannel(0);
            return raised + " " + config.GetPacketSize() + " " + before + " " + last + " " + config.GetChannelCount();
        }

        // The next event of one host other than "nothing" (3), within a generous limit.
        static int NextEvent(int host, byte[] buffer, int size, out int received, out byte error)
        {
            var clock = System.Diagnostics.Stopwatch.StartNew();
            int connection, channel;
            for (;;)
            {
                int kind = Transport.ReceiveFromHost(host, out connection, out channel, buffer, size, out received, out error);
                if (kind != 3 || error != 0 || clock.ElapsedMilliseconds > 20000) return kind;
                System.Threading.Thread.Sleep(1);
            }
        }

        // A host announced by broadcast to a listening host of the same credentials, with a payload of
        // 5 bytes under a size of 64: "started error running" alone when the start is refused, else
        // "started error running | kind loopback-sender port-matches payload | running after the stop | the
        // sender host removed, an unknown host removed".
        public static string BroadcastToListener(string port)
        {
            Transport.Initialize(new TransportConfig());
            int listenerPort = int.Parse(port);
            int listener = Transport.AddHost(Topology(), listenerPort, 0, 0);
            int sender = Transport.AddHost(Topology(), 0, 0, 0);
            byte error;
            Transport.SetBroadcastCredentials(listener, 7, 1, 2, out error);
            byte[] hello = System.Text.Encoding.ASCII.GetBytes("hello");
            bool started = Transport.StartBroadcastDiscoveryWithMessage(sender, listenerPort, 7, 1, 2, hello, 64, 10, out error);
            string result = started + " " + error + " " + Transport.IsBroadcastDiscoveryRunning();
            if (!started) return result;
            var buffer = new byte[64];
            int received;
            int kind = NextEvent(listener, buffer, buffer.Length, out received, out error);
            int senderPort;
            string address = Transport.GetBroadcastSenderInfo(listener, out senderPort, out error);
            Transport.GetBroadcastMessage(listener, buffer, buffer.Length, out received, out error);
            string payload = System.Text.Encoding.ASCII.GetString(buffer, 0, received);
            Transport.StopBroadcastDiscovery();
            var clock = System.Diagnostics.Stopwatch.StartNew();
            while (Transport.IsBroadcastDiscoveryRunning() && clock.ElapsedMilliseconds < 20000) System.Threading.Thread.Sleep(1);
            bool stillRunning = Transport.IsBroadcastDiscoveryRunning();
            bool removed = Transport.RemoveHost(sender);
            bool removedUnknown = Transport.RemoveHost(40);
            // A host on every address may hear the sender as an IPv4 address mapped into IPv6.
            bool loopback = address.EndsWith("127.0.0.1");
            bool ownPort = senderPort != 0 && senderPort != listenerPort;
            return result + " | " + kind + " " + loopback + " " + ownPort + " " + payload + " | " + stillRunning + " | " +
                   removed + " " + removedUnknown;
        }

        // Two hosts of one service on loopback: the send-size codes, then a message of 2000 bytes
        // received first into a 16-byte array under a size of 4096 and then into one that holds it:
        // "empty-sent code long-sent code | kind error received untouched | kind error received same".
        public static string SizesOnLoopback(string port)
        {
            Transport.Initialize(new TransportConfig());
            var config = new ConnectionConfig();
            config.AddChannel(4);
            int server = Transport.AddHostAt(new HostTopology(config, 4), "127.0.0.1", int.Parse(port), 0, 0);
            int client = Transport.AddHostAt(new HostTopology(config, 4), "127.0.0.1", 0, 0, 0);
            byte error;
            int connection = Transport.Connect(client, "127.0.0.1", int.Parse(port), 0, out error);
            int received;
            int serverEvent = NextEvent(server, null, 0, out received, out error);
            int clientEvent = NextEvent(client, null, 0, out received, out error);
            if (serverEvent != 1 || clientEvent != 1) return "not connected: " + serverEvent + " " + clientEvent;

            byte emptyError, longError;
            bool emptySent = Transport.Send(client, connection, 0, new byte[16], 0, out emptyError);
            bool longSent = Transport.Send(client, connection, 0, new byte[65528], 65528, out longError);
            var message = new byte[2000];
            for (int i = 0; i < message.Length; ++i) message[i] = (byte)(i * 7 + 1);
            byte sendError;
            if (!Transport.Send(client, connection, 0, message, message.Length, out sendError)) return "send failed " + sendError;

            var small = new byte[16];
            int smallKind = NextEvent(server, small, 4096, out received, out error);
            bool untouched = Array.TrueForAll(small, b => b == 0);
            string first = smallKind + " " + error + " " + received + " " + untouched;
            var large = new byte[4096];
            int largeKind = NextEvent(server, large, 4096, out received, out error);
            bool same = received == message.Length;
            for (int i = 0; same && i < message.Length; ++i) same = large[i] == message[i];
            return emptySent + " " + emptyError + " " + longSent + " " + longError + " | " + first + " | " + largeKind + " " +
                   error + " " + received + " " + same;
        }

        public static string SessionResults()
        {
            var session = new AnalyticsSession();
            var results = new List<int>();
            results.Add((int)session.Flush());
            results.Add((int)session.SetUserGender(1));
            results.Add((int)session.SetUserBirthYear(1990));
            results.Add((int)session.SetUserId("player"));
            results.Add((int)session.SendNamedEvent("started"));
            results.Add((int)session.SendTransaction("sword", 1.5, "EUR"));
            results.Add((int)session.SendTransactionWithReceipt("sword", 1.5, "EUR", null, null, true));
            results.Add((int)session.SendCustomEvent(new CustomEvent("level")));
            session.Dispose();
            results.Add((int)session.SetUserGender(1));
            return string.Join(" ", results.ConvertAll(r => r.ToString()).ToArray());
        }

        // Three parameters of three kinds, then the send: "added added added result".
        public static string SendThreeParameters()
        {
            var session = new AnalyticsSession();
            var level = new CustomEvent("level_done");
            bool score = level.AddInt("score", 42);
            bool delta = level.AddSByte("delta", -3);
            bool map = level.AddText("map", "north");
            bool again = level.AddInt("score", 1);
            int result = (int)session.SendCustomEvent(level);
            session.Dispose();
            return score + " " + delta + " " + map + " " + again + " " + result;
        }

        public static string EventWithoutRecord()
        {
            var level = new CustomEvent("level");
            var results = new List<string>();
            results.Add(Raised(() => level.AddBool("a", true)));
            results.Add(Raised(() => level.AddUShort("b", 7)));
            results.Add(Raised(() => level.AddText("c", "d")));
            return string.Join(" ", results.ToArray());
        }

        public static string ReporterSwitch()
        {
            ExceptionReporting.userEnabled = true;
            return ExceptionReporting.userEnabled.ToString();
        }
    }
}
