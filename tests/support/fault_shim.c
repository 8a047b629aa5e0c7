// A preloaded library that stops a process at one chosen call that changes the file system.
//
// It counts, across all threads, every call that opens a file or changes what the file system holds
// (writes, flushes, truncations, renames, links, removals, new folders, permission changes); writes to
// the standard streams are not counted. Driven by the environment:
//   ORVANTA_FAULT_AT     the call to stop at, from 1 (0 or unset: only count)
//   ORVANTA_FAULT_KIND   "kill": SIGKILL before the call runs; "refuse": the call fails without running,
//                        with ENOSPC where a full disk would say so and EIO elsewhere
//   ORVANTA_FAULT_TALLY  a file that receives the number of calls counted, at a normal exit
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Shared by all threads. The atomic increment gives each counted call a number of its own, so
// exactly one call can match `stop_at`.
static atomic_long calls;
// Values of 0 or less never stop a call. Until the constructor has run the value is -1, so calls
// made that early are counted but go through.
static long stop_at = -1;
static int refuse = 0;

// Runs when the library is loaded, before `main`, so the settings are in place for the program's
// own calls.
__attribute__((constructor)) static void read_settings(void)
{
    char const* at = getenv("ORVANTA_FAULT_AT");
    char const* kind = getenv("ORVANTA_FAULT_KIND");
    // `atol` gives 0 for text that is not a number, which means counting only.
    stop_at = at ? atol(at) : 0;
    // Only the exact word "refuse" selects refusal; an unset or different kind leaves 0, which
    // kills.
    refuse = kind && strcmp(kind, "refuse") == 0;
}

