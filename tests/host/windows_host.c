/* A Windows host written in C against hdx_sdk.h alone: it loads vortelle_plugin.dll with
 * LoadLibrary, makes its own Direct3D 11 device, render target, vertex shader and input
 * layout, answers the plug-in's callbacks and drives every slot by its number, as a
 * video host would. One scenario per run:
 *
 *     windows_host entry   the export and every slot that needs no engine
 *     windows_host life    a whole life: frames drawn into the host's target, which show
 *                          the engine's picture, change and follow the music; cut and fade
 *                          rename the preset; device closing and initialising again;
 *                          release with no thread left; FreeLibrary
 *     windows_host lives   the same life three times over with audio and parameter calls
 *                          from two more host threads, with no thread or handle left over
 *     windows_host picture the picture of a preset that stands still, held to the one the
 *                          Linux plug-in made (host_picture.h)
 *     windows_host installed DLL FOLDER
 *                          the DLL and host folder of an unpacked Vortelle2-win64.zip:
 *                          its shipped presets show a picture that moves
 *
 * Exit code 0 when every check held; otherwise 1, with the first failure on stderr, or 3
 * when a step made no progress for two minutes (named on stderr). */
#define COBJMACROS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
/* The rest of the platform's headers after windows.h, which they build on. */
#include <d3d11.h>
#include <d3dcompiler.h>
#include <tlhelp32.h>

#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "host_picture.h"
#include "vortelle/hdx_sdk.h"

#define SLOT(plugin, n, Type) ((Type)((const HdxSlot*)(plugin)->vtbl)[n])

typedef HdxResult (*Slot0)(IHdxPluginVideoFx8*);
typedef HdxResult (*SlotInfo)(IHdxPluginVideoFx8*, HdxPluginInfo*);
typedef HdxResult (*SlotId)(IHdxPluginVideoFx8*, int32_t);
typedef HdxResult (*SlotText)(IHdxPluginVideoFx8*, int32_t, char*, int32_t);
typedef HdxResult (*SlotUi)(IHdxPluginVideoFx8*, void*);
typedef HdxResult (*SlotAudio)(IHdxPluginVideoFx8*, const float*, int32_t);

/* The host's target for a life; the picture scenario's is the approved picture's size. */
enum { kWidth = 32, kHeight = 24, kPixelBytes = kWidth * kHeight * 4 };

static char failure[1024];

static int fail(const char* format, ...) {
    if (failure[0] == '\0') {
        va_list args;
        va_start(args, format);
        vsnprintf(failure, sizeof failure, format, args);
        va_end(args);
    }
    return 0;
}

#define CHECK(condition, ...)                       \
    do {                                            \
        if (!(condition)) return fail(__VA_ARGS__); \
    } while (0)

/* The step the program is in. A watchdog thread ends the run with the step's name when a
 * step makes no progress for kStepSeconds, in place of a silent wait for the test's time
 * limit; every step's own waits are bounded far below it. */
enum { kStepSeconds = 120 };
static const char* volatile currentStep = "start";
static volatile LONG steps;

static void step(const char* name) {
    currentStep = name;
    InterlockedIncrement(&steps);
}

