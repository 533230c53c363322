#pragma once

// Peak resident memory of this process since the last reset (Linux).

#include <malloc.h>

#include <fstream>
#include <string>

inline double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The peak starts again from the memory in use now. What was freed before goes back to the system
// first, so that neither the peak nor the next step's time depend on what an earlier step left.
inline void resetPeak() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}
