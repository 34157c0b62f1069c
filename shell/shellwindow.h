// The entry of the shell's window module, which the program loads when it is to be the running
// shell.
#pragma once

#define KAVELO_SHELL_WINDOW_MODULE "KaveloSDKShellWindow.so"
#define KAVELO_SHELL_WINDOW_ENTRY "KaveloSDKShellRun"

extern "C" {
// Opens the window, runs the command line's arguments and the event loop until the window is
// closed. listenSocket: the claimed single-instance socket, or -1. Returns the exit code.
typedef int (*KaveloSDKShellRunFunction)(int argc, char **argv, int listenSocket);
__attribute__((visibility("default"))) int KaveloSDKShellRun(
    int argc, char **argv, int listenSocket);
}
