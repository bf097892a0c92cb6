// The sound work of one frame in parts, built from the platform-free core alone,
// so that the same benchmark runs on Linux and, cross-built, on Windows (under
// Wine here): scripts/bench-windows runs both and prints the ratios.
#include "sound_parts.h"

BENCHMARK_MAIN();
