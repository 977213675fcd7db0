// An exception thrown at a known line of this file.
using System;
using System.Runtime.CompilerServices;

namespace TestScripts
{
    public static class Thrower
    {
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Throw()
        {
            throw new InvalidOperationException("thrown at the marked line");  // the thrown line
        }

        public static void ThrowFromHere() { Throw(); }
    }
}
