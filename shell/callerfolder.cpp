#include "callerfolder.h"

#include <fcntl.h>
#include <unistd.h>

CallerFolder::CallerFolder(const std::string &folder)
{
    if (folder.empty())
        return;
    // Held open, the shell's own folder comes back even if it is renamed meanwhile.
    FOwnFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    FEntered = FOwnFolder >= 0 && ::chdir(folder.c_str()) == 0;
    if (!FEntered && FOwnFolder >= 0) {
        ::close(FOwnFolder);
        FOwnFolder = -1;
    }
}

CallerFolder::~CallerFolder()
{
    if (FOwnFolder < 0)
        return;
    [[maybe_unused]] const int back = ::fchdir(FOwnFolder);
    ::close(FOwnFolder);
}
