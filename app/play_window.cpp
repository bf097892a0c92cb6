// The SDL window and its EGL context.
#include "play_window.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gfx/gfx.h"

namespace vortelle::app {

namespace {

// Opens an SDL window with an EGL context and runs its frames. beginFrame() measures and clears
// the window and returns the picture's place, the caller draws there, and present() swaps.
// readBack() uses the size that beginFrame() measured, so it needs a begun frame. A failed open()
// leaves what it had already made for close() to undo.
bool anyDisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

PlayWindow::Failure PlayWindow::open(int pictureWidth, int pictureHeight, bool fullscreen,
                                     std::string& error) {
    // Both sizes are divided by later, so they are kept at 1 or more.
    pictureWidth_ = std::max(pictureWidth, 1);
    pictureHeight_ = std::max(pictureHeight, 1);
    // SDL would otherwise look for a console framebuffer when no display is
    // named, which is not what someone without a desktop wants.
    if (!anyDisplayNamed()) return Failure::noDisplay;
    // On X11 SDL makes GLX contexts unless told otherwise; the plug-in needs EGL.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return Failure::noDisplay;
    }
    // Set only after success, so close() gives back just what was taken.
    videoInitialised_ = true;
    // SDL applies these attributes when the window and context are created, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int width = pictureWidth_, height = pictureHeight_;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // The 1.0 keeps a small picture from being enlarged. A 3840 x 2160 picture on a usable
        // 1920 x 1080 gets scale 0.5 and fills it.
        const double scale = std::min({1.0, double(usable.w) / width, double(usable.h) / height});
        width = std::max(1, int(width * scale));
        height = std::max(1, int(height * scale));
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Vortelle", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, flags);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return Failure::noWindow;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_ || SDL_GL_MakeCurrent(window_, context_) != 0) {
        error = std::string("cannot make an OpenGL 3.3 context for the window: ") + SDL_GetError();
        return Failure::noWindow;
    }
    // The hint above is only a request, so the result is checked before device() has to hand the
    // context out.
    if (!gfx::currentNativeContext().context) {
        error = "the window's OpenGL context is not an EGL one";
        return Failure::noWindow;
    }
    // Some drivers offer no vsync (Xvfb); the player then paces itself.
    SDL_GL_SetSwapInterval(1);
    return Failure::none;
}

HdxGlDevice PlayWindow::device() const {
    // Asks for the context current on the calling thread, so call it on the thread that ran
    // open().
    const gfx::NativeContext native = gfx::currentNativeContext();
    return {native.display, native.context};
}

void PlayWindow::setTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

bool PlayWindow::fullscreen() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void PlayWindow::toggleFullscreen() {
    SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

PictureRect PlayWindow::beginFrame() {
    // Measured in pixels, which can exceed the window's size on a high-density display, and anew
    // each frame so that resizing takes effect.
    SDL_GL_GetDrawableSize(window_, &width_, &height_);
    width_ = std::max(width_, 1);
    height_ = std::max(height_, 1);
    gfx::beginWindowFrame(width_, height_);
    // The side with room to spare is shrunk. A 1600 x 1200 window (1.33) with a 1280 x 720 picture
    // (1.78) gives x = 1 and y = 0.75, leaving black bars above and below.
    const double window = double(width_) / height_;
    const double picture = double(pictureWidth_) / pictureHeight_;
    const float x = window > picture ? float(picture / window) : 1.0f;
    const float y = window > picture ? 1.0f : float(window / picture);
    // The picture's top at the window's top, which is clip-space y = -1 here.
    return {.left = -x, .top = -y, .right = x, .bottom = y};
}

std::vector<std::uint8_t> PlayWindow::readBack() const {
    return gfx::readWindowRgb8(width_, height_);
}

void PlayWindow::present() { SDL_GL_SwapWindow(window_); }

// Takes things down in reverse order of making. Each step tests and clears its own field, so a
// half-opened window or a second call is fine.
void PlayWindow::close() {
    if (context_) {
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (videoInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoInitialised_ = false;
    }
}

}  // namespace vortelle::app
