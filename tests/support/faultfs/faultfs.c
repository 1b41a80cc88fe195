// A file-system seam for tests, loaded with LD_PRELOAD into a process under
// test. It watches the files opened under one folder and makes the Nth
// operation on them fail, and every one after it, as a dying or full disk
// does. Settings come from the environment:
//   TALVIS_FAULT_DIR         absolute folder whose files are watched
//   TALVIS_FAULT_AT          N >= 1: operations N, N+1, ... fail; 0 or unset: none
//   TALVIS_FAULT_OPS         which operations count: any of write,sync,read (default write,sync)
//   TALVIS_FAULT_ERRNO       ENOSPC (default), EIO or EROFS
//   TALVIS_FAULT_COUNT_FILE  at exit, the number of counted operations is written here
//   TALVIS_FAULT_TRACE       when set, each counted operation is logged to stderr
//   TALVIS_FAULT_KILL        when set, operation N kills the process (SIGKILL)
//                            before it happens instead of failing: a power cut
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// The kinds are separate bits so that countedOps can hold any set of them. kMaxFd is the size of
// the watched table; descriptors from 65536 up are neither tracked nor counted.
enum { kWrite = 1, kSync = 2, kRead = 4, kMaxFd = 65536 };

static char watchedDir[PATH_MAX];
// Stays 0 when no absolute folder is given, and then no file is watched.
static size_t watchedLength;
static long failAt;
static int countedOps = kWrite | kSync;
static int failErrno = ENOSPC;
// Keeps counting when failAt is 0, so a run without faults tells how many operations there are to
// fail. Threads share it, hence the atomic access.
static long counter;
static int trace;
// One flag per descriptor, set when a file is opened and cleared when it is closed, so that writes
// and reads need no path lookup.
static unsigned char watched[kMaxFd];

// Finds the next definition of the function after this library, normally the C library's, and
// keeps it for later calls. Calling the name directly would come back to the wrapper. It expands
// to a declaration and an if, so it must stand as statements of its own in a function body.
#define REAL(name)                                                                                                    \
    static __typeof__(name) *real_##name;                                                                             \
    if (!real_##name)                                                                                                 \
    real_##name = (__typeof__(name) *)dlsym(RTLD_NEXT, #name)

// Runs when the library is loaded, before the program's main(), so the settings are in place for
// the files the program itself opens.
__attribute__((constructor)) static void setUp(void)
{
    const char *dir = getenv("TALVIS_FAULT_DIR");
    if (dir && dir[0] == '/') {
        snprintf(watchedDir, sizeof watchedDir, "%s", dir);
        watchedLength = strlen(watchedDir);
        // Turns /tmp/t/ into /tmp/t, because isWatchedPath() expects the slash right after the
        // watched prefix.
        while (watchedLength > 1 && watchedDir[watchedLength - 1] == '/')
            watchedDir[--watchedLength] = '\0';
    }
    const char *at = getenv("TALVIS_FAULT_AT");
    failAt = at ? atol(at) : 0;
    const char *ops = getenv("TALVIS_FAULT_OPS");
    if (ops) {
        // A given list replaces the default instead of adding to it: "read" alone leaves writes
        // and syncs uncounted.
        countedOps = 0;
        if (strstr(ops, "write"))
            countedOps |= kWrite;
        if (strstr(ops, "sync"))
            countedOps |= kSync;
        if (strstr(ops, "read"))
            countedOps |= kRead;
    }
    trace = getenv("TALVIS_FAULT_TRACE") != NULL;
    const char *err = getenv("TALVIS_FAULT_ERRNO");
    if (err && strcmp(err, "EIO") == 0)
        failErrno = EIO;
    else if (err && strcmp(err, "EROFS") == 0)
        failErrno = EROFS;
}

// Runs at a normal exit only. A process ended by SIGKILL or _exit() writes no count.
__attribute__((destructor)) static void report(void)
{
    const char *file = getenv("TALVIS_FAULT_COUNT_FILE");
    if (!file)
        return;
    FILE *out = fopen(file, "w");
    if (out) {
        fprintf(out, "%ld\n", __atomic_load_n(&counter, __ATOMIC_SEQ_CST));
        fclose(out);
    }
}

// Compares paths as text after making them absolute. Symbolic links and ".." are not resolved, so
// TALVIS_FAULT_DIR must be spelled the way the program under test spells its paths.
static int isWatchedPath(int dirfd, const char *path)
{
    if (!watchedLength || !path)
        return 0;
    char full[PATH_MAX];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            // readlink() adds no terminating zero, so one byte is kept free for it.
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n <= 0)
                return 0;
            base[n] = '\0';
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    // The character after the prefix decides. With /tmp/t, the path /tmp/t/a.dbf has a slash at
    // index 6 and matches, while /tmp/table has an "a" there and does not.
    return strncmp(full, watchedDir, watchedLength) == 0
           && (full[watchedLength] == '/' || full[watchedLength] == '\0');
}

