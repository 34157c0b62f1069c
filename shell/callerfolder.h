// A forwarded line's relative file names mean the sender's folder: the line runs with the
// process's working folder set to it, and the shell's own folder comes back afterwards. The
// working folder is the process's, not the thread's: nothing else in the shell opens files by
// relative names while a line runs (the library reads a line's files within its call).
#pragma once

#include <string>

class CallerFolder
{
public:
    // Enters the folder; an empty folder leaves the shell's own.
    explicit CallerFolder(const std::string &folder);
    // Returns to the folder the process had before.
    ~CallerFolder();
    CallerFolder(const CallerFolder &) = delete;
    CallerFolder &operator=(const CallerFolder &) = delete;

    // False when the folder could not be entered (nothing changed).
    bool entered() const { return FEntered; }

private:
    int FOwnFolder = -1;
    bool FEntered = true;
};
