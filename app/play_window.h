// The player's window: SDL2 with an OpenGL 3.3 core context made through EGL,
// since the plug-in borrows its host's context as an EGL display and context
// (hdx_sdk.h). Swaps wait for the display's refresh (vsync).
//
// The window's own framebuffer has its first row in memory at the bottom of
// the window, so the plug-in's picture, whose first row is its top, is drawn
// with y = -1 at the top (see pictureRect()).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "play_plugin.h"
#include "vortelle/hdx_sdk.h"

namespace vortelle::app {

class PlayWindow {
  public:
    // What open() ran into.
    enum class Failure { none, noDisplay, noWindow };

    PlayWindow() = default;
    ~PlayWindow() { close(); }
    PlayWindow(const PlayWindow&) = delete;
    PlayWindow& operator=(const PlayWindow&) = delete;

    // A window showing a picture of pictureWidth x pictureHeight, as large as
    // that or smaller to fit the screen, or the whole screen. The context is
    // current on this thread afterwards. On failure `error` says why.
    Failure open(int pictureWidth, int pictureHeight, bool fullscreen, std::string& error);
    // The context as the plug-in's device initialisation takes it.
    HdxGlDevice device() const;

    void setTitle(const std::string& title);
    void toggleFullscreen();
    bool fullscreen() const;

    // Starts a frame: the whole window's viewport, cleared to black. Returns
    // where the picture goes: centred, as large as fits with its shape kept.
    PictureRect beginFrame();
    int width() const { return width_; }
    int height() const { return height_; }
    // What the next present() shows, 8-bit RGB rows from the top.
    std::vector<std::uint8_t> readBack() const;
    void present();

    void close();

  private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool videoInitialised_ = false;
    int pictureWidth_ = 1, pictureHeight_ = 1;
    int width_ = 0, height_ = 0;
};

}  // namespace vortelle::app
