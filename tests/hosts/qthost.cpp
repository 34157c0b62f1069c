// A host of the library with a QGuiApplication on whatever platform QT_QPA_PLATFORM names: draws
// one filled rectangle and prints every notification its callback receives, one line each, until
// it reads "quit" (or the end of its input); then its event loop ends and main returns with the
// rectangle still on screen.
//
// Usage: qthost LEFT TOP RIGHT BOTTOM COLOUR
// Output: "notify <message> <id> <value>" per notification, "ready <id>" once drawn.
#include "uKavelo.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace {

std::mutex g_outputLock;

void onNotification(int32_t message, ElementID id, int32_t value, void *)
{
    std::lock_guard guard(g_outputLock);
    std::printf("notify %d %d %d\n", int(message), int(id), int(value));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: qthost LEFT TOP RIGHT BOTTOM COLOUR\n");
        return 2;
    }
    if (Kavelo_SetNotifyCallback(onNotification, nullptr) != KAVELO_OK)
        return 1;
    const ElementID id = Kavelo_Rectangle(args[1].toInt(), args[2].toInt(), args[3].toInt(),
        args[4].toInt(), args[5].toUInt(nullptr, 0));
    const int32_t filled = Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    if (id < 0 || filled != KAVELO_OK) {
        std::fprintf(stderr, "qthost: rectangle %d, fill %d\n", int(id), int(filled));
        return 1;
    }
    {
        std::lock_guard guard(g_outputLock);
        std::printf("ready %d\n", int(id));
        std::fflush(stdout);
    }

    // Standard input is read in the event loop, so that the library's events keep running.
    QByteArray input;
    QSocketNotifier reader(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&reader, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            reader.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(buffer, n);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0; input.remove(0, end + 1)) {
            if (input.left(end).trimmed() == "quit") {
                reader.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
        }
    });
    return app.exec();
}