static DWORD WINAPI stepWatchdog(void* scenario) {
    for (LONG seen = -1, still = 0; still < kStepSeconds; Sleep(1000)) {
        const LONG count = InterlockedCompareExchange(&steps, 0, 0);
        still = count == seen ? still + 1 : 0;
        seen = count;
    }
    fprintf(stderr, "windows_host %s: no progress for %d s in the step '%s'\n",
            (const char*)scenario, kStepSeconds, currentStep);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

static double now(void) {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

/* ------------------------------------------------------------------------------------
 * The host's folder: Plugins64/Vortelle2/ with the engine files and the test's presets,
 * in a temporary folder. */

typedef struct Folder {
    char root[MAX_PATH];
    char plugin[MAX_PATH];
} Folder;

static int copyMatching(const char* fromFolder, const char* pattern, const char* toFolder) {
    char search[MAX_PATH * 2];
    snprintf(search, sizeof search, "%s/%s", fromFolder, pattern);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(search, &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int copied = 0;
    do {
        char from[MAX_PATH * 2], to[MAX_PATH * 2];
        snprintf(from, sizeof from, "%s/%s", fromFolder, found.cFileName);
        snprintf(to, sizeof to, "%s/%s", toFolder, found.cFileName);
        if (CopyFileA(from, to, FALSE)) ++copied;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return copied;
}

static int writeFile(const char* folder, const char* name, const char* text) {
    char path[MAX_PATH * 2];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    const int ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok;
}

/* Two presets of our own: the picture is the built-in waveform alone on black (no decay,
 * no motion), so it stands still in silence and moves with a tone. */
static const char* kListeningPreset =
    "[preset00]\nfRating=3\nfDecay=0\nzoom=1\nrot=0\nwarp=0\nnWaveMode=0\n"
    "fWaveAlpha=1\nfWaveScale=1.5\nbWaveThick=1\nwave_r=1\nwave_g=1\nwave_b=1\nbMaximizeWaveColor="
    "1\n";

/* presetFile: a preset of the source tree to hold alone; null: the two above. */
static int makeFolder(Folder* folder, const char* sourceDir, const char* presetFile) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    snprintf(folder->root, sizeof folder->root, "%svortelle-host-%lu-%lu", temp,
             (unsigned long)GetCurrentProcessId(), (unsigned long)GetTickCount());
    snprintf(folder->plugin, sizeof folder->plugin, "%s/Plugins64/Vortelle2", folder->root);
    char path[MAX_PATH * 2], data[MAX_PATH * 2];
    CHECK(CreateDirectoryA(folder->root, NULL), "cannot make %s", folder->root);
    snprintf(path, sizeof path, "%s/Plugins64", folder->root);
    CreateDirectoryA(path, NULL);
    CreateDirectoryA(folder->plugin, NULL);
    snprintf(path, sizeof path, "%s/data", folder->plugin);
    CreateDirectoryA(path, NULL);
    snprintf(data, sizeof data, "%s/data", sourceDir);
    CHECK(copyMatching(data, "*.fx", path) == 8, "the eight engine files were not copied");
    snprintf(path, sizeof path, "%s/presets", folder->plugin);
    CreateDirectoryA(path, NULL);
    if (presetFile) {
        char from[MAX_PATH * 2], to[MAX_PATH * 2];
        snprintf(from, sizeof from, "%s/%s", sourceDir, presetFile);
        snprintf(to, sizeof to, "%s/preset.vort", path);
        CHECK(CopyFileA(from, to, FALSE), "cannot copy %s", from);
        return 1;
    }
    CHECK(writeFile(path, "listening.vort", kListeningPreset) &&
              writeFile(path, "listening too.vort", kListeningPreset),
          "cannot write the presets");
    return 1;
}

static void removeTree(const char* folder) {
    char search[MAX_PATH * 2];
    snprintf(search, sizeof search, "%s/*", folder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(search, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
            char path[MAX_PATH * 2];
            snprintf(path, sizeof path, "%s/%s", folder, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileA(path);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(folder);
}

/* ------------------------------------------------------------------------------------
 * The host's Direct3D 11 side: device, a small RGBA8 target, its read-back copy, a vertex
 * shader that passes positions on and an input layout for the plug-in's vertices, and a
 * pixel shader, sampler and vertex buffer of the host's own that the plug-in's draw must
 * put back. */

typedef struct D3dHost {
    int width, height;
    ID3D11Device* device;
    ID3D11DeviceContext* context;
    ID3D11Texture2D* target;
    ID3D11RenderTargetView* targetView;
    ID3D11Texture2D* readBack;
    ID3D11VertexShader* vertexShader;
    ID3D11InputLayout* layout;
    ID3D11PixelShader* hostPixelShader;
    ID3D11SamplerState* hostSampler;
    ID3D11Buffer* hostVertices;
} D3dHost;

static const char kVertexShader[] =
    "struct VIn { float3 position : POSITION; float4 color : COLOR; float2 uv : TEXCOORD; };\n"
    "struct VOut { float4 position : SV_Position; float4 color : COLOR; float2 uv : TEXCOORD; "
    "};\n"
    "VOut main(VIn v) { VOut o; o.position = float4(v.position, 1); o.color = v.color;\n"
    "    o.uv = v.uv; return o; }\n";
static const char kHostPixelShader[] =
    "float4 main(float4 p : SV_Position) : SV_Target { return float4(0, 1, 0, 1); }\n";

static ID3DBlob* compile(pD3DCompile compiler, const char* source, const char* profile) {
    ID3DBlob* code = NULL;
    ID3DBlob* errors = NULL;
    if (FAILED(compiler(source, strlen(source), NULL, NULL, NULL, "main", profile, 0, 0, &code,
                        &errors))) {
        fail("the host's %s shader: %s", profile,
             errors ? (const char*)ID3D10Blob_GetBufferPointer(errors) : "no message");
        code = NULL;
    }
    if (errors) ID3D10Blob_Release(errors);
    return code;
}

static int openD3dHost(D3dHost* host, int width, int height) {
    memset(host, 0, sizeof *host);
    host->width = width;
    host->height = height;
    CHECK(SUCCEEDED(D3D11CreateDevice(NULL, D3D_DRIVER_TYPE_HARDWARE, NULL, 0, NULL, 0,
                                      D3D11_SDK_VERSION, &host->device, NULL, &host->context)),
          "no Direct3D 11 device for the host");
    D3D11_TEXTURE2D_DESC t;
    memset(&t, 0, sizeof t);
    t.Width = (UINT)width;
    t.Height = (UINT)height;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    t.SampleDesc.Count = 1;
    t.Usage = D3D11_USAGE_DEFAULT;
    t.BindFlags = D3D11_BIND_RENDER_TARGET;
    CHECK(SUCCEEDED(ID3D11Device_CreateTexture2D(host->device, &t, NULL, &host->target)),
          "no host target");
    CHECK(SUCCEEDED(ID3D11Device_CreateRenderTargetView(host->device, (ID3D11Resource*)host->target,
                                                        NULL, &host->targetView)),
          "no host target view");
    t.Usage = D3D11_USAGE_STAGING;
    t.BindFlags = 0;
    t.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    CHECK(SUCCEEDED(ID3D11Device_CreateTexture2D(host->device, &t, NULL, &host->readBack)),
          "no host read-back texture");

    HMODULE library = LoadLibraryA("d3dcompiler_47.dll");
    pD3DCompile compiler =
        library ? (pD3DCompile)(void (*)(void))GetProcAddress(library, "D3DCompile") : NULL;
    CHECK(compiler, "no d3dcompiler_47.dll for the host's shaders");
    ID3DBlob* vs = compile(compiler, kVertexShader, "vs_4_0_level_9_1");
    ID3DBlob* ps = compile(compiler, kHostPixelShader, "ps_4_0_level_9_1");
    if (!vs || !ps) return 0;
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, offsetof(HdxOutputVertex, x),
         D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, offsetof(HdxOutputVertex, r),
         D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(HdxOutputVertex, u),
         D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    HRESULT hr =
        ID3D11Device_CreateVertexShader(host->device, ID3D10Blob_GetBufferPointer(vs),
                                        ID3D10Blob_GetBufferSize(vs), NULL, &host->vertexShader);
    if (SUCCEEDED(hr))
        hr = ID3D11Device_CreateInputLayout(host->device, elements, 3,
                                            ID3D10Blob_GetBufferPointer(vs),
                                            ID3D10Blob_GetBufferSize(vs), &host->layout);
    if (SUCCEEDED(hr))
        hr = ID3D11Device_CreatePixelShader(host->device, ID3D10Blob_GetBufferPointer(ps),
                                            ID3D10Blob_GetBufferSize(ps), NULL,
                                            &host->hostPixelShader);
    ID3D10Blob_Release(vs);
    ID3D10Blob_Release(ps);
    CHECK(SUCCEEDED(hr), "the host's shaders or layout: 0x%08lx", (unsigned long)hr);
    D3D11_SAMPLER_DESC s;
    memset(&s, 0, sizeof s);
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    s.ComparisonFunc = D3D11_COMPARISON_NEVER;
    s.MaxLOD = D3D11_FLOAT32_MAX;
    CHECK(SUCCEEDED(ID3D11Device_CreateSamplerState(host->device, &s, &host->hostSampler)),
          "no host sampler");
    D3D11_BUFFER_DESC b;
    memset(&b, 0, sizeof b);
    b.ByteWidth = 64;
    b.Usage = D3D11_USAGE_DEFAULT;
    b.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    CHECK(SUCCEEDED(ID3D11Device_CreateBuffer(host->device, &b, NULL, &host->hostVertices)),
          "no host vertex buffer");
    return 1;
}

#define RELEASE(kind, object)               \
    do {                                    \
        if (object) kind##_Release(object); \
        (object) = NULL;                    \
    } while (0)

static void closeD3dHost(D3dHost* host) {
    if (host->context) ID3D11DeviceContext_ClearState(host->context);
    RELEASE(ID3D11Buffer, host->hostVertices);
    RELEASE(ID3D11SamplerState, host->hostSampler);
    RELEASE(ID3D11PixelShader, host->hostPixelShader);
    RELEASE(ID3D11InputLayout, host->layout);
    RELEASE(ID3D11VertexShader, host->vertexShader);
    RELEASE(ID3D11Texture2D, host->readBack);
    RELEASE(ID3D11RenderTargetView, host->targetView);
    RELEASE(ID3D11Texture2D, host->target);
    RELEASE(ID3D11DeviceContext, host->context);
    RELEASE(ID3D11Device, host->device);
}

/* The host's own state before each plug-in draw: its target and viewport, its vertex
 * shader and input layout for the plug-in's vertices, and a pixel stage and vertex
 * buffer of its own, which the draw must leave as they were. */
static void bindHostState(D3dHost* host) {
    ID3D11DeviceContext* c = host->context;
    ID3D11DeviceContext_OMSetRenderTargets(c, 1, &host->targetView, NULL);
    D3D11_VIEWPORT viewport = {0, 0, (float)host->width, (float)host->height, 0, 1};
    ID3D11DeviceContext_RSSetViewports(c, 1, &viewport);
    ID3D11DeviceContext_VSSetShader(c, host->vertexShader, NULL, 0);
    ID3D11DeviceContext_IASetInputLayout(c, host->layout);
    ID3D11DeviceContext_PSSetShader(c, host->hostPixelShader, NULL, 0);
    ID3D11SamplerState* samplers[4] = {host->hostSampler, NULL, host->hostSampler, NULL};
    ID3D11DeviceContext_PSSetSamplers(c, 0, 4, samplers);
    const UINT stride = 12, offset = 4;
    ID3D11DeviceContext_IASetVertexBuffers(c, 0, 1, &host->hostVertices, &stride, &offset);
    ID3D11DeviceContext_IASetPrimitiveTopology(c, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
}

/* Whether the state bound by bindHostState is still bound. */
static int hostStateKept(D3dHost* host) {
    ID3D11DeviceContext* c = host->context;
    ID3D11RenderTargetView* target = NULL;
    ID3D11VertexShader* vs = NULL;
    ID3D11PixelShader* ps = NULL;
    ID3D11InputLayout* layout = NULL;
    ID3D11SamplerState* samplers[4] = {NULL, NULL, NULL, NULL};
    ID3D11ShaderResourceView* view = NULL;
    ID3D11Buffer* buffer = NULL;
    UINT stride = 0, offset = 0, instances = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11DeviceContext_OMGetRenderTargets(c, 1, &target, NULL);
    ID3D11DeviceContext_VSGetShader(c, &vs, NULL, &instances);
    ID3D11DeviceContext_PSGetShader(c, &ps, NULL, &instances);
    ID3D11DeviceContext_IAGetInputLayout(c, &layout);
    ID3D11DeviceContext_PSGetSamplers(c, 0, 4, samplers);
    ID3D11DeviceContext_PSGetShaderResources(c, 0, 1, &view);
    ID3D11DeviceContext_IAGetVertexBuffers(c, 0, 1, &buffer, &stride, &offset);
    ID3D11DeviceContext_IAGetPrimitiveTopology(c, &topology);
    const int kept = target == host->targetView && vs == host->vertexShader &&
                     ps == host->hostPixelShader && layout == host->layout &&
                     samplers[0] == host->hostSampler && samplers[1] == NULL &&
                     samplers[2] == host->hostSampler && samplers[3] == NULL && view == NULL &&
                     buffer == host->hostVertices && stride == 12 && offset == 4 &&
                     topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    RELEASE(ID3D11RenderTargetView, target);
    RELEASE(ID3D11VertexShader, vs);
    RELEASE(ID3D11PixelShader, ps);
    RELEASE(ID3D11InputLayout, layout);
    for (int i = 0; i < 4; ++i) RELEASE(ID3D11SamplerState, samplers[i]);
    RELEASE(ID3D11ShaderResourceView, view);
    RELEASE(ID3D11Buffer, buffer);
    return kept;
}

/* The target's pixels; counts those that differ from the host's clear colour. */
static int readTarget(D3dHost* host, unsigned char* pixels) {
    ID3D11DeviceContext_CopyResource(host->context, (ID3D11Resource*)host->readBack,
                                     (ID3D11Resource*)host->target);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (FAILED(ID3D11DeviceContext_Map(host->context, (ID3D11Resource*)host->readBack, 0,
                                       D3D11_MAP_READ, 0, &mapped)))
        return -1;
    int drawn = 0;
    for (int y = 0; y < host->height; ++y) {
        const unsigned char* row = (const unsigned char*)mapped.pData + y * mapped.RowPitch;
        memcpy(pixels + y * host->width * 4, row, (size_t)host->width * 4);
        for (int x = 0; x < host->width; ++x) {
            const unsigned char* q = row + x * 4;
            if (!(q[0] == 255 && q[1] == 0 && q[2] == 255)) ++drawn;
        }
    }
    ID3D11DeviceContext_Unmap(host->context, (ID3D11Resource*)host->readBack, 0);
    return drawn;
}

/* ------------------------------------------------------------------------------------
 * The host's callbacks. */

typedef struct Declaration {
    void* variable;
    int32_t kind, identifier;
    char label[32], shortName[16];
    float byDefault;
} Declaration;

typedef struct Host {
    HdxHostCallbacks callbacks; /* first: the plug-in's pointer is the host's */
    HdxHostVideoCallbacks video;
    const char* folder;
    Declaration declared[16];
    int declaredCount;
    int32_t resolution;
    D3dHost d3d;
    int hasDevice;
    HdxHostVertex vertices[4];
    IHdxPluginVideoFx8* plugin;
    HMODULE library;
    int releaseOnRenderThread;
    HdxResult releaseOnRenderThreadResult;
} Host;

static Host* hostOf(HdxHostVideoCallbacks* video) {
    return (Host*)((char*)video - offsetof(Host, video));
}

static HdxResult unused(HdxHostCallbacks* self) {
    (void)self;
    return HDX_E_NOTIMPL;
}

static HdxResult getString(HdxHostCallbacks* self, const char* query, char* buffer, int32_t size) {
    Host* host = (Host*)self;
    if (strcmp(query, "get_hdx_folder") != 0) return HDX_E_NOTIMPL;
    snprintf(buffer, (size_t)size, "%s", host->folder);
    /* This runs on the plug-in's render thread: releasing from here must be refused. */
    if (host->releaseOnRenderThread)
        host->releaseOnRenderThreadResult =
            SLOT(host->plugin, HDX_SLOT_RELEASE, Slot0)(host->plugin);
    return HDX_OK;
}

static HdxResult declareParameter(HdxHostCallbacks* self, void* variable, int32_t kind,
                                  int32_t identifier, const char* label, const char* shortName,
                                  float byDefault) {
    Host* host = (Host*)self;
    if (host->declaredCount < 16) {
        Declaration* d = &host->declared[host->declaredCount++];
        d->variable = variable;
        d->kind = kind;
        d->identifier = identifier;
        snprintf(d->label, sizeof d->label, "%s", label);
        snprintf(d->shortName, sizeof d->shortName, "%s", shortName);
        d->byDefault = byDefault;
    }
    if (kind == HDX_PARAM_RADIO && host->resolution) *(int32_t*)variable = host->resolution;
    return HDX_OK;
}

static HdxResult unusedVideo(HdxHostVideoCallbacks* self) {
    (void)self;
    return HDX_E_NOTIMPL;
}

static HdxResult getDevice(HdxHostVideoCallbacks* self, int32_t kind, void** device) {
    Host* host = hostOf(self);
    *device = host->hasDevice && kind == HDX_VIDEO_ENGINE_D3D11 ? (void*)host->d3d.device : NULL;
    return HDX_OK;
}

static HdxResult getTexture(HdxHostVideoCallbacks* self, int32_t kind, void** texture,
                            const HdxHostVertex** vertices) {
    Host* host = hostOf(self);
    *texture = NULL;
    *vertices = kind == HDX_VIDEO_ENGINE_D3D11 ? host->vertices : NULL;
    return HDX_OK;
}

static const HdxHostCallbacksVtbl kCallbacks = {unused, unused, getString, declareParameter};
static const HdxHostVideoCallbacksVtbl kVideoCallbacks = {unusedVideo, getDevice, getTexture};

static void initHost(Host* host, const char* folder) {
    memset(host, 0, sizeof *host);
    host->callbacks.vtbl = &kCallbacks;
    host->video.vtbl = &kVideoCallbacks;
    host->folder = folder;
    /* The whole picture over the whole target. */
    const HdxHostVertex corners[4] = {{-1, 1, 0, 0xffffffffu, 0, 0},
                                      {1, 1, 0, 0xffffffffu, 1, 0},
                                      {1, -1, 0, 0xffffffffu, 1, 1},
                                      {-1, -1, 0, 0xffffffffu, 0, 1}};
    memcpy(host->vertices, corners, sizeof corners);
}

/* The threads of this process, as the system lists them. */
static int threadCount(void) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

/* A thread that has ended may stay listed a moment after it was joined. */
static int threadCountReturnsTo(int expected) {
    for (double end = now() + 5.0; now() < end; Sleep(10))
        if (threadCount() <= expected) return 1;
    return threadCount() <= expected;
}

/* CPU seconds this process has used, on all its threads. */
static double processSeconds(void) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const ULONGLONG k = ((ULONGLONG)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime;
    const ULONGLONG u = ((ULONGLONG)user.dwHighDateTime << 32) | user.dwLowDateTime;
    return (double)(k + u) * 1e-7;
}

/* The handles this process holds open. Wine's GetProcessHandleCount gives 0, so there
 * each value of the handle table's first 16384 entries is asked for instead. */
static DWORD handleCount(void) {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    for (ULONG_PTR value = 4; value < 65536; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation((HANDLE)value, &flags)) ++count;
    }
    return count;
}

static int openPlugin(Host* host, const char* library) {
    host->library = LoadLibraryA(library);
    CHECK(host->library, "LoadLibrary(%s) failed: %lu", library, (unsigned long)GetLastError());
    HdxGetClassObjectFn get =
        (HdxGetClassObjectFn)(void (*)(void))GetProcAddress(host->library, "DllGetClassObject");
    CHECK(get, "no DllGetClassObject");
    void* object = NULL;
    CHECK(get(&HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8, &object) == HDX_OK && object,
          "DllGetClassObject refused the right identifiers");
    host->plugin = (IHdxPluginVideoFx8*)object;
    host->plugin->host = &host->callbacks;
    host->plugin->sampleRate = 44100;
    host->plugin->video = &host->video;
    return 1;
}

/* ------------------------------------------------------------------------------------
 * The entry and the parameter slots. */

static int checkIdentifiers(HdxGetClassObjectFn get) {
    HdxGuid wrongClass = HDX_CLSID_VORTELLE, wrongInterface = HDX_IID_VIDEO_FX8;
    wrongClass.data4[7] ^= 1;
    wrongInterface.data1 ^= 0x80000000u;
    const HdxGuid* classes[] = {&wrongClass, &HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8};
    const HdxGuid* interfaces[] = {&HDX_IID_VIDEO_FX8, &wrongInterface, &HDX_CLSID_VORTELLE};
    for (int i = 0; i < 3; ++i) {
        void* untouched = (void*)0x1234;
        const HdxResult result = get(classes[i], interfaces[i], &untouched);
        CHECK(result == (HdxResult)0x80040111u, "case %d gave 0x%08x", i, (unsigned)result);
        CHECK(untouched == (void*)0x1234, "case %d wrote the out argument", i);
    }
    return 1;
}

static int checkDeclarations(Host* host) {
    static const Declaration expected[8] = {
        {NULL, HDX_PARAM_BUTTON, 0, "Cut Now", "CUT", 0.0f},
        {NULL, HDX_PARAM_BUTTON, 1, "Fade Now", "FAD", 0.0f},
        {NULL, HDX_PARAM_SLIDER, 2, "Change Speed", "INT", 0.52f},
        {NULL, HDX_PARAM_TEXT, 3, "Preset Name", "NAME", 256.0f},
        {NULL, HDX_PARAM_RADIO, 10, "SD", "SD", 0.0f},
        {NULL, HDX_PARAM_RADIO, 11, "HD", "HD", 1.0f},
        {NULL, HDX_PARAM_RADIO, 12, "FHD", "FHD", 0.0f},
        {NULL, HDX_PARAM_RADIO, 13, "4K", "4K", 0.0f},
    };
    CHECK(host->declaredCount == 8, "%d declarations", host->declaredCount);
    for (int i = 0; i < 8; ++i) {
        const Declaration* d = &host->declared[i];
        const Declaration* e = &expected[i];
        CHECK(d->kind == e->kind && d->identifier == e->identifier &&
                  strcmp(d->label, e->label) == 0 && strcmp(d->shortName, e->shortName) == 0 &&
                  d->byDefault == e->byDefault && d->variable,
              "declaration %d is %d/%d/%s/%s/%g", i, d->kind, d->identifier, d->label, d->shortName,
              d->byDefault);
    }
    for (int i = 5; i < 8; ++i)
        CHECK(host->declared[i].variable == host->declared[4].variable,
              "resolution entry %d has its own variable", i);
    CHECK(*(float*)host->declared[2].variable == 0.52f, "the slider does not start at 0.52");
    CHECK(((char*)host->declared[3].variable)[0] == '\0', "the name does not start empty");
    return 1;
}

static int checkTexts(Host* host) {
    IHdxPluginVideoFx8* p = host->plugin;
    float* slider = (float*)host->declared[2].variable;
    static const struct {
        float value;
        const char* text;
    } cases[] = {{0.32f, "Fast"}, {0.33f, "Medium"}, {0.65f, "Medium"}, {0.66f, "Slow"}};
    char text[32];
    for (int i = 0; i < 4; ++i) {
        *slider = cases[i].value;
        CHECK(SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 2) == HDX_OK, "slot 4 failed");
        memset(text, 'x', sizeof text);
        CHECK(SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 2, text, sizeof text) == HDX_OK,
              "slot 5 failed");
        CHECK(strcmp(text, cases[i].text) == 0, "%g reads '%s'", cases[i].value, text);
    }
    memset(text, 'x', sizeof text);
    SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 2, text, 3);
    CHECK(strcmp(text, "Sl") == 0 && text[3] == 'x', "a 3-byte buffer holds '%.8s'", text);
    memset(text, 'x', sizeof text);
    CHECK(SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 0, text, sizeof text) == HDX_E_NOTIMPL,
          "a button has a text");
    CHECK(text[0] == 'x', "slot 5 wrote for a button");
    return 1;
}

static int entryAndParameters(const char* library) {
    Host host;
    initHost(&host, "C:/nonexistent-vortelle-host");
    const int threadsBefore = threadCount();
    HMODULE module = LoadLibraryA(library);
    CHECK(module, "LoadLibrary(%s) failed: %lu", library, (unsigned long)GetLastError());
    HdxGetClassObjectFn get =
        (HdxGetClassObjectFn)(void (*)(void))GetProcAddress(module, "DllGetClassObject");
    CHECK(get, "no DllGetClassObject");
    if (!checkIdentifiers(get)) return 0;
    FreeLibrary(module);

    if (!openPlugin(&host, library)) return 0;
    IHdxPluginVideoFx8* p = host.plugin;
    HdxPluginInfo info;
    memset(&info, 0, sizeof info);
    snprintf(info.description, sizeof info.description, "the host's");
    info.bitmap = (void*)0x55;
    CHECK(SLOT(p, HDX_SLOT_PLUGIN_INFO, SlotInfo)(p, &info) == HDX_OK, "slot 1 failed");
    CHECK(strcmp(info.name, "Vortelle") == 0 && strcmp(info.author, "ZARQ") == 0 &&
              strcmp(info.version, "3.00") == 0 && info.flags == 0x20000u,
          "information record %s/%s/%s/0x%x", info.name, info.author, info.version, info.flags);
    CHECK(strcmp(info.description, "the host's") == 0 && info.bitmap == (void*)0x55,
          "slot 1 wrote the host's fields");
    CHECK(SLOT(p, HDX_SLOT_CUSTOM_UI, SlotUi)(p, NULL) == HDX_E_NOTIMPL, "slot 6");
    CHECK(SLOT(p, HDX_SLOT_START, Slot0)(p) == HDX_OK, "slot 7");
    CHECK(SLOT(p, HDX_SLOT_STOP, Slot0)(p) == HDX_OK, "slot 8");

    /* A folder that holds nothing: the render thread starts and gives up. */
    host.resolution = 99;
    step("load");
    CHECK(SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    if (!checkDeclarations(&host) || !checkTexts(&host)) return 0;
    int32_t* cut = (int32_t*)host.declared[0].variable;
    *cut = 0;
    CHECK(SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 0) == HDX_OK, "slot 4 (cut)");
    CHECK(SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 77) == HDX_OK, "slot 4 (77)");
    float samples[8] = {0};
    CHECK(SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, 4) == 1, "slot 12");
    CHECK(SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, 0) == 1, "slot 12 (0)");
    CHECK(SLOT(p, HDX_SLOT_DRAW, Slot0)(p) == 1, "draw before any device");
    CHECK(SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == 1, "device init without a device");
    CHECK(SLOT(p, HDX_SLOT_DRAW, Slot0)(p) == 1, "draw after a failed device init");
    step("release");
    CHECK(SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    CHECK(threadCountReturnsTo(threadsBefore), "%d threads before, %d after release", threadsBefore,
          threadCount());
    step("FreeLibrary");
    CHECK(FreeLibrary(host.library), "FreeLibrary failed");
    return 1;
}

