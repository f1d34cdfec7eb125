// The machine's DOS: packed dates and times.
#include "machine/kernel/kernel_internal.h"

#include "machine/console/cp437.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <thread>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace dosi {

// ---------------------------------------------------------------------------
// Packed times.
void packtime(time_t t, unsigned* date, unsigned* time) {
    // The local hour last asked for, while the clocks kept one offset from UTC all through
    // it: a walk packs the times of many files made within the same hour.
    struct Hour {
        time_t start = 1, end = 0;
        struct tm tm;
        const char* zone = nullptr;   // the host's time zone then (tzset() changes it)
        long offset = 0;
    };
    static thread_local Hour hour;
    struct tm tm;
    if (t >= hour.start && t < hour.end && hour.zone == tzname[0] && hour.offset == timezone) {
        tm = hour.tm;
        tm.tm_min = static_cast<int>((t - hour.start) / 60);
        tm.tm_sec = static_cast<int>((t - hour.start) % 60);
    } else {
        localtime_r(&t, &tm);
        time_t start = t - tm.tm_min * 60 - tm.tm_sec, last = start + 3599;
        struct tm a, b;
        if (localtime_r(&start, &a) && localtime_r(&last, &b) && a.tm_gmtoff == tm.tm_gmtoff &&
            b.tm_gmtoff == tm.tm_gmtoff && a.tm_hour == tm.tm_hour && b.tm_hour == tm.tm_hour &&
            a.tm_min == 0 && a.tm_sec == 0 && b.tm_min == 59 && b.tm_sec == 59) {
            hour.start = start;
            hour.end = start + 3600;
            hour.tm = a;
            hour.zone = tzname[0];
            hour.offset = timezone;
        }
    }
    int y = tm.tm_year + 1900;
    unsigned d, h;
    if (y < 1980) {
        d = (0u << 9) | (1u << 5) | 1u;
        h = 0;
    } else if (y > 2107) {
        d = (127u << 9) | (12u << 5) | 31u;
        h = (23u << 11) | (59u << 5) | 29u;
    } else {
        d = (static_cast<unsigned>(y - 1980) << 9) | (static_cast<unsigned>(tm.tm_mon + 1) << 5) |
            static_cast<unsigned>(tm.tm_mday);
        h = (static_cast<unsigned>(tm.tm_hour) << 11) | (static_cast<unsigned>(tm.tm_min) << 5) |
            static_cast<unsigned>(tm.tm_sec / 2);
    }
    if (date) *date = d;
    if (time) *time = h;
}

time_t unpacktime(unsigned date, unsigned time) {
    // The local hour last made a host time, while the clocks kept one offset from UTC
    // all through it: a copy of many files gives the times of one hour again and again,
    // and mktime() looks at the host's time zone file each time it is asked.
    struct Hour {
        unsigned date = ~0u, hour = 0;
        time_t start = 0;
        const char* zone = nullptr;
        long offset = 0;
    };
    static thread_local Hour hour;
    unsigned h = (time >> 11) & 0x1F, min = (time >> 5) & 0x3F, sec2 = time & 0x1F;
    if (min < 60 && sec2 < 30 && hour.date == date && hour.hour == h && hour.zone == tzname[0] &&
        hour.offset == timezone)
        return hour.start + min * 60 + sec2 * 2;
    struct tm tm = {};
    tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) || min >= 60 || sec2 >= 30)
        return t;
    time_t start = t - min * 60 - sec2 * 2;
    struct tm a, b;
    if (localtime_r(&start, &a) && localtime_r(&t, &b) && a.tm_gmtoff == b.tm_gmtoff) {
        time_t last = start + 3599;
        struct tm c;
        if (localtime_r(&last, &c) && c.tm_gmtoff == a.tm_gmtoff && c.tm_hour == a.tm_hour &&
            a.tm_hour == static_cast<int>(h) && a.tm_min == 0 && a.tm_sec == 0) {
            hour.date = date;
            hour.hour = h;
            hour.start = start;
            hour.zone = tzname[0];
            hour.offset = timezone;
        }
    }
    return t;
}

}  // namespace dosi
