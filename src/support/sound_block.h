// The engine's block of sound, which every layer that handles sound meets: the
// intake cuts the host's stream into blocks of kWaveSamples, the analysis turns
// each into kSpectrumBins magnitudes, and the frame draws waveforms and
// spectra of those lengths.
#pragma once

#include <cstddef>

namespace vortelle {

inline constexpr std::size_t kWaveSamples = 576;
// Magnitudes kept from the 1,024-point transform.
inline constexpr std::size_t kSpectrumBins = 512;

}  // namespace vortelle
