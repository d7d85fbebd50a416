#!/usr/bin/env bash
# Checks the C library functions that the library and the channeldef tool of a 32-bit build
# import. Without _FILE_OFFSET_BITS=64 a 32-bit program calls open, fstat, readdir, ... with a
# 32-bit off_t and ino_t, and fstat fails with EOVERFLOW on a file system with 64-bit inode
# numbers; without _TIME_BITS=64 it calls the 32-bit time_t variants (time, clock_gettime,
# fstat64, ...), and fstat fails the same way on a file time stamped after January 2038. glibc
# gives the 64-bit variants other names, so the dynamic imports show which were compiled in.
# Usage:
#   scripts/check-imports.sh BUILD_DIR
# BUILD_DIR is a configured and built tree; its CMakeCache.txt says which nm to use and whether
# the C library has the 64-bit time interfaces (CHANNELDEF_TIME_BITS_64, set by
# cmake/FileInterfaces.cmake). Checked are libchanneldefinition.so.* and, where built, channeldef.
# A 64-bit build (ELF64) has only 64-bit interfaces: nothing to check.
set -euo pipefail

build_dir="${1:?usage: $0 BUILD_DIR}"
cache="$build_dir/CMakeCache.txt"
[ -f "$cache" ] || { echo "check-imports.sh: $build_dir is not a configured build" >&2; exit 2; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
in_cache() { grep -q "^$1:" "$cache"; }

# The names that glibc's headers give the 32-bit interfaces, found by compiling calls to each
# function with and without the two macros (glibc 2.36); __xstat and its kin are the stat calls
# of glibc before 2.33. Renamed by _FILE_OFFSET_BITS=64 (e.g. open -> open64):
file32=(
    aio_cancel aio_error aio_fsync aio_read aio_return aio_suspend aio_write alphasort creat
    fallocate fcntl fgetpos fopen freopen fseeko fsetpos fstat fstatat fstatfs fstatvfs ftello
    ftruncate fts_children fts_close fts_open fts_read fts_set ftw getdirentries getrlimit glob
    globfree lio_listio lockf lseek lstat mkostemp mkostemps mkstemp mkstemps mmap nftw open openat
    posix_fadvise posix_fallocate pread preadv preadv2 prlimit pwrite pwritev pwritev2 readdir
    readdir_r scandir scandirat sendfile setrlimit stat statfs statvfs tmpfile truncate versionsort
    __xstat __fxstat __lxstat __fxstatat
)
# Renamed by _TIME_BITS=64 as well (e.g. fstat64 -> __fstat64_time64, time -> __time64):
time32=(
    adjtime adjtimex aio_suspend64 clock_adjtime clock_getres clock_gettime clock_nanosleep
    clock_settime cnd_timedwait ctime ctime_r difftime fcntl64 fstat64 fstatat64 fts64_children
    fts64_close fts64_open fts64_read fts64_set ftw64 futimens futimes futimesat getitimer getrusage
    getsockopt gettimeofday glob64 globfree64 gmtime gmtime_r ioctl localtime localtime_r lstat64
    lutimes mktime mq_timedreceive mq_timedsend msgctl mtx_timedlock nanosleep nftw64 ntp_adjtime
    ntp_gettime ntp_gettimex ppoll pselect pthread_clockjoin_np pthread_cond_clockwait
    pthread_cond_timedwait pthread_mutex_clocklock pthread_mutex_timedlock
    pthread_rwlock_clockrdlock pthread_rwlock_clockwrlock pthread_rwlock_timedrdlock
    pthread_rwlock_timedwrlock pthread_timedjoin_np recvmmsg recvmsg sched_rr_get_interval select
    sem_clockwait sem_timedwait semctl semtimedop sendmsg setitimer setsockopt settimeofday shmctl
    sigtimedwait stat64 thrd_sleep time timegm timelocal timer_gettime timer_settime
    timerfd_gettime timerfd_settime timespec_get timespec_getres utime utimensat utimes wait3 wait4
    __xstat64 __fxstat64 __lxstat64 __fxstatat64
)
# Boost.Filesystem passes a time_t in last_write_time (and creation_time from 1.75 on). A Boost
# built with a 32-bit time_t, as Debian 12's armhf one is, would hand a 64-bit-time caller half
# of it, so a build with 64-bit time must not call them.
boost_time='^_ZN5boost10filesystem6detail(15last_write_time|13creation_time)'

nm="$(cached CMAKE_NM)"
# A tree configured before the setting existed is held to both.
if ! in_cache CHANNELDEF_TIME_BITS_64 || [ "$(cached CHANNELDEF_TIME_BITS_64)" = ON ]; then
    time64=true
    forbidden=("${file32[@]}" "${time32[@]}")
else
    time64=false
    forbidden=("${file32[@]}")
fi

shopt -s nullglob
binaries=("$build_dir"/KroChannelDef/libchanneldefinition.so.*.*)
[ "${#binaries[@]}" -gt 0 ] || { echo "check-imports.sh: no library built in $build_dir" >&2; exit 2; }
if ! readelf -h "${binaries[0]}" | grep -Eq 'Class:[[:space:]]+ELF32'; then
    echo "check-imports.sh: $build_dir is a 64-bit build, whose interfaces are all 64-bit"
    exit 0
fi
[ -x "$build_dir/tools/channeldef/channeldef" ] && binaries+=("$build_dir/tools/channeldef/channeldef")

echo "--- imports of 32-bit interfaces (64-bit time: $time64)"
status=0
for binary in "${binaries[@]}"; do
    imports="$("$nm" -D --undefined-only "$binary" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)"
    [ -n "$imports" ] || { echo "check-imports.sh: no imports read from $binary" >&2; exit 2; }
    found="$({
        grep -xF -f <(printf '%s\n' "${forbidden[@]}") <<<"$imports" || true
        if $time64; then
            grep -E "$boost_time" <<<"$imports" | sed 's/$/   (Boost passes a time_t)/' || true
        fi
    })"
    name="${binary#"$build_dir"/}"
    if [ -n "$found" ]; then
        echo "$name imports:"
        sed 's/^/  /' <<<"$found"
        status=1
    else
        echo "$name: none of $(wc -l <<<"$imports") imports"
    fi
done
[ "$status" -eq 0 ] ||
    echo "check-imports.sh: imports above use a 32-bit off_t, ino_t or time_t (cmake/FileInterfaces.cmake)" >&2
exit "$status"
