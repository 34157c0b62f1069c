// Arbitrary bytes as an image file for Kavelo_BitmapByFile.
#include "fuzzfile.h"
#include "uKavelo.h"

#include <QFile>
#include <QImageReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Pictures of hundreds of megabytes are legal but make for a slow search.
    QImageReader::setAllocationLimit(32);
    const QString name = writeFuzzFile(data, size);
    if (name.isEmpty())
        return 0;
    const QByteArray encoded = QFile::encodeName(name);
    const ElementID id = Kavelo_BitmapByFile(0, 0, encoded.constData(), 16711935);
    if (id >= 0)
        Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
    return 0;
}
