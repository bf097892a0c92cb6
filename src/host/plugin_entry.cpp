// The plug-in library's one export. Everything else in the library is hidden
// (src/host/plugin_exports.map), so the engine linked into it never meets a
// host's own symbols.
#include <cstring>
#include <new>

#include "host/library_pin.h"
#include "host/vortelle_plugin.h"
#include "vortelle/hdx_sdk.h"

extern "C" __attribute__((visibility("default"))) HdxResult DllGetClassObject(
    const HdxGuid* classId, const HdxGuid* interfaceId, void** object) {
    if (!classId || !interfaceId ||
        std::memcmp(classId, &HDX_CLSID_VORTELLE, sizeof(HdxGuid)) != 0 ||
        std::memcmp(interfaceId, &HDX_IID_VIDEO_FX8, sizeof(HdxGuid)) != 0) {
        return HDX_CLASS_E_CLASSNOTAVAILABLE;
    }
    if (!object) return HDX_E_POINTER;
    // The object given out is the plug-in itself, not a factory.
    auto* plugin = new (std::nothrow) vortelle::CVortellePlugin();
    if (!plugin) return HDX_E_OUTOFMEMORY;
    vortelle::pinPluginLibrary();
    *object = static_cast<IHdxPluginVideoFx8*>(plugin);
    return HDX_OK;
}
