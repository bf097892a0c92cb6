// Keys and scripted key presses.
#include "play_keys.h"

#include <strings.h>

#include <algorithm>

#include "number_arguments.h"

namespace vortelle::app {

namespace {

constexpr KeyName kKeyNames[] = {{"n", SDLK_n},         {"c", SDLK_c},          {"f", SDLK_f},
                                 {"q", SDLK_q},         {"+", SDLK_PLUS},       {"-", SDLK_MINUS},
                                 {"space", SDLK_SPACE}, {"escape", SDLK_ESCAPE}};

}  // namespace

KeyAction actionOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_n:
        case SDLK_SPACE:
            return KeyAction::fade;
        case SDLK_c:
            return KeyAction::cut;
        case SDLK_PLUS:
        case SDLK_EQUALS:  // + without shift on many layouts
        case SDLK_KP_PLUS:
            return KeyAction::faster;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return KeyAction::slower;
        case SDLK_f:
            return KeyAction::fullscreen;
        case SDLK_q:
        case SDLK_ESCAPE:
            return KeyAction::quit;
        default:
            return KeyAction::none;
    }
}

const char* actionName(KeyAction action) {
    switch (action) {
        case KeyAction::fade:
            return "fade";
        case KeyAction::cut:
            return "cut";
        case KeyAction::faster:
            return "faster";
        case KeyAction::slower:
            return "slower";
        case KeyAction::fullscreen:
            return "fullscreen";
        case KeyAction::quit:
            return "quit";
        case KeyAction::none:
            break;
    }
    return "none";
}

std::optional<std::vector<ScriptedKey>> parseScriptedKeys(const std::string& text) {
    return parseScriptedKeys(text, kKeyNames);
}

std::optional<std::vector<ScriptedKey>> parseScriptedKeys(const std::string& text,
                                                          std::span<const KeyName> names) {
    std::vector<ScriptedKey> keys;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t at = item.rfind('@');
        if (at == std::string::npos || at == 0) return std::nullopt;
        ScriptedKey key;
        key.name = item.substr(0, at);
        for (const KeyName& k : names) {
            if (strcasecmp(key.name.c_str(), k.name) == 0) key.key = k.key;
        }
        if (key.key == SDLK_UNKNOWN) return std::nullopt;
        if (!parseDecimal(item.c_str() + at + 1, 0.0, 1e7, key.seconds)) return std::nullopt;
        keys.push_back(key);
        start = comma + 1;
    }
    std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
        return a.seconds < b.seconds;
    });
    return keys;
}

size_t pushDueKeys(const std::vector<ScriptedKey>& keys, size_t next, double seconds) {
    // Catches up on every key due since the last call: with keys at 1.0, 1.5 and 3, next 0 and
    // seconds 2.0, two are pushed and 2 is returned.
    for (; next < keys.size() && keys[next].seconds <= seconds; ++next) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = keys[next].key;
        SDL_PushEvent(&event);
    }
    return next;
}

}  // namespace vortelle::app
