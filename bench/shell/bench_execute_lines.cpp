// Runs 100,000 lines through ExecuteCommandLine with the shell window shown, the event loop
// turning after every 100 lines as it would while lines arrive, and prints the cost per line of
// each block of 10,000: the last block should cost what the first did. The library is the
// recording double. Usage: bench_execute_lines [lines]
#include "uKaveloSDKShell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int lines = argc > 1 ? std::max(10000, std::atoi(argv[1])) : 100000;
    const int block = 10000;

    TSDKShellForm form({});
    form.show();
    QCoreApplication::processEvents();

    std::printf("platform %s, %d lines\n", qPrintable(QGuiApplication::platformName()), lines);
    QElapsedTimer total;
    total.start();
    double first = 0, last = 0;
    for (int done = 0; done < lines; done += block) {
        QElapsedTimer timer;
        timer.start();
        for (int i = done; i < done + block; ++i) {
            form.processor().ExecuteCommandLine(
                QStringLiteral("POINT %1 %2 1 255").arg(i % 1000).arg(i / 1000));
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const double perLine = timer.nsecsElapsed() / 1000.0 / block;
        if (done == 0)
            first = perLine;
        last = perLine;
        std::printf("lines %6d..%6d  %7.2f us per line\n", done + 1, done + block, perLine);
    }
    const double seconds = total.nsecsElapsed() / 1e9;
    std::printf("total %.2f s; first 10,000 %.2f us per line, last 10,000 %.2f us per line "
                "(ratio %.2f)\n",
        seconds, first, last, last / first);
    const QString count = QLocale(QLocale::English).toString(lines);
    std::printf("KAVELO-BENCH\tshell: ExecuteCommandLine with the window, %s lines, total\t%.2f\ts"
                "\t-\t-\n",
        qPrintable(count), seconds);
    std::printf("KAVELO-BENCH\tshell: ExecuteCommandLine per line, last 10,000\t%.2f\tµs"
                "\tshell: ExecuteCommandLine per line, first 10,000\t%.2f\n",
        last, first);
    std::printf("output lines %d, recent lines %d\n", form.processor().outputLines().count(),
        form.processor().recentLines().count());
    return 0;
}
