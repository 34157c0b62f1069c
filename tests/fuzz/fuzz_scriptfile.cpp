// Arbitrary bytes as a script file.
#include "overlaycore.h"
#include "scriptinterpreter.h"

#include <QFile>
#include <QTemporaryFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryFile file;
    if (!file.isOpen() && !file.open())
        return 0;
    file.resize(0);
    file.seek(0);
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.flush();
    kavelo::ScriptInterpreter(kavelo::OverlayCore::instance()).runFile(file.fileName());
    Kavelo_Clear();
    return 0;
}
