// The script shell. A start while another shell runs hands its command line to that shell and
// ends, loading nothing but the C++ runtime; only the start that becomes the running shell loads
// the window module (Qt and the overlay library) and opens the window.
#include "displayname.h"
#include "instancesocket.h"
#include "shellwindow.h"

#include <cstdio>
#include <dlfcn.h>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace {

// The window module in the private library folder, found from the program's own file so that
// the install can be moved to any prefix.
std::string windowModulePath()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return KAVELO_SHELL_WINDOW_MODULE;
    std::string file(path, static_cast<std::size_t>(length));
    return file.substr(0, file.rfind('/') + 1)
        + KAVELO_SHELL_MODULE_SUBDIR "/" KAVELO_SHELL_WINDOW_MODULE;
}

} // namespace

int main(int argc, char **argv)
{
    // One running shell per user and display: starts on other displays reach other shells. A
    // forwarded line's relative file names mean this start's folder.
    const bool hasArguments = argc > 1;
    const InstanceRole role = SettleInstance(InstanceSocketName(::geteuid(), CurrentDisplayName()),
        hasArguments, JoinArguments(argc, argv), hasArguments ? CurrentFolder() : std::string());
    if (!role.runShell) {
        // The library's answer, as the window's "OUT: " line shows it, for scripts to keep.
        if (role.answer)
            std::printf("%d\n", static_cast<int>(*role.answer));
        return role.exitCode;
    }

    void *module = ::dlopen(windowModulePath().c_str(), RTLD_NOW | RTLD_GLOBAL);
    auto run = module
        ? reinterpret_cast<KaveloSDKShellRunFunction>(::dlsym(module, KAVELO_SHELL_WINDOW_ENTRY))
        : nullptr;
    if (!run) {
        std::fprintf(stderr, "KaveloSDKShell: cannot load the window: %s\n", ::dlerror());
        return 1;
    }
    return run(argc, argv, role.listenSocket);
}
