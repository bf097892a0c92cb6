// A host program's window: its context as a plug-in borrows it, the start of each
// frame, and a picture of the back buffer. The window's framebuffer is GL's own
// (name 0), whose first row in memory is the bottom of the window.
#include <cstring>

#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx {

NativeContext currentNativeContext() {
    const EGLContext context = eglGetCurrentContext();
    if (context == EGL_NO_CONTEXT) return {};
    return {.display = eglGetCurrentDisplay(), .context = context};
}

void beginWindowFrame(int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<uint8_t> readWindowRgb8(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const size_t row = size_t(width) * 3;
    std::vector<uint8_t> bottomUp(row * size_t(height));
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < height; ++y) {
        std::memcpy(&topDown[size_t(y) * row], &bottomUp[size_t(height - 1 - y) * row], row);
    }
    return topDown;
}

}  // namespace vortelle::gfx
