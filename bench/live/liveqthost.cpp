// The live overlay from a Qt host: a QGuiApplication on the platform QT_QPA_PLATFORM names, whose
// event loop also runs the library's. Frames are drawn on the GUI thread from a precise
// single-shot timer set for each frame's start.
//
// Usage: liveqthost BOXES replaced|inplace SECONDS (the output: liveworkload.h)
#include "liveworkload.h"

#include <QGuiApplication>
#include <QTimer>

#include <memory>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    live::Options options;
    if (!live::parseOptions(argc, argv, options))
        return 2;
    if (!live::available(options)) {
        live::say("unavailable");
        return 0;
    }
    live::Scene scene(options);
    std::unique_ptr<live::FrameClock> clock;
    int k = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);

    // The timer's milliseconds rounded up: a frame never starts before its time.
    auto schedule = [&] {
        const auto wait = clock->nextStart() - live::Clock::now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        timer.start(int(std::max<long long>(0, ms)));
    };
    auto finish = [&] {
        clock->printResult();
        QCoreApplication::quit();
    };
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (!clock) {
            live::say("start");
            clock = std::make_unique<live::FrameClock>(options.seconds, scene);
        } else {
            clock->frameBegins();
            if (!scene.frame(++k, clock->stop())) {
                clock->frameStopped();
                finish();
                return;
            }
            clock->frameEnds();
        }
        if (clock->done())
            finish();
        else
            schedule();
    });

    // The first paint of the scene is not part of the frames.
    QTimer::singleShot(0, &app, [&] {
        scene.make();
        timer.start(300);
    });
    return app.exec();
}
