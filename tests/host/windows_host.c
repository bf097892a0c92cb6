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

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "host_common.h"
#include "host_picture.h"
#include "vortelle/hdx_sdk.h"

/* The host's target for a life; the picture scenario's is the approved picture's size. */
enum { kWidth = 32, kHeight = 24, kPixelBytes = kWidth * kHeight * 4 };

/* The run's first failure: the host's checks (CHECK) and the program's own (REQUIRE, for
 * the host folder and device, which come before or outside a host) write it alike. */
static char failure[1024];

static int failOutside(const char* format, ...) {
    if (failure[0] == '\0') {
        va_list args;
        va_start(args, format);
        vsnprintf(failure, sizeof failure, format, args);
        va_end(args);
    }
    return 0;
}

#define REQUIRE(condition, ...)                            \
    do {                                                   \
        if (!(condition)) return failOutside(__VA_ARGS__); \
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
    REQUIRE(CreateDirectoryA(folder->root, NULL), "cannot make %s", folder->root);
    snprintf(path, sizeof path, "%s/Plugins64", folder->root);
    CreateDirectoryA(path, NULL);
    CreateDirectoryA(folder->plugin, NULL);
    snprintf(path, sizeof path, "%s/data", folder->plugin);
    CreateDirectoryA(path, NULL);
    snprintf(data, sizeof data, "%s/data", sourceDir);
    REQUIRE(copyMatching(data, "*.fx", path) == 8, "the eight engine files were not copied");
    snprintf(path, sizeof path, "%s/presets", folder->plugin);
    CreateDirectoryA(path, NULL);
    if (presetFile) {
        char from[MAX_PATH * 2], to[MAX_PATH * 2];
        snprintf(from, sizeof from, "%s/%s", sourceDir, presetFile);
        snprintf(to, sizeof to, "%s/preset.vort", path);
        REQUIRE(CopyFileA(from, to, FALSE), "cannot copy %s", from);
        return 1;
    }
    REQUIRE(writeFile(path, "listening.vort", kListeningPreset) &&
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
        failOutside("the host's %s shader: %s", profile,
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
    REQUIRE(SUCCEEDED(D3D11CreateDevice(NULL, D3D_DRIVER_TYPE_HARDWARE, NULL, 0, NULL, 0,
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
    REQUIRE(SUCCEEDED(ID3D11Device_CreateTexture2D(host->device, &t, NULL, &host->target)),
            "no host target");
    REQUIRE(SUCCEEDED(ID3D11Device_CreateRenderTargetView(
                host->device, (ID3D11Resource*)host->target, NULL, &host->targetView)),
            "no host target view");
    t.Usage = D3D11_USAGE_STAGING;
    t.BindFlags = 0;
    t.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    REQUIRE(SUCCEEDED(ID3D11Device_CreateTexture2D(host->device, &t, NULL, &host->readBack)),
            "no host read-back texture");

    HMODULE library = LoadLibraryA("d3dcompiler_47.dll");
    pD3DCompile compiler =
        library ? (pD3DCompile)(void (*)(void))GetProcAddress(library, "D3DCompile") : NULL;
    REQUIRE(compiler, "no d3dcompiler_47.dll for the host's shaders");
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
    REQUIRE(SUCCEEDED(hr), "the host's shaders or layout: 0x%08lx", (unsigned long)hr);
    D3D11_SAMPLER_DESC s;
    memset(&s, 0, sizeof s);
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    s.ComparisonFunc = D3D11_COMPARISON_NEVER;
    s.MaxLOD = D3D11_FLOAT32_MAX;
    REQUIRE(SUCCEEDED(ID3D11Device_CreateSamplerState(host->device, &s, &host->hostSampler)),
            "no host sampler");
    D3D11_BUFFER_DESC b;
    memset(&b, 0, sizeof b);
    b.ByteWidth = 64;
    b.Usage = D3D11_USAGE_DEFAULT;
    b.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    REQUIRE(SUCCEEDED(ID3D11Device_CreateBuffer(host->device, &b, NULL, &host->hostVertices)),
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
static int readD3dTarget(D3dHost* host, unsigned char* pixels) {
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
 * The host: the shared callbacks (host_common.h) on this program's device. */

static D3dHost* d3dOf(Host* host) { return (D3dHost*)host->platform; }

static int openHost(Host* host, D3dHost* d3d, const char* folder, int width, int height) {
    initHost(host, folder, failure, sizeof failure);
    if (!openD3dHost(d3d, width, height)) return 0;
    host->platform = d3d;
    host->device = d3d->device;
    return 1;
}

/* One host video frame: the host's state, a magenta clear, the plug-in's draw. */
HdxResult videoFrame(Host* host) {
    D3dHost* d3d = d3dOf(host);
    bindHostState(d3d);
    const float magenta[4] = {1, 0, 1, 1};
    ID3D11DeviceContext_ClearRenderTargetView(d3d->context, d3d->targetView, magenta);
    return SLOT(host->plugin, HDX_SLOT_DRAW, Slot0)(host->plugin);
}

int readTarget(Host* host, uint8_t* pixels) { return readD3dTarget(d3dOf(host), pixels); }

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

/* Loads the DLL and makes the plug-in object; null on failure. */
static HMODULE openPlugin(Host* host, const char* library) {
    HMODULE module = LoadLibraryA(library);
    if (!module) {
        fail(host, "LoadLibrary(%s) failed: %lu", library, (unsigned long)GetLastError());
        return NULL;
    }
    HdxGetClassObjectFn get =
        (HdxGetClassObjectFn)(void (*)(void))GetProcAddress(module, "DllGetClassObject");
    return connectPlugin(host, get) ? module : NULL;
}

/* Release, after which no thread of the plug-in is left, then FreeLibrary. */
static int releaseAndUnload(Host* host, HMODULE module, D3dHost* d3d, int threadsBefore) {
    IHdxPluginVideoFx8* p = host->plugin;
    step("release");
    CHECK(host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    CHECK(host, threadCountReturnsTo(threadsBefore), "%d threads before load, %d after release",
          threadsBefore, threadCount());
    step("FreeLibrary");
    CHECK(host, FreeLibrary(module), "FreeLibrary failed");
    step("closing the host's device");
    closeD3dHost(d3d);
    return 1;
}

/* ------------------------------------------------------------------------------------
 * The entry and the parameter slots. */

static int entryAndParameters(const char* library) {
    Host host;
    initHost(&host, "C:/nonexistent-vortelle-host", failure, sizeof failure);
    const int threadsBefore = threadCount();
    HMODULE module = LoadLibraryA(library);
    CHECK(&host, module, "LoadLibrary(%s) failed: %lu", library, (unsigned long)GetLastError());
    HdxGetClassObjectFn get =
        (HdxGetClassObjectFn)(void (*)(void))GetProcAddress(module, "DllGetClassObject");
    CHECK(&host, get, "no DllGetClassObject");
    if (!checkIdentifiers(&host, get)) return 0;
    FreeLibrary(module);

    module = openPlugin(&host, library);
    step("the slots without an engine, and release");
    if (!module || !checkSlotsWithoutEngine(&host)) return 0;
    CHECK(&host, threadCountReturnsTo(threadsBefore), "%d threads before, %d after release",
          threadsBefore, threadCount());
    step("FreeLibrary");
    CHECK(&host, FreeLibrary(module), "FreeLibrary failed");
    return 1;
}

/* ------------------------------------------------------------------------------------
 * A whole life. */

typedef struct Feeder {
    Host* host;
    volatile LONG stop;
    volatile LONG tone;
    LONG audioCalls, parameterCalls;
} Feeder;

static DWORD WINAPI audioThread(void* argument) {
    Feeder* f = (Feeder*)argument;
    double phase = 0;
    while (!InterlockedCompareExchange(&f->stop, 0, 0)) {
        feedSound(f->host, &phase, (int)InterlockedCompareExchange(&f->tone, 0, 0));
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
    static unsigned char previous[kPixelBytes];
    int havePrevious = 0;
    if (feeder) InterlockedExchange(&feeder->tone, tone);
    step(what);
    for (const double end = now() + 30.0; now() < end;) {
        if (!feeder) feedSound(host, phase, tone);
        const HdxResult drawn = videoFrame(host);
        CHECK(host, hostStateKept(d3dOf(host)), "the plug-in's draw left the host's state changed");
        CHECK(host, isWholeName((const char*)host->declared[3].variable),
              "the preset name is torn");
        CHECK(host, drawn == HDX_OK || drawn == 1, "draw gave 0x%08x", (unsigned)drawn);
        const int pixels = readTarget(host, picture);
        CHECK(host, pixels >= 0, "the host's target cannot be read");
        if (drawn == 1) {
            CHECK(host, pixels == 0, "draw gave 1 but drew");
        } else if (pixels > 0) {
            if (unlike && memcmp(picture, unlike, kPixelBytes) != 0) return 1;
            if (!unlike && havePrevious && memcmp(picture, previous, kPixelBytes) == 0) return 1;
            memcpy(previous, picture, kPixelBytes);
            havePrevious = 1;
        }
        Sleep(16);
    }
    return fail(host, "%s", what);
}

static int life(const char* library, const char* folder, int otherThreads) {
    Host host;
    D3dHost d3d;
    if (!openHost(&host, &d3d, folder, kWidth, kHeight)) return 0;
    const int threadsBefore = threadCount();
    HMODULE module = openPlugin(&host, library);
    if (!module) return 0;
    IHdxPluginVideoFx8* p = host.plugin;
    step("load and device init");
    if (!startPluginTryingRelease(&host)) return 0;

    Feeder feeder;
    memset(&feeder, 0, sizeof feeder);
    feeder.host = &host;
    HANDLE threads[2] = {NULL, NULL};
    if (otherThreads) {
        threads[0] = CreateThread(NULL, 0, audioThread, &feeder, 0, NULL);
        threads[1] = CreateThread(NULL, 0, parameterThread, &feeder, 0, NULL);
        CHECK(&host, threads[0] && threads[1], "the host's threads cannot start");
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
    CHECK(&host, ((const char*)host.declared[3].variable)[0] != '\0', "no preset name");
    step("cut and fade");
    if (!pressUntilRenamed(&host, HDX_VORTELLE_CUT, "cut") ||
        !pressUntilRenamed(&host, HDX_VORTELLE_FADE, "fade"))
        return 0;

    if (otherThreads) {
        InterlockedExchange(&feeder.stop, 1);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        CloseHandle(threads[0]);
        CloseHandle(threads[1]);
        CHECK(&host, feeder.audioCalls > 10 && feeder.parameterCalls > 10,
              "the other threads made %ld and %ld calls", feeder.audioCalls, feeder.parameterCalls);
    }

    /* The device goes and comes back. */
    step("device closing");
    CHECK(&host, SLOT(p, HDX_SLOT_DEVICE_CLOSE, Slot0)(p) == HDX_OK, "device closing failed");
    CHECK(&host, videoFrame(&host) == 1, "draw after device closing");
    /* With no host side to show frames the render thread sleeps: a thread that kept
     * turning would take a whole core over the half second. */
    Sleep(100);
    const double busyBefore = processSeconds();
    Sleep(500);
    const double busy = processSeconds() - busyBefore;
    printf("CPU in half a second without a host side: %.3f s\n", busy);
    CHECK(&host, busy < 0.25, "%.2f s of CPU in half a second without a host side", busy);
    unsigned char pixels[kPixelBytes];
    step("device init again");
    if (!drawsAgain(&host, pixels)) return 0;

    return releaseAndUnload(&host, module, &d3d, threadsBefore);
}

/* Several lives in a row; from the second on, each leaves as many handles as the first, or
 * one more: under load a handle the system makes once per process (at some first wait)
 * may come in a later life. A leak of even one handle a life still adds up past that. */
static int lives(const char* library, const char* folder) {
    enum { kLives = 3 };
    DWORD after[kLives];
    for (int i = 0; i < kLives; ++i) {
        if (!life(library, folder, 1)) {
            char why[sizeof failure];
            snprintf(why, sizeof why, "%s", failure);
            failure[0] = '\0';
            return failOutside("life %d: %s", i + 1, why);
        }
        after[i] = handleCount();
    }
    printf("handles after each life: %lu %lu %lu\n", (unsigned long)after[0],
           (unsigned long)after[1], (unsigned long)after[2]);
    for (int i = 1; i < kLives; ++i)
        REQUIRE(after[i] <= after[0] + 1, "handles after each life: %lu, then %lu in life %d",
                (unsigned long)after[0], (unsigned long)after[i], i + 1);
    return 1;
}

static int picture(const char* library, const char* folder) {
    Host host;
    D3dHost d3d;
    if (!openHost(&host, &d3d, folder, kPictureWidth, kPictureHeight)) return 0;
    HMODULE module = openPlugin(&host, library);
    step("load and device init");
    if (!module || !startPlugin(&host)) return 0;
    IHdxPluginVideoFx8* p = host.plugin;
    static unsigned char pixels[kPictureWidth * kPictureHeight * 4];
    CHECK(&host, framesUntilStill(&host, pixels, (int)sizeof pixels),
          "the picture never stood still in 30 seconds");
    char out[MAX_PATH];
    const char* given = getenv("VORTELLE_GOLDEN_OUT");
    snprintf(out, sizeof out, "%s", given ? given : VORTELLE_BINARY_DIR "/golden-actual");
    CreateDirectoryA(out, NULL);
    char why[512] = "";
    const int held = holdPictureToApproved(
        pixels, VORTELLE_SOURCE_DIR "/tests/host/golden/" HOST_PICTURE_NAME ".png", out, why,
        sizeof why);
    step("release");
    CHECK(&host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    step("FreeLibrary");
    CHECK(&host, FreeLibrary(module), "FreeLibrary failed");
    step("closing the host's device");
    closeD3dHost(&d3d);
    CHECK(&host, held, "%s", why);
    return 1;
}

static int installed(const char* library, const char* folder) {
    Host host;
    D3dHost d3d;
    if (!openHost(&host, &d3d, folder, kWidth, kHeight)) return 0;
    const int threadsBefore = threadCount();
    HMODULE module = openPlugin(&host, library);
    step("load and device init");
    if (!module || !startPlugin(&host)) return 0;
    static unsigned char first[kPixelBytes], pixels[kPixelBytes];
    double phase = 0;
    int shown = 0, moved = 0;
    for (const double end = now() + 30.0; !moved && now() < end; Sleep(16)) {
        feedSound(&host, &phase, 1);
        if (videoFrame(&host) != HDX_OK || readTarget(&host, pixels) <= 0) continue;
        if (!shown) memcpy(first, pixels, kPixelBytes);
        moved = shown && memcmp(first, pixels, kPixelBytes) != 0;
        shown = 1;
    }
    CHECK(&host, shown, "no picture from the installed presets in 30 seconds");
    CHECK(&host, moved, "the installed presets' picture stood still");
    CHECK(&host, ((const char*)host.declared[3].variable)[0] != '\0', "no preset name");
    return releaseAndUnload(&host, module, &d3d, threadsBefore);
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
