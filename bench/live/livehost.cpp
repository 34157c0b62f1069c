// The live overlay from a host without Qt: plain C++ over the library's public header, the library
// drawing on a thread of its own. Frames are drawn on the main thread, which sleeps until each
// frame's start.
//
// Usage: livehost BOXES replaced|inplace SECONDS (the output: liveworkload.h)
#include "liveworkload.h"

#include <thread>

int main(int argc, char **argv)
{
    live::Options options;
    if (!live::parseOptions(argc, argv, options))
        return 2;
    if (!live::available(options)) {
        live::say("unavailable");
        return 0;
    }
    live::Scene scene(options);
    scene.make();
    // The first paint of the scene is not part of the frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    live::say("start");
    live::FrameClock clock(options.seconds, scene);
    for (int k = 1; !clock.done(); ++k) {
        std::this_thread::sleep_until(clock.nextStart());
        clock.frameBegins();
        if (!scene.frame(k, clock.stop())) {
            clock.frameStopped();
            break;
        }
        clock.frameEnds();
    }
    clock.printResult();
    return 0;
}
