#include "host/glib/start_timeline.hpp"

#include <glib.h>
#include <time.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace velquin::host {

namespace {

constexpr const char* domain = "StartTimeline";

// When the process began, on the monotonic clock: the kernel's start time is in clock ticks since
// boot, which CLOCK_BOOTTIME counts too.
double processStartMs() {
    FILE* stat = std::fopen("/proc/self/stat", "re");
    if (stat == nullptr) return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    if (!read) return -1;
    // The command's name may hold spaces and parentheses: the fields start after the last ')'.
    const char* field = std::strrchr(line, ')');
    unsigned long long ticks = 0;
    // Field 22 (starttime) is the 20th after the name.
    if (field == nullptr ||
        std::sscanf(field + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &ticks) != 1)
        return -1;
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double boottimeMs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

void markStart(const char* step) {
    static double previous = -1;
    const double now = boottimeMs();
    if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, domain)) {
        previous = now;
        return;
    }
    static const double began = processStartMs();
    const double sincePrevious = previous < 0 ? 0 : now - previous;
    previous = now;
    g_log_structured(domain, G_LOG_LEVEL_DEBUG, "MESSAGE", "start: %s at %.1f ms (+%.1f ms)", step,
                     began < 0 ? -1.0 : now - began, sincePrevious);
}

}  // namespace velquin::host
