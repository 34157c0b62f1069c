// Arbitrary bytes as a script file.
#include "fuzzfile.h"
#include "library.h"
#include "scriptinterpreter.h"

// Runs each input from a file against the shared store, then clears it so no elements reach the
// next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = writeFuzzFile(data, size);
    if (name.isEmpty())
        return 0;
    kavelo::ScriptInterpreter(kavelo::store()).runFile(name);
    Kavelo_Clear();
    return 0;
}
