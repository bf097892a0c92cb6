/* A host written in C against hdx_sdk.h alone: it loads the plug-in library with dlopen,
 * answers its callbacks and drives every slot by its number, as a video host would.
 * Each scenario returns 1 when every check held, else 0 with the first failure described
 * in `failure`. */
#ifndef VORTELLE_TESTS_HOST_C_HOST_H
#define VORTELLE_TESTS_HOST_C_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* The export and every slot that needs no engine: identifiers, the information record,
 * the eight declarations, parameter texts, draw and device initialisation without a
 * device, and release before any device initialisation. */
int cHostEntryAndParameters(const char* library, char* failure, int failureSize);

/* A whole life on a headless GL device: load, device initialised, audio of a tone while
 * frames are drawn into the host's own target, whose pixels show the engine's picture
 * and change; cut and fade change the preset name; release from the render thread is
 * refused; device closing and initialisation again; release, after which no thread of
 * the plug-in is left. hostFolder holds Plugins64/Vortelle2/ with the engine files and
 * presets. otherThreads: audio and parameter calls come from two more threads meanwhile. */
int cHostLife(const char* library, const char* hostFolder, int otherThreads, char* failure,
              int failureSize);

/* A preset whose frames keep running long (`slowName`, likelier than the other presets
 * of hostFolder): frames are drawn and cut pressed until it comes up; the plug-in must
 * leave it by itself, never choose it again, and the host's draws must never wait for
 * its frames meanwhile. */
int cHostLeavesSlowPreset(const char* library, const char* hostFolder, const char* slowName,
                          char* failure, int failureSize);

/* The picture of tests/host/fixtures/gradient.vort (which hostFolder's presets hold alone)
 * in a host target of the approved picture's size, once it stands still, held to the
 * approved one (host_picture.h); the picture and its outliers go to outFolder. */
int cHostPicture(const char* library, const char* hostFolder, const char* approvedPath,
                 const char* outFolder, char* failure, int failureSize);

#ifdef __cplusplus
}
#endif

#endif
