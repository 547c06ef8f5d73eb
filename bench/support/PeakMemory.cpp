#include "bench/support/PeakMemory.h"

#include <fstream>
#include <string>

void ResetPeakResidentMemory() {
    // Writing 5 here sets the peak back to the present resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakResidentMebibytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0; // the line counts kB
    }
    return 0;
}
