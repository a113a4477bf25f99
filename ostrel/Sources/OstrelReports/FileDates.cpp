/*
 * Converts file modification times to system_clock time points and back, through lstat and
 * utimensat, so that a link at the path is examined or changed itself.
 */
#include "OstrelReports/FileDates.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

namespace ostrel::reports {

using std::chrono::system_clock;

std::optional<system_clock::time_point> modificationDate(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
    const auto sinceEpoch =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    // The duration_cast truncates nanoseconds to system_clock's precision.
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(sinceEpoch));
}

bool setModificationDate(const std::filesystem::path& file, system_clock::time_point date) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
    // floor rather than a cast keeps the nanosecond part in [0, 1e9) for times before the epoch:
    // -1.5 s gives -2 s and 500,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const timespec when{static_cast<time_t>(seconds.count()), static_cast<long>((sinceEpoch - seconds).count())};
    const std::array<timespec, 2> times{when, when};
    return ::utimensat(AT_FDCWD, file.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace ostrel::reports
