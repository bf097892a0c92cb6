// The plug-in library pinned in the host's process (host/library_pin.h).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/library_pin.h"

namespace vortelle {

void pinPluginLibrary() {
    // The module that holds this function is the plug-in library itself.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pinPluginLibrary), &module);
}

}  // namespace vortelle
