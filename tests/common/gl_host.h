/* A host's own GL context and render target, made with EGL and GL directly as a host
 * program would (C, so that the C test host and the C++ tests share it): an OpenGL 3.3
 * core context on a headless EGL display, current on the calling thread, and an RGBA8
 * framebuffer bound as the draw target with a viewport covering it. */
#ifndef VORTELLE_TESTS_COMMON_GL_HOST_H
#define VORTELLE_TESTS_COMMON_GL_HOST_H

#include <stdint.h>

#include "vortelle/hdx_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlHost {
    HdxGlDevice device; /* what the host hands to the plug-in */
    unsigned framebuffer, color;
    int width, height;
} GlHost;

/* otherDisplay 0: Mesa's surfaceless display, the one the plug-in renders on;
 * 1: an EGL device display, a different one. Returns 1 on success, 0 (with a reason in
 * why) when no such display or context exists here. */
int glHostOpen(GlHost* host, int width, int height, int otherDisplay, char* why, int whySize);
/* Clears the target to one colour. */
void glHostClear(GlHost* host, float r, float g, float b, float a);
/* The target's pixels, RGBA8, width * height * 4 bytes, first row in memory first. */
void glHostRead(GlHost* host, uint8_t* rgba);
/* 0 when no GL call failed since the last check. */
unsigned glHostError(void);
/* Makes the context current on the calling thread (or releases it, with current 0). */
int glHostMakeCurrent(GlHost* host, int current);
void glHostClose(GlHost* host);

#ifdef __cplusplus
}
#endif

#endif
