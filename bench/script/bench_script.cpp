// Script lines per second through Kavelo_ScriptCommand (parse and make; without a display nothing
// is drawn), beside a plain sscanf of the same lines.
#include "uKavelo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const lines[] = {
    "POINT 50 50 1 255",
    "LINE 0 0 SCREENWIDTH SCREENHEIGHT 0",
    "RECTANGLE 100 110 200 220 65535",
    "ELLIPSE 250 200 400 300 65280",
    "POLYLINE 3 10 11 100 50 30 200 400",
    "TEXT 300 400 ''Let's DANCE'' ''Arial'' 36 0 1 16711680",
    "OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETCOLOR PREVIOUSCREATEDELEMENT 0 0 0",
};
constexpr int lineCount = sizeof(lines) / sizeof(lines[0]);
constexpr int total = 2000000;
constexpr int clearEvery = 100'000;

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main()
{
    // The library would draw on a display it finds: this is the interpreter's and the store's
    // figure alone.
    unsetenv("DISPLAY");
    using clock = std::chrono::steady_clock;
    long long checksum = 0;

    auto start = clock::now();
    for (int i = 0; i < total; ++i) {
        if (i % clearEvery == 0)
            Kavelo_Clear();
        checksum += Kavelo_ScriptCommand(lines[i % lineCount]);
    }
    const double script = seconds(clock::now() - start);
    Kavelo_Clear();

    start = clock::now();
    for (int i = 0; i < total; ++i) {
        char word[64];
        int a = 0, b = 0, c = 0, d = 0;
        unsigned e = 0;
        checksum
            += std::sscanf(lines[i % lineCount], "%63s %d %d %d %d %u", word, &a, &b, &c, &d, &e);
        checksum += a + b + c + d + int(e);
    }
    const double scanf = seconds(clock::now() - start);

    std::printf("script lines: %d in %.3f s (%.0f lines/s); sscanf: %.3f s (%.0f lines/s); "
                "checksum %lld\n",
        total, script, total / script, scanf, total / scanf, checksum);
    std::printf("KAVELO-BENCH\tscript lines per second (Kavelo_ScriptCommand)\t%.0f\tlines/s\t"
                "sscanf of the same lines\t%.0f\n",
        total / script, total / scanf);
    return 0;
}
