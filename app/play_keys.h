// The player's keys, and the scripted key presses that tests and scripts
// give with --keys "C@1.0,N@1.5,Q@3": each is pushed into SDL's event queue
// at its time, so it takes the same path as a key pressed on the keyboard.
#pragma once

#include <SDL.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vortelle::app {

enum class KeyAction { none, fade, cut, faster, slower, fullscreen, quit };

// What a key does: N or space fade to the next preset, C cuts, + (or =) and
// - change the speed, F toggles full screen, Q or Escape quit.
KeyAction actionOf(SDL_Keycode key);
const char* actionName(KeyAction action);

struct ScriptedKey {
    SDL_Keycode key = SDLK_UNKNOWN;
    std::string name;
    double seconds = 0.0;
};

// A key as --keys names it (letters in lower case).
struct KeyName {
    const char* name;
    SDL_Keycode key;
};

// Parses "KEY@SECONDS,..." with KEY one of N, C, F, Q, +, -, space, escape
// (letters in either case) and SECONDS from 0 on. Nothing on a malformed list.
std::optional<std::vector<ScriptedKey>> parseScriptedKeys(const std::string& text);
// The same with the keys of another window (`vortelle edit`).
std::optional<std::vector<ScriptedKey>> parseScriptedKeys(const std::string& text,
                                                          std::span<const KeyName> names);

// Pushes every scripted key whose time has come (from `next` on) as a key
// press; returns the index of the first one still to come.
size_t pushDueKeys(const std::vector<ScriptedKey>& keys, size_t next, double seconds);

}  // namespace vortelle::app
