/* A host's GL context and render target, in plain EGL and GL. */
#include "gl_host.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <stdio.h>
#include <string.h>

/* Builds an off-screen GL 3.3 core context that draws into an RGBA8 texture, so pixels can be
   rendered and read back without a window. glHostOpen comes first and leaves the context current
   with its framebuffer bound. Clearing, reading and the error check act on whatever context is
   current, so after glHostMakeCurrent releases it, it must be made current again before they are
   used. glHostClose destroys the objects and zeroes the struct that holds their handles. */
static EGLDisplay openDisplay(int otherDisplay) {
    if (!otherDisplay) {
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    }
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(8, devices, &count) || count < 1) return EGL_NO_DISPLAY;
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], NULL);
}

/* Returns 1 on success, or 0 with a reason in `why`, cut to fit `whySize` bytes. A nonzero
   `otherDisplay` takes the first EGL device instead of Mesa's surfaceless platform. */
int glHostOpen(GlHost* host, int width, int height, int otherDisplay, char* why, int whySize) {
    memset(host, 0, sizeof *host);
    EGLDisplay display = openDisplay(otherDisplay);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        snprintf(why, (size_t)whySize, "no EGL display (%s)",
                 otherDisplay ? "device" : "surfaceless");
        return 0;
    }
    /* EGL starts each thread on OpenGL ES, so desktop GL must be bound before the context is
       created. */
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        snprintf(why, (size_t)whySize, "no GL 3.3 core context");
        return 0;
    }
    /* Stored before the framebuffer is checked, so glHostClose can still release everything if
       that check fails. */
    host->device.eglDisplay = display;
    host->device.eglContext = context;
    host->width = width;
    host->height = height;
    glGenTextures(1, &host->color);
    glBindTexture(GL_TEXTURE_2D, host->color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &host->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, host->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, host->color, 0);
    glViewport(0, 0, width, height);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        snprintf(why, (size_t)whySize, "the host framebuffer is incomplete");
        return 0;
    }
    return 1;
}

/* Clears whichever draw framebuffer is bound, which is the host's only until a caller binds
   another. */
void glHostClear(GlHost* host, float r, float g, float b, float a) {
    (void)host;
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

/* `rgba` must hold width * height * 4 bytes, 23040 for 160 x 36; rows come bottom first. The
   caller's read binding is put back afterwards. */
void glHostRead(GlHost* host, uint8_t* rgba) {
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, host->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, host->width, host->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)previous);
}

/* Empties GL's error flags and returns the first one taken, or 0 if there was none, so the next
   call reports only newer errors. */
unsigned glHostError(void) {
    unsigned first = 0;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        if (!first) first = e;
    }
    return first;
}

int glHostMakeCurrent(GlHost* host, int current) {
    EGLDisplay display = host->device.eglDisplay;
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                          current ? (EGLContext)host->device.eglContext : EGL_NO_CONTEXT) ==
           EGL_TRUE;
}

void glHostClose(GlHost* host) {
    if (!host->device.eglDisplay) return;
    if (host->device.eglContext) {
        /* Deletes act on the current context, and another may be current by now. */
        eglMakeCurrent(host->device.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE,
                       (EGLContext)host->device.eglContext);
        glDeleteFramebuffers(1, &host->framebuffer);
        glDeleteTextures(1, &host->color);
        eglMakeCurrent(host->device.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(host->device.eglDisplay, (EGLContext)host->device.eglContext);
    }
    eglTerminate(host->device.eglDisplay);
    /* With the display now null, a second close returns at once. */
    memset(host, 0, sizeof *host);
}
