#pragma once

// Small helpers shared by the benchmark programs: media generation, CPU time, peak memory, percentiles.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Benchmarks run headless unless the environment says otherwise.
inline void headlessDefaults() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

inline std::string mediaDir() {
    const char* env = std::getenv("KELVORA_BENCH_MEDIA");
    std::filesystem::path dir = env && *env ? env : std::filesystem::temp_directory_path() / "kelvora-bench-media";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Makes `name` with ffmpeg once; returns its path, or "" on failure.
inline std::string media(const std::string& name, const std::string& ffmpegArgs) {
    const std::string path = mediaDir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string partial = mediaDir() + "/.partial-" + name;
    std::printf("making %s ...\n", name.c_str());
    std::fflush(stdout);
    const std::string command = "ffmpeg -nostdin -y -loglevel error " + ffmpegArgs + " '" + partial + "'";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    std::filesystem::rename(partial, path);
    return path;
}

inline double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Resident memory right now.
inline double currentRssMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

// CPU seconds used so far by each thread of this process, summed by thread name.
inline std::map<std::string, double> cpuByThreadName() {
    std::map<std::string, double> out;
    const double tick = 1.0 / sysconf(_SC_CLK_TCK);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream commFile(task.path() / "comm"), statFile(task.path() / "stat");
        std::string name, stat;
        std::getline(commFile, name);
        std::getline(statFile, stat);
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        out[name] += (utime + stime) * tick;
    }
    return out;
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Runs this program again as `program argument` and waits for it: a part measured in a process of its own
// has a peak memory of its own.
inline void runPartAlone(const char* program, const char* argument) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", program, argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace bench