/* ------------------------------------------------------------------------------------
 * A whole life. */

/* One host video frame: the host's state, a magenta clear, the plug-in's draw. */
static HdxResult videoFrame(Host* host) {
    bindHostState(&host->d3d);
    const float magenta[4] = {1, 0, 1, 1};
    ID3D11DeviceContext_ClearRenderTargetView(host->d3d.context, host->d3d.targetView, magenta);
    return SLOT(host->plugin, HDX_SLOT_DRAW, Slot0)(host->plugin);
}

/* 1/60 s of stereo audio at 44.1 kHz: a 220 Hz tone, or silence. */
enum { kChunk = 735 };
static void sound(float* samples, double* phase, int tone) {
    for (int i = 0; i < kChunk; ++i) {
        const float s = tone ? 0.6f * (float)sin(*phase) : 0.0f;
        samples[2 * i] = s;
        samples[2 * i + 1] = s;
        *phase += 2.0 * 3.14159265358979 * 220.0 / 44100.0;
    }
}

static int isWholeName(const char* name) {
    const size_t length = strnlen(name, 256);
    if (length == 256) return 0;
    return length == 0 || ((unsigned char)name[length - 1] & 0xC0) != 0xC0;
}

/* Presses a button until the name changes (a press may choose the same preset again). */
static int pressUntilRenamed(Host* host, int identifier, const char* why) {
    IHdxPluginVideoFx8* p = host->plugin;
    int32_t* button = (int32_t*)host->declared[identifier].variable;
    const char* name = (const char*)host->declared[3].variable;
    char before[256];
    snprintf(before, sizeof before, "%s", name);
    step(why);
    for (int press = 0; press < 12; ++press) {
        *button = 1;
        SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
        *button = 0;
        SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
        for (double end = now() + 3.0; now() < end;) {
            videoFrame(host);
            if (strcmp(name, before) != 0) return 1;
            Sleep(16);
        }
    }
    return fail("%s never changed the preset name from '%s'", why, before);
}

