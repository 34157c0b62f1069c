// One million mouse-move notifications through the demo window's log, events processed after
// every 100 as a live window would. Prints the cost per notification for each block of 100,000,
// in all, in the handler (log insert), in the event passes (painting) and in processor time: it
// should stay flat as the log grows. Run by hand: QT_QPA_PLATFORM=offscreen (or on a display).
#include "logview.h"
#include "uKaveloDemo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <cstdio>
#include <ctime>

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// This thread's processor time in nanoseconds: steadier than the wall clock on a busy machine.
qint64 threadNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int total = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const int block = std::max(1, total / 10);

    TKaveloDemoForm form;
    form.show();
    QApplication::processEvents();
    const long startKb = residentKilobytes();

    std::printf("%13s %10s %10s %10s %10s %8s\n", "notifications", "us/notif.", "handler", "events",
        "cpu", "RSS MB");
    QElapsedTimer all;
    all.start();
    QElapsedTimer timer;
    timer.start();
    qint64 cpuStart = threadNanoseconds();
    QElapsedTimer part;
    double firstBlockUs = 0, lastBlockUs = 0;
    qint64 handlerNs = 0;
    qint64 eventsNs = 0;
    for (int i = 1; i <= total; ++i) {
        part.start();
        KaveloNotifyEvent event(
            WM_OVERLAYELEMENT_MOUSEMOVE, i % 50, Kavelo_MakePosition(i % 1920, i % 1080));
        QApplication::sendEvent(&form, &event);
        handlerNs += part.nsecsElapsed();
        if (i % 100 == 0) {
            part.start();
            QApplication::processEvents();
            eventsNs += part.nsecsElapsed();
        }
        if (i % block == 0) {
            const qint64 cpuNow = threadNanoseconds();
            lastBlockUs = timer.nsecsElapsed() / 1000.0 / block;
            if (i == block)
                firstBlockUs = lastBlockUs;
            std::printf("%13d %10.2f %10.2f %10.2f %10.2f %8.1f\n", i, lastBlockUs,
                handlerNs / 1000.0 / block, eventsNs / 1000.0 / block,
                (cpuNow - cpuStart) / 1000.0 / block, residentKilobytes() / 1024.0);
            std::fflush(stdout);
            timer.restart();
            cpuStart = cpuNow;
            handlerNs = eventsNs = 0;
        }
    }
    const double seconds = all.nsecsElapsed() / 1e9;
    std::printf("total %.2f s for %d notifications, log %zu lines, +%.1f MB\n", seconds, total,
        form.log().size(), (residentKilobytes() - startKb) / 1024.0);
    std::printf("top line: %s\n", qPrintable(form.log().line(0)));
    const QLocale english(QLocale::English);
    std::printf("KAVELO-BENCH\tdemo log: %s notifications, total\t%.2f\ts\t-\t-\n",
        qPrintable(english.toString(total)), seconds);
    const QString blockText = english.toString(block);
    std::printf("KAVELO-BENCH\tdemo log: per notification, last %s\t%.2f\tµs"
                "\tdemo log: per notification, first %s\t%.2f\n",
        qPrintable(blockText), lastBlockUs, qPrintable(blockText), firstBlockUs);
    return 0;
}
