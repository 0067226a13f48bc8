// Prints 1 when the process PID is an elevated copy of PROGRAM, as seen by whoever runs this.
#include "startup/serviceshutdown.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::puts(isElevatedCopy(std::atoll(argv[1]), QString::fromLocal8Bit(argv[2])) ? "1" : "0");
    return 0;
}
