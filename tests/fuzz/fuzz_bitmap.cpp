// Arbitrary bytes as an image file for Kavelo_BitmapByFile.
#include "uKavelo.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Pictures of hundreds of megabytes are legal but make for a slow search.
    QImageReader::setAllocationLimit(32);
    static QTemporaryFile file;
    if (!file.isOpen() && !file.open())
        return 0;
    file.resize(0);
    file.seek(0);
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.flush();
    const QByteArray name = QFile::encodeName(file.fileName());
    const ElementID id = Kavelo_BitmapByFile(0, 0, name.constData(), 16711935);
    if (id >= 0)
        Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
    return 0;
}
