/* Linked into every test program of the race-detector build.
 *
 * Qt starts a program (QProcess) with clone(CLONE_VM | CLONE_VFORK): the child runs in the
 * parent's memory until it replaces itself. The race detector's clone handling takes every clone
 * for a fork and, in the child, resets its own state for a single-threaded process: in shared
 * memory that is the parent's state. The parent then dies at its next thread ("starting new
 * threads after multi-threaded fork") or reports races between threads it no longer tells apart.
 * A clone that shares memory therefore goes straight to the C library; any other keeps the
 * detector's handling. A definition in the program comes before the detector's in the lookup. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

typedef int (*CloneFunction)(int (*)(void *), void *, int, void *, ...);

static CloneFunction cloneOf(void *library)
{
    return library ? (CloneFunction)dlsym(library, "clone") : NULL;
}

int clone(int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    va_list more;
    va_start(more, argument);
    pid_t *parentTid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    pid_t *childTid = va_arg(more, pid_t *);
    va_end(more);

    static CloneFunction libc;
    static CloneFunction detector;
    if (!libc)
        libc = cloneOf(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD));
    if (!detector)
        detector = cloneOf(RTLD_NEXT);
    CloneFunction chosen = (flags & CLONE_VM) || !detector ? libc : detector;
    return chosen(function, stack, flags, argument, parentTid, tls, childTid);
}
