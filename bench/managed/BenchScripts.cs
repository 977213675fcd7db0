// Managed code the benchmarks call.
namespace BenchScripts
{
    public static class Calls
    {
        public static int AddOne(int x) { return x + 1; }
    }
}
