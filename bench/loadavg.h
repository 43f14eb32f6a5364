// The one-minute load average of the machine, -1 when it cannot be read: a bench prints it
// beside its figures, which on a shared machine are only as good as it is low.
#pragma once

#include <cstdio>

namespace morvik::bench {

inline double LoadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

}  // namespace morvik::bench