// Runs when the process returns from `main` or calls `exit`. A process ended by SIGKILL or `_exit`
// does not get here, so it leaves no tally.
__attribute__((destructor)) static void write_tally(void)
{
    char const* tally = getenv("ORVANTA_FAULT_TALLY");
    if (!tally)
        return;
    // Looked up directly, as is the `write` below, because the wrappers in this library would
    // count the tally's own calls and could even stop at them.
    static int (*real_open)(char const*, int, ...);
    real_open = (int (*)(char const*, int, ...))dlsym(RTLD_NEXT, "open");
    int fd = real_open(tally, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char text[32];
    // After 37 counted calls the file holds "37" and a line end, 3 bytes.
    int length = snprintf(text, sizeof text, "%ld\n", atomic_load(&calls));
    ssize_t (*real_write)(int, void const*, size_t) =
        (ssize_t(*)(int, void const*, size_t))dlsym(RTLD_NEXT, "write");
    (void)real_write(fd, text, (size_t)length);
    close(fd);
}

// Whether this call is the one to stop at: kills the process, or answers 1 with errno set to `error`.
static int stop_here(int error)
{
    // `atomic_fetch_add` returns the value before the addition, so adding 1 numbers the calls from
    // 1. With `stop_at` 3, the third call finds 2, gets index 3 and is stopped; the fourth gets 4
    // and runs, so a refusal hits one call and later ones succeed again.
    long const index = atomic_fetch_add(&calls, 1) + 1;
    if (stop_at <= 0 || index != stop_at)
        return 0;
    if (!refuse) {
        // The wrapped call must not run after this. The endless pause keeps the thread from
        // returning to its wrapper before the signal has ended the process.
        kill(getpid(), SIGKILL);
        for (;;)
            pause();
    }
    // Set last, so that the caller sees this value: the wrappers look up the real function before
    // they call `stop_here` and return at once afterwards.
    errno = error;
    return 1;
}

// Gives the wrapper a static pointer to the real function, with the type taken from the header's
// declaration. RTLD_NEXT searches the libraries after this one; an ordinary call by name would
// lead back into the wrapper and never end. The macro leaves out its last semicolon, so it is used
// as a statement.
#define REAL(name)                                                                                           \
    static __typeof__(&name) real_##name;                                                                    \
    if (!real_##name)                                                                                        \
    real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

// The caller passes a mode only when the flags can create a file, and reading an argument that was
// not passed is undefined. In the other cases the result is 0, which the real call ignores.
static mode_t mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

// open and openat, the latter with the folder first.
#define NO_FOLDER
// The comma belongs to the macro, so that for `open` and `open64` the folder and its comma vanish
// together and the parameter list starts at `path`.
#define FOLDER_PARAMETER int folder,
#define FOLDER_ARGUMENT folder,
// Every open is counted, also one that only reads. Creating a file can run out of space and is
// refused with ENOSPC, any other open with EIO. The real function always receives a mode, since
// the arguments after `flags` cannot be handed on as they came.
#define OPEN_LIKE(name, folder_parameter, folder_argument)                                                   \
    int name(folder_parameter char const* path, int flags, ...)                                              \
    {                                                                                                        \
        va_list arguments;                                                                                   \
        va_start(arguments, flags);                                                                          \
        mode_t const mode = mode_of(flags, arguments);                                                       \
        va_end(arguments);                                                                                   \
        REAL(name);                                                                                          \
        if (stop_here((flags & O_CREAT) ? ENOSPC : EIO))                                                     \
            return -1;                                                                                       \
        return real_##name(folder_argument path, flags, mode);                                               \
    }
// Programs built for large files call the names ending in 64, so each of those needs its own
// wrapper; otherwise their calls would pass uncounted.
OPEN_LIKE(open, NO_FOLDER, NO_FOLDER)
OPEN_LIKE(open64, NO_FOLDER, NO_FOLDER)
OPEN_LIKE(openat, FOLDER_PARAMETER, FOLDER_ARGUMENT)
OPEN_LIKE(openat64, FOLDER_PARAMETER, FOLDER_ARGUMENT)

FILE* fopen(char const* path, char const* mode)
{
    REAL(fopen);
    // Only a mode that reads without "+" gets EIO: "r" and "rb" do, while "r+", "w" and "a" may
    // write and get ENOSPC.
    if (stop_here(strchr(mode, 'r') && !strchr(mode, '+') ? EIO : ENOSPC))
        return NULL;
    return real_fopen(path, mode);
}
FILE* fopen64(char const* path, char const* mode)
{
    // Counted once, inside `fopen`. A `stop_here` here as well would use up two numbers for one
    // call.
    return fopen(path, mode);
}

// Goes by the number alone: 0, 1 and 2. A negative descriptor is not a standard stream and is
// counted.
#define STANDARD_STREAM(fd) ((fd) >= 0 && (fd) <= 2)

ssize_t write(int fd, void const* bytes, size_t size)
{
    REAL(write);
    // The order matters because `stop_here` also counts: the stream test comes first, so printing
    // does not shift the numbers of the file calls.
    if (!STANDARD_STREAM(fd) && stop_here(ENOSPC))
        return -1;
    return real_write(fd, bytes, size);
}

ssize_t writev(int fd, struct iovec const* parts, int count)
{
    REAL(writev);
    // All parts together count as one call, so a stop leaves either none of them written or, at
    // another index, the call untouched.
    if (!STANDARD_STREAM(fd) && stop_here(ENOSPC))
        return -1;
    return real_writev(fd, parts, count);
}

// No test for the standard streams here: a write at an offset is counted whatever its descriptor.
#define PWRITE_LIKE(name)                                                                                    \
    ssize_t name(int fd, void const* bytes, size_t size, off_t offset)                                       \
    {                                                                                                        \
        REAL(name);                                                                                          \
        if (stop_here(ENOSPC))                                                                               \
            return -1;                                                                                       \
        return real_##name(fd, bytes, size, offset);                                                         \
    }
PWRITE_LIKE(pwrite)
PWRITE_LIKE(pwrite64)

#define ONE_FD(name, error)                                                                                  \
    int name(int fd)                                                                                         \
    {                                                                                                        \
        REAL(name);                                                                                          \
        if (stop_here(error))                                                                                \
            return -1;                                                                                       \
        return real_##name(fd);                                                                              \
    }
ONE_FD(fsync, EIO)
ONE_FD(fdatasync, EIO)

#define TRUNCATE_LIKE(name)                                                                                  \
    int name(int fd, off_t length)                                                                           \
    {                                                                                                        \
        REAL(name);                                                                                          \
        if (stop_here(ENOSPC))                                                                               \
            return -1;                                                                                       \
        return real_##name(fd, length);                                                                      \
    }
TRUNCATE_LIKE(ftruncate)
TRUNCATE_LIKE(ftruncate64)

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    // Reserving room is where a full disk shows itself early, hence ENOSPC.
    REAL(fallocate);
    if (stop_here(ENOSPC))
        return -1;
    return real_fallocate(fd, mode, offset, length);
}

int fchmod(int fd, mode_t mode)
{
    REAL(fchmod);
    // A permission change needs no new data blocks, so its refusal is reported as a device error.
    if (stop_here(EIO))
        return -1;
    return real_fchmod(fd, mode);
}

int rename(char const* from, char const* to)
{
    REAL(rename);
    // A stop leaves both names as they were. If a program replaces a file by open, write, fsync
    // and rename, stopping at call 4 leaves the finished new file beside the old one.
    if (stop_here(ENOSPC))
        return -1;
    return real_rename(from, to);
}

int renameat(int from_folder, char const* from, int to_folder, char const* to)
{
    REAL(renameat);
    if (stop_here(ENOSPC))
        return -1;
    return real_renameat(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, char const* from, int to_folder, char const* to, unsigned flags)
{
    REAL(renameat2);
    if (stop_here(ENOSPC))
        return -1;
    // The flags go through unchanged, so a rename that must not replace its target keeps that
    // promise when it is not stopped.
    return real_renameat2(from_folder, from, to_folder, to, flags);
}

int linkat(int from_folder, char const* from, int to_folder, char const* to, int flags)
{
    REAL(linkat);
    if (stop_here(ENOSPC))
        return -1;
    return real_linkat(from_folder, from, to_folder, to, flags);
}

int link(char const* from, char const* to)
{
    REAL(link);
    if (stop_here(ENOSPC))
        return -1;
    return real_link(from, to);
}

// Removals give space back, so a full disk is no reason for them to fail; they are refused with
// EIO and the entry stays.
#define ONE_PATH(name)                                                                                       \
    int name(char const* path)                                                                               \
    {                                                                                                        \
        REAL(name);                                                                                          \
        if (stop_here(EIO))                                                                                  \
            return -1;                                                                                       \
        return real_##name(path);                                                                            \
    }
ONE_PATH(unlink)
ONE_PATH(rmdir)
ONE_PATH(remove)

int unlinkat(int folder, char const* path, int flags)
{
    // With AT_REMOVEDIR in `flags` this removes a folder, so one wrapper covers both kinds of
    // removal.
    REAL(unlinkat);
    if (stop_here(EIO))
        return -1;
    return real_unlinkat(folder, path, flags);
}

int mkdir(char const* path, mode_t mode)
{
    // A new folder takes up space, so it is refused as on a full disk, and nothing is created.
    REAL(mkdir);
    if (stop_here(ENOSPC))
        return -1;
    return real_mkdir(path, mode);
}

int mkdirat(int folder, char const* path, mode_t mode)
{
    REAL(mkdirat);
    if (stop_here(ENOSPC))
        return -1;
    return real_mkdirat(folder, path, mode);
}