typedef struct Feeder {
    Host* host;
    volatile LONG stop;
    volatile LONG tone;
    LONG audioCalls, parameterCalls;
} Feeder;

static DWORD WINAPI audioThread(void* argument) {
    Feeder* f = (Feeder*)argument;
    IHdxPluginVideoFx8* p = f->host->plugin;
    float samples[2 * kChunk];
    double phase = 0;
    while (!InterlockedCompareExchange(&f->stop, 0, 0)) {
        sound(samples, &phase, (int)InterlockedCompareExchange(&f->tone, 0, 0));
        SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        InterlockedIncrement(&f->audioCalls);
        Sleep(16);
    }
    return 0;
}

static DWORD WINAPI parameterThread(void* argument) {
    Feeder* f = (Feeder*)argument;
    IHdxPluginVideoFx8* p = f->host->plugin;
    float* slider = (float*)f->host->declared[2].variable;
    char text[16];
    for (int i = 0; !InterlockedCompareExchange(&f->stop, 0, 0); ++i) {
        *slider = (float)(i % 30) / 29.0f;
        SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 2);
        SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 2, text, sizeof text);
        InterlockedIncrement(&f->parameterCalls);
        Sleep(10);
    }
    return 0;
}

/* Frames until the picture, driven by `tone` or silence, has shown and settled: in
 * silence until two frames in a row are the same, with a tone until one differs from
 * `unlike`. Audio comes from here unless the feeder sends it. */