// Also gets the -1 of a failed open, which the range check drops. Storing 0 matters as much as
// storing 1, since the system reuses descriptor numbers.
static void track(int fd, int on)
{
    if (fd >= 0 && fd < kMaxFd)
        watched[fd] = (unsigned char)on;
}

// 1 when this operation on fd is to fail (errno is set).
static int fails(int fd, int kind)
{
    // Checked before the counter moves, so operations on other files or of other kinds do not use
    // up a number.
    if (fd < 0 || fd >= kMaxFd || !watched[fd] || !(countedOps & kind))
        return 0;
    // The returned value is this call's own number even when threads race. With failAt 3,
    // operations 1 and 2 go through and 3, 4 and so on fail.
    const long n = __atomic_add_fetch(&counter, 1, __ATOMIC_SEQ_CST);
    if (trace) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t len = readlink(link, target, sizeof target - 1);
        target[len > 0 ? len : 0] = '\0';
        fprintf(stderr, "faultfs: %ld %s %s\n", n, kind == kWrite ? "write" : kind == kSync ? "sync" : "read", target);
    }
    if (failAt > 0 && n >= failAt) {
        if (getenv("TALVIS_FAULT_KILL"))
            raise(SIGKILL);
        // Set after the trace output, which could change errno itself.
        errno = failErrno;
        return 1;
    }
    return 0;
}

// O_TMPFILE includes the O_DIRECTORY bit on Linux, so all its bits are compared. A plain & would
// take opening a directory for a call with a mode and read an argument nobody passed.
static int openFlagsNeedMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// Leaves a variable named mode in the wrapper's scope. flags has to be the wrapper's last named
// parameter, as va_start requires. When no mode is needed it stays 0, and the real call ignores
// it.
#define OPEN_BODY(name, call_dirfd, path, flags)                                                                      \
    mode_t mode = 0;                                                                                                  \
    if (openFlagsNeedMode(flags)) {                                                                                   \
        va_list args;                                                                                                 \
        va_start(args, flags);                                                                                        \
        mode = (mode_t)va_arg(args, int);                                                                             \
        va_end(args);                                                                                                 \
    }

// Opening is not an operation of its own: it is neither counted nor made to fail, here or in the
// other opening wrappers. It only marks the new descriptor.
int open(const char *path, int flags, ...)
{
    OPEN_BODY(open, AT_FDCWD, path, flags)
    REAL(open);
    const int fd = real_open(path, flags, mode);
    track(fd, isWatchedPath(AT_FDCWD, path));
    return fd;
}

// The C library exports the 64 names as separate symbols, and programs built for large files may
// call those, so each needs its own wrapper.
int open64(const char *path, int flags, ...)
{
    OPEN_BODY(open64, AT_FDCWD, path, flags)
    REAL(open64);
    const int fd = real_open64(path, flags, mode);
    track(fd, isWatchedPath(AT_FDCWD, path));
    return fd;
}

int openat(int dirfd, const char *path, int flags, ...)
{
    OPEN_BODY(openat, dirfd, path, flags)
    REAL(openat);
    const int fd = real_openat(dirfd, path, flags, mode);
    track(fd, isWatchedPath(dirfd, path));
    return fd;
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    OPEN_BODY(openat64, dirfd, path, flags)
    REAL(openat64);
    const int fd = real_openat64(dirfd, path, flags, mode);
    track(fd, isWatchedPath(dirfd, path));
    return fd;
}

int creat(const char *path, mode_t mode)
{
    REAL(creat);
    const int fd = real_creat(path, mode);
    track(fd, isWatchedPath(AT_FDCWD, path));
    return fd;
}

int mkstemp(char *pattern)
{
    REAL(mkstemp);
    const int fd = real_mkstemp(pattern);
    // The real call has by now replaced the X characters in pattern, so the check sees the final
    // name.
    track(fd, isWatchedPath(AT_FDCWD, pattern));
    return fd;
}

