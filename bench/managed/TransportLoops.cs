// The managed side of the transport binding benchmark: two hosts of one service joined on loopback,
// and a loop of sends of 1 KiB from one to the other that drains the receiving host every 256 sends.
using GameEngine.Networking;

namespace TransportLoops
{
    public static class Sends
    {
        static int server = -1;
        static int client = -1;
        static int connection;
        public static int ServerHost() { return server; }
        public static int ClientHost() { return client; }
        public static int ConnectionId() { return connection; }
        static readonly byte[] message = new byte[1024];
        static readonly byte[] incoming = new byte[2048];

        // The next event of a host other than "nothing" within 20 s; 3 when none came.
        static int NextEvent(int host)
        {
            var clock = System.Diagnostics.Stopwatch.StartNew();
            int id, channel, received;
            byte error;
            for (;;)
            {
                int kind = Transport.ReceiveFromHost(host, out id, out channel, incoming, incoming.Length, out received, out error);
                if (kind != 3 || clock.ElapsedMilliseconds > 20000) return kind;
                System.Threading.Thread.Sleep(1);
            }
        }

        // True once both hosts saw the connection.
        public static bool Join(int port)
        {
            Transport.Initialize(new TransportConfig());
            var config = new ConnectionConfig();
            config.AddChannel(0);
            server = Transport.AddHostAt(new HostTopology(config, 4), "127.0.0.1", port, 0, 0);
            client = Transport.AddHostAt(new HostTopology(config, 4), "127.0.0.1", 0, 0, 0);
            byte error;
            connection = Transport.Connect(client, "127.0.0.1", port, 0, out error);
            return NextEvent(server) == 1 && NextEvent(client) == 1;
        }

        // The sends that the service took.
        public static int Loop(int count)
        {
            int sent = 0;
            byte error;
            int id, channel, received;
            for (int i = 0; i < count; ++i)
            {
                if (Transport.Send(client, connection, 0, message, message.Length, out error)) ++sent;
                if ((i & 255) == 255)
                {
                    while (Transport.ReceiveFromHost(server, out id, out channel, incoming, incoming.Length, out received, out error) != 3) {}
                }
            }
            return sent;
        }
    }
}
