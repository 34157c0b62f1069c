// The cost of the largest inputs the library takes, and of refusing the worst it is sent: time of
// each call (headless: without a display the library draws nowhere).
#include "uKavelo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

double millisecondsOf(auto call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Times the call, then reports it with the result it left.
void report(const char *figure, auto call, const int &result)
{
    const double ms = millisecondsOf(call);
    std::printf("%s: %.1f ms (result %d)\n", figure, ms, result);
    std::printf("KAVELO-BENCH\t%s\t%.1f\tms\t-\t-\n", figure, ms);
}

} // namespace

int main()
{
    // The library would draw on a display it finds: these are the interpreter's and the store's
    // figures alone.
    unsetenv("DISPLAY");
    int result = 0;
    std::string words = "POINT";
    while (words.size() + 2 <= 16 * 1024 * 1024)
        words += " 1";
    report(
        "16 MiB line of words (refused by its count)",
        [&] { result = Kavelo_ScriptCommand(words.c_str()); }, result);

    std::string polyline = "POLYLINE 1000000";
    for (int i = 0; i < 1000000; ++i)
        polyline += " " + std::to_string(i % 4000) + " " + std::to_string(-i % 3000);
    polyline += " 255";
    report(
        "POLYLINE of 1,000,000 points", [&] { result = Kavelo_ScriptCommand(polyline.c_str()); },
        result);

    const std::string text = "TEXT 0 0 ''" + std::string(65536, 'x') + "'' ''Sans'' 4096 0 0 255";
    report(
        "TEXT of 65,536 bytes at size 4096", [&] { result = Kavelo_ScriptCommand(text.c_str()); },
        result);

    const std::vector<int32_t> points(2000000, 9);
    report(
        "Kavelo_Polyline of 1,000,000 points",
        [&] { result = Kavelo_Polyline(points.data(), 1000000, 255); }, result);
    Kavelo_Clear();
    return 0;
}