int mkostemp(char *pattern, int flags)
{
    REAL(mkostemp);
    const int fd = real_mkostemp(pattern, flags);
    track(fd, isWatchedPath(AT_FDCWD, pattern));
    return fd;
}

// The C library opens the file internally without coming through the open() wrapper, so the
// stream's descriptor is marked here.
FILE *fopen(const char *path, const char *mode)
{
    REAL(fopen);
    FILE *f = real_fopen(path, mode);
    if (f)
        track(fileno(f), isWatchedPath(AT_FDCWD, path));
    return f;
}

FILE *fopen64(const char *path, const char *mode)
{
    REAL(fopen64);
    FILE *f = real_fopen64(path, mode);
    if (f)
        track(fileno(f), isWatchedPath(AT_FDCWD, path));
    return f;
}

int close(int fd)
{
    REAL(close);
    // Cleared before the real close. Afterwards another thread could be given the same number, and
    // a late clear would wipe the mark of its new file.
    track(fd, 0);
    return real_close(fd);
}

int fclose(FILE *f)
{
    REAL(fclose);
    // Must be read before the real fclose(), after which f is no longer valid.
    const int fd = fileno(f);
    // Closing writes out what stdio still buffers.
    const int failed = fails(fd, kWrite);
    track(fd, 0);
    // Called even when a failure is due, so the stream and its descriptor are released; only the
    // result and errno are then replaced.
    const int rc = real_fclose(f);
    if (failed) {
        errno = failErrno;
        return EOF;
    }
    return rc;
}

// A failing write passes nothing on and returns -1; partial writes are not imitated. The other
// write wrappers follow the same pattern.
ssize_t write(int fd, const void *buf, size_t n)
{
    REAL(write);
    if (fails(fd, kWrite))
        return -1;
    return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset)
{
    REAL(pwrite);
    if (fails(fd, kWrite))
        return -1;
    return real_pwrite(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t offset)
{
    REAL(pwrite64);
    if (fails(fd, kWrite))
        return -1;
    return real_pwrite64(fd, buf, n, offset);
}

// Counts as one operation however many buffers iov holds.
ssize_t writev(int fd, const struct iovec *iov, int count)
{
    REAL(writev);
    if (fails(fd, kWrite))
        return -1;
    return real_writev(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec *iov, int count, off_t offset)
{
    REAL(pwritev);
    if (fails(fd, kWrite))
        return -1;
    return real_pwritev(fd, iov, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec *iov, int count, off_t offset)
{
    REAL(pwritev64);
    if (fails(fd, kWrite))
        return -1;
    return real_pwritev64(fd, iov, count, offset);
}

// Counted per call, even if stdio only buffers the data. One fwrite(), one fflush() and the
// fclose() of a watched stream make three operations.
size_t fwrite(const void *buf, size_t size, size_t count, FILE *f)
{
    REAL(fwrite);
    if (fails(fileno(f), kWrite))
        return 0;
    return real_fwrite(buf, size, count, f);
}

int fflush(FILE *f)
{
    REAL(fflush);
    // fflush(NULL) flushes all streams and has no single descriptor to check, so it passes
    // uncounted.
    if (f && fails(fileno(f), kWrite))
        return EOF;
    return real_fflush(f);
}

// A kind of its own, so with TALVIS_FAULT_OPS set to "sync" the writes succeed and only forcing
// them to disk fails.
int fsync(int fd)
{
    REAL(fsync);
    if (fails(fd, kSync))
        return -1;
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    if (fails(fd, kSync))
        return -1;
    return real_fdatasync(fd);
}

// Counted only when TALVIS_FAULT_OPS names read. The failure is -1, which callers can tell from
// the 0 of end of file.
ssize_t read(int fd, void *buf, size_t n)
{
    REAL(read);
    if (fails(fd, kRead))
        return -1;
    return real_read(fd, buf, n);
}

ssize_t pread(int fd, void *buf, size_t n, off_t offset)
{
    REAL(pread);
    if (fails(fd, kRead))
        return -1;
    return real_pread(fd, buf, n, offset);
}

ssize_t pread64(int fd, void *buf, size_t n, off_t offset)
{
    REAL(pread64);
    if (fails(fd, kRead))
        return -1;
    return real_pread64(fd, buf, n, offset);
}

// One call is one operation whatever size and count are, even when the data is already in the
// stream's buffer.
size_t fread(void *buf, size_t size, size_t count, FILE *f)
{
    REAL(fread);
    if (fails(fileno(f), kRead))
        return 0;
    return real_fread(buf, size, count, f);
}