static int framesUntil(Host* host, Feeder* feeder, int tone, const unsigned char* unlike,
                       unsigned char* picture, double* phase, const char* what) {
    IHdxPluginVideoFx8* p = host->plugin;
    float samples[2 * kChunk];
    static unsigned char previous[kPixelBytes];
    int havePrevious = 0;
    if (feeder) InterlockedExchange(&feeder->tone, tone);
    step(what);
    for (const double end = now() + 30.0; now() < end;) {
        if (!feeder) {
            sound(samples, phase, tone);
            SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        }
        const HdxResult drawn = videoFrame(host);
        CHECK(hostStateKept(&host->d3d), "the plug-in's draw left the host's state changed");
        CHECK(isWholeName((const char*)host->declared[3].variable), "the preset name is torn");
        CHECK(drawn == HDX_OK || drawn == 1, "draw gave 0x%08x", (unsigned)drawn);
        const int pixels = readTarget(&host->d3d, picture);
        CHECK(pixels >= 0, "the host's target cannot be read");
        if (drawn == 1) {
            CHECK(pixels == 0, "draw gave 1 but drew");
        } else if (pixels > 0) {
            if (unlike && memcmp(picture, unlike, kPixelBytes) != 0) return 1;
            if (!unlike && havePrevious && memcmp(picture, previous, kPixelBytes) == 0) return 1;
            memcpy(previous, picture, kPixelBytes);
            havePrevious = 1;
        }
        Sleep(16);
    }
    return fail("%s", what);
}

