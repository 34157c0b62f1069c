// Arbitrary bytes as one script line: through the C function (up to the first NUL) and through
// the interpreter with every byte.
#include "library.h"
#include "scriptinterpreter.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int calls = 0;
    if (++calls % 1000 == 0)
        Kavelo_Clear(); // keeps the element store small over a long run
    const std::string line(reinterpret_cast<const char *>(data), size);
    Kavelo_ScriptCommand(line.c_str());
    kavelo::ScriptInterpreter(kavelo::store()).run(line);
    return 0;
}
