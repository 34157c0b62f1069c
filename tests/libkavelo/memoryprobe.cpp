// Runs one library call in a process of its own and reports its result and how far the resident
// size rose during the call (peak minus the size before), so tests can bound what a call costs.
//
//   kavelo_memoryprobe bitmap FILE        Kavelo_BitmapByFile on FILE
//   kavelo_memoryprobe polyline-lowmem    Kavelo_Polyline of the largest legal size, with the
//                                         address space limited to a few megabytes above use
//   kavelo_memoryprobe line-lowmem        Kavelo_ScriptCommand of a line of one-word arguments at
//                                         the line bound, under the same limit
//
// Output: "<result> <peak rise in KiB>".
#include "inputlimits.h"
#include "uKavelo.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// A field of /proc/self/status in KiB.
long statusKiB(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts a fresh peak: from here VmHWM counts anew.
long resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKiB("VmRSS:");
}

bool limitAddressSpace(long extraKiB)
{
    const long size = statusKiB("VmSize:");
    const rlim_t limit = rlim_t(size + extraKiB) * 1024;
    const rlimit value { limit, limit };
    return size > 0 && setrlimit(RLIMIT_AS, &value) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    int result = 0;
    long before = 0;
    if (mode == "bitmap" && args.size() == 3) {
        const QByteArray name = QFile::encodeName(args[2]);
        before = resetPeak();
        result = Kavelo_BitmapByFile(0, 0, name.constData(), 16711935);
    } else if (mode == "polyline-lowmem") {
        const std::vector<int32_t> points(size_t(kavelo::limits::MaxPolylinePoints) * 2, 7);
        before = resetPeak();
        if (!limitAddressSpace(2048))
            return 2;
        result = Kavelo_Polyline(points.data(), int32_t(points.size() / 2), 255);
    } else if (mode == "line-lowmem") {
        std::string line = "POINT";
        while (line.size() + 2 <= kavelo::limits::MaxScriptLineBytes)
            line += " 1";
        before = resetPeak();
        if (!limitAddressSpace(2048))
            return 2;
        result = Kavelo_ScriptCommand(line.c_str());
    } else {
        return 2;
    }
    std::printf("%d %ld\n", result, statusKiB("VmHWM:") - before);
    return 0;
}
