// Keeping the plug-in library loaded once a host has made a plug-in object.
//
// A host may FreeLibrary the plug-in after release and load it again later.
// On Windows the library carries its own C++ runtime (the compiler's static
// runtime and threads library), whose process-wide objects (the runtime's
// record of each host thread that called in, the condition variables behind
// atomic waits) are made on first use and never given back when the library
// is unloaded: every unload would leave their handles behind. Pinned, the
// library is unloaded only with the process, so those objects are made once
// and repeated lives leave nothing. Linux unloads a shared library's runtime
// with it, so there it does nothing.
#pragma once

namespace vortelle {

#ifdef _WIN32
void pinPluginLibrary();
#else
inline void pinPluginLibrary() {}
#endif

}  // namespace vortelle
