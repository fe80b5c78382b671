#include "support/ProcessMemory.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
long StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) * 1024;
  return 0;
}

}  // namespace

double ResidentMib() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    long size = 0;
    if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2) pages = 0;
    std::fclose(statm);
  }
  return static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

long StartResidentPeak() {
  // Writing 5 resets the peak (VmHWM) to the resident size now.
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusBytes("VmRSS");
}

double ResidentPeakGrowthMib(long start) { return static_cast<double>(StatusBytes("VmHWM") - start) / (1024 * 1024); }