static int life(const char* library, const char* folder, int otherThreads) {
    Host host;
    initHost(&host, folder);
    if (!openD3dHost(&host.d3d, kWidth, kHeight)) return 0;
    host.hasDevice = 1;
    const int threadsBefore = threadCount();
    if (!openPlugin(&host, library)) return 0;
    IHdxPluginVideoFx8* p = host.plugin;
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    host.releaseOnRenderThread = 1;
    host.releaseOnRenderThreadResult = HDX_OK;
    step("load");
    CHECK(SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    /* Straight after load: waits for the render thread's output surface. */
    step("device init");
    CHECK(SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init failed");
    CHECK(host.releaseOnRenderThreadResult == HDX_E_DEADLOCK,
          "release on the render thread gave 0x%08x", (unsigned)host.releaseOnRenderThreadResult);

    Feeder feeder;
    memset(&feeder, 0, sizeof feeder);
    feeder.host = &host;
    HANDLE threads[2] = {NULL, NULL};
    if (otherThreads) {
        threads[0] = CreateThread(NULL, 0, audioThread, &feeder, 0, NULL);
        threads[1] = CreateThread(NULL, 0, parameterThread, &feeder, 0, NULL);
        CHECK(threads[0] && threads[1], "the host's threads cannot start");
    }

    /* The picture shows, stands still in silence and moves with the tone. */
    static unsigned char quiet[kPixelBytes], loud[kPixelBytes];
    double phase = 0;
    Feeder* f = otherThreads ? &feeder : NULL;
    if (!framesUntil(&host, f, 0, NULL, quiet, &phase,
                     "no picture that stands still in silence within 30 seconds") ||
        !framesUntil(&host, f, 1, quiet, loud, &phase,
                     "the picture did not follow the tone within 30 seconds"))
        return 0;
    CHECK(((const char*)host.declared[3].variable)[0] != '\0', "no preset name");
    if (!pressUntilRenamed(&host, HDX_VORTELLE_CUT, "cut") ||
        !pressUntilRenamed(&host, HDX_VORTELLE_FADE, "fade"))
        return 0;

    if (otherThreads) {
        InterlockedExchange(&feeder.stop, 1);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        CloseHandle(threads[0]);
        CloseHandle(threads[1]);
        CHECK(feeder.audioCalls > 10 && feeder.parameterCalls > 10,
              "the other threads made %ld and %ld calls", feeder.audioCalls, feeder.parameterCalls);
    }

    /* The device goes and comes back. */
    step("device closing");
    CHECK(SLOT(p, HDX_SLOT_DEVICE_CLOSE, Slot0)(p) == HDX_OK, "device closing failed");
    CHECK(videoFrame(&host) == 1, "draw after device closing");
    /* With no host side to show frames the render thread sleeps: a thread that kept
     * turning would take a whole core over the half second. */
    Sleep(100);
    const double busyBefore = processSeconds();
    Sleep(500);
    const double busy = processSeconds() - busyBefore;
    printf("CPU in half a second without a host side: %.3f s\n", busy);
    CHECK(busy < 0.25, "%.2f s of CPU in half a second without a host side", busy);
    step("device init again");
    CHECK(SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init again failed");
    unsigned char pixels[kPixelBytes];
    int shownAgain = 0;
    for (const double end = now() + 30.0; !shownAgain && now() < end; Sleep(16)) {
        CHECK(videoFrame(&host) == HDX_OK, "draw after device init again");
        shownAgain = readTarget(&host.d3d, pixels) > 0;
    }
    CHECK(shownAgain, "no picture after device init again");

    step("release");
    CHECK(SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    CHECK(threadCountReturnsTo(threadsBefore), "%d threads before load, %d after release",
          threadsBefore, threadCount());
    step("FreeLibrary");
    CHECK(FreeLibrary(host.library), "FreeLibrary failed");
    step("closing the host's device");
    closeD3dHost(&host.d3d);
    return 1;
}

/* Several lives in a row; from the second on, each leaves as many handles as the first, or
 * one more: under load a handle the system makes once per process (at some first wait)
 * may come in a later life. A leak of even one handle a life still adds up past that. */
static int lives(const char* library, const char* folder) {
    enum { kLives = 3 };
    DWORD after[kLives];
    for (int i = 0; i < kLives; ++i) {
        if (!life(library, folder, 1)) return fail("life %d: %s", i + 1, failure);
        after[i] = handleCount();
    }
    printf("handles after each life: %lu %lu %lu\n", (unsigned long)after[0],
           (unsigned long)after[1], (unsigned long)after[2]);
    for (int i = 1; i < kLives; ++i)
        CHECK(after[i] <= after[0] + 1, "handles after each life: %lu, then %lu in life %d",
              (unsigned long)after[0], (unsigned long)after[i], i + 1);
    return 1;
}

static int picture(const char* library, const char* folder) {
    Host host;
    initHost(&host, folder);
    if (!openD3dHost(&host.d3d, kPictureWidth, kPictureHeight)) return 0;
    host.hasDevice = 1;
    if (!openPlugin(&host, library)) return 0;
    IHdxPluginVideoFx8* p = host.plugin;
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    step("load");
    CHECK(SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    step("device init");
    CHECK(SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init failed");
    enum { kBytes = kPictureWidth * kPictureHeight * 4 };
    static unsigned char previous[kBytes], pixels[kBytes];
    float samples[2 * kChunk];
    double phase = 0;
    int stood = 0, havePrevious = 0;
    for (const double end = now() + 30.0; !stood && now() < end; Sleep(16)) {
        sound(samples, &phase, 1);
        SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        if (videoFrame(&host) != HDX_OK || readTarget(&host.d3d, pixels) <= 0) continue;
        stood = havePrevious && memcmp(previous, pixels, kBytes) == 0;
        memcpy(previous, pixels, kBytes);
        havePrevious = 1;
    }
    CHECK(stood, "the picture never stood still in 30 seconds");
    char out[MAX_PATH];
    const char* given = getenv("VORTELLE_GOLDEN_OUT");
    snprintf(out, sizeof out, "%s", given ? given : VORTELLE_BINARY_DIR "/golden-actual");
    CreateDirectoryA(out, NULL);
    char why[512] = "";
    const int held = holdPictureToApproved(
        pixels, VORTELLE_SOURCE_DIR "/tests/host/golden/" HOST_PICTURE_NAME ".png", out, why,
        sizeof why);
    step("release");
    CHECK(SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    step("FreeLibrary");
    CHECK(FreeLibrary(host.library), "FreeLibrary failed");
    step("closing the host's device");
    closeD3dHost(&host.d3d);
    CHECK(held, "%s", why);
    return 1;
}

static int installed(const char* library, const char* folder) {
    Host host;
    initHost(&host, folder);
    if (!openD3dHost(&host.d3d, kWidth, kHeight)) return 0;
    host.hasDevice = 1;
    const int threadsBefore = threadCount();
    if (!openPlugin(&host, library)) return 0;
    IHdxPluginVideoFx8* p = host.plugin;
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    step("load");
    CHECK(SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    step("device init");
    CHECK(SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init failed");
    static unsigned char first[kPixelBytes], pixels[kPixelBytes];
    float samples[2 * kChunk];
    double phase = 0;
    int shown = 0, moved = 0;
    for (const double end = now() + 30.0; !moved && now() < end; Sleep(16)) {
        sound(samples, &phase, 1);
        SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        if (videoFrame(&host) != HDX_OK || readTarget(&host.d3d, pixels) <= 0) continue;
        if (!shown) memcpy(first, pixels, kPixelBytes);
        moved = shown && memcmp(first, pixels, kPixelBytes) != 0;
        shown = 1;
    }
    CHECK(shown, "no picture from the installed presets in 30 seconds");
    CHECK(moved, "the installed presets' picture stood still");
    CHECK(((const char*)host.declared[3].variable)[0] != '\0', "no preset name");
    step("release");
    CHECK(SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    CHECK(threadCountReturnsTo(threadsBefore), "%d threads before load, %d after release",
          threadsBefore, threadCount());
    step("FreeLibrary");
    CHECK(FreeLibrary(host.library), "FreeLibrary failed");
    step("closing the host's device");
    closeD3dHost(&host.d3d);
    return 1;
}

int main(int argc, char** argv) {
    const char* scenario = argc > 1 ? argv[1] : "";
    CloseHandle(CreateThread(NULL, 0, stepWatchdog, (void*)scenario, 0, NULL));
    Folder folder;
    int ok = 0;
    if (strcmp(scenario, "entry") == 0) {
        ok = entryAndParameters(VORTELLE_PLUGIN_LIBRARY);
    } else if (strcmp(scenario, "life") == 0 || strcmp(scenario, "lives") == 0) {
        if (makeFolder(&folder, VORTELLE_SOURCE_DIR, NULL)) {
            ok = scenario[4] == 's' ? lives(VORTELLE_PLUGIN_LIBRARY, folder.root)
                                    : life(VORTELLE_PLUGIN_LIBRARY, folder.root, 0);
        }
        step("removing the host folder");
        removeTree(folder.root);
    } else if (strcmp(scenario, "picture") == 0) {
        if (makeFolder(&folder, VORTELLE_SOURCE_DIR, "tests/host/fixtures/gradient.vort"))
            ok = picture(VORTELLE_PLUGIN_LIBRARY, folder.root);
        step("removing the host folder");
        removeTree(folder.root);
    } else if (strcmp(scenario, "installed") == 0 && argc == 4) {
        ok = installed(argv[2], argv[3]);
    } else {
        fprintf(stderr, "usage: windows_host entry|life|lives|picture|installed DLL FOLDER\n");
        return 2;
    }
    if (!ok) fprintf(stderr, "windows_host %s: %s\n", scenario, failure);
    /* The DLL's static objects go after this, at process exit, where no watchdog runs. */
    printf("windows_host %s: exiting\n", scenario);
    fflush(stdout);
    return ok ? 0 : 1;
}
