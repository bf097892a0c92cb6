// Preset choice, hard cuts and pending blended loads.
#include "preset/preset_switch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/os/files.h"
#include "support/engine_random.h"

namespace vortelle {

namespace {

using os::pathExists;

// An engine that has set no release hook is accepted; the slot numbers then still rotate, with
// nothing released.
void releaseShaders(PresetSwitcher& switcher, int slot) {
    if (switcher.hooks.release) {
        switcher.hooks.release(slot);
    }
}

int chooseIndex(const PresetLibrary& library) VORTELLE_REQUIRES(library.engineLock) {
    const int first = library.firstPresetIndex;
    const int count = library.presetCount;
    const float total = library.presetList[count - 1].cumulativeRating;
    if (total < 0.1f) {
        return first + engineRandom() % (count - first);
    }
    const float d = static_cast<float>(engineRandom() % 14345) / 14345.0f * total;
    int lo = first;
    int hi = count;
    if (library.presetList[lo].cumulativeRating > d) {
        return lo;
    }
    while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        if (library.presetList[mid].cumulativeRating > d) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // Sums that do not reach d (a list not summed in its order) must still
    // land on a published entry.
    return hi < count ? hi : count - 1;
}

// The first published entry from `index` on (round the list) that the frame
// watchdog has not left; `index` itself when it left them all.
int firstNotSkipped(const PresetLibrary& library, const PresetSwitcher& switcher, int index)
    VORTELLE_REQUIRES(library.engineLock) {
    const int first = library.firstPresetIndex;
    const int count = library.presetCount - first;
    for (int step = 0; step < count; ++step) {
        const int candidate = first + (index - first + step) % count;
        const std::string path = library.presetFolder + library.presetList[candidate].name;
        if (!switcher.skippedPresets.contains(path)) return candidate;
    }
    return index;
}

// Switches within the call: state and shaders are loaded and compiled before it returns, so the
// caller's frame bears the whole cost. Only the current and previous roles trade places; the
// scratch state and the pending slot are not used.
void hardCut(PresetSwitcher& switcher, const std::string& path, const PresetFrameInputs& engine) {
    switcher.currentPresetPath = path;
    // Swapping before loading keeps the outgoing preset intact as the previous state; the new one
    // overwrites the state that was previous until now.
    std::swap(switcher.currentState, switcher.previousState);
    switcher.currentState->load(path, engine, switcher.templates);
    switcher.presetStartTime = engine.engineTime;
    switcher.nextPresetTime = -1.0f;
    // The release must come before the swap, or it would hit the shaders of the outgoing preset.
    // With current 0 and previous 1, slot 1 is emptied, the swap makes it current, and the new
    // shaders are compiled into it while slot 0 keeps the old ones.
    releaseShaders(switcher, switcher.previousShaders);
    std::swap(switcher.currentShaders, switcher.previousShaders);
    if (switcher.hooks.compileBoth) {
        switcher.hooks.compileBoth(switcher.currentShaders, *switcher.currentState);
    }
    ++switcher.presetSwitchCount;
}

// Fills only the scratch state and the pending slot, so the current preset goes on unchanged until
// switchToPending. Calling it while another load is pending replaces that load and starts again
// from stage 1.
void startPendingLoad(PresetSwitcher& switcher, const std::string& path, float blendTime,
                      const PresetFrameInputs& engine) {
    // An earlier pending load that never reached its switch may have left shaders in this slot.
    releaseShaders(switcher, switcher.pendingShaders);
    switcher.scratchState->load(path, engine, switcher.templates);
    switcher.pendingBlendTime = blendTime;
    switcher.pendingStage = 1;
    switcher.pendingPresetPath = path;
    // A negative time means that the switch stage has not been reached yet, so the patience of
    // this load is not counted from an earlier one.
    switcher.pendingSwitchDue = -1.0f;
    switcher.pendingShadersReady = false;
    // Comes after the load because the hook takes its shaders from the scratch state. A missing
    // hook or a false result leaves the flag false, and advancePendingLoad then compiles in its
    // own stages.
    switcher.pendingInBackground =
        switcher.hooks.startInBackground &&
        switcher.hooks.startInBackground(switcher.pendingShaders, *switcher.scratchState);
}

// Whether the pending shaders may be drawn from the next frame on; a load that
// has waited too long stops waiting and takes the fallback for the rest.
bool pollPendingShaders(PresetSwitcher& switcher, float time) {
    // Shaders compiled by the stages need no waiting, and once the answer is yes it stays yes
    // without polling the hook again.
    if (!switcher.pendingInBackground || switcher.pendingShadersReady) return true;
    if (switcher.hooks.pollBackground && switcher.hooks.pollBackground(switcher.pendingShaders)) {
        switcher.pendingShadersReady = true;
        return true;
    }
    // Patience counts only from the switch stage on; a slow compile during the earlier stages
    // costs nothing, since no switch could happen then anyway.
    if (switcher.pendingStage < kPendingSwitch) return false;
    // Noted on the first poll that finds the switch due. If that is at time 20, polls answer false
    // until time reaches 30, and then the load goes ahead with the fallback.
    if (switcher.pendingSwitchDue < 0.0f) switcher.pendingSwitchDue = time;
    if (time - switcher.pendingSwitchDue < kPendingShaderPatience) return false;
    if (switcher.hooks.abandonBackground) {
        switcher.hooks.abandonBackground(switcher.pendingShaders);
    }
    switcher.pendingShadersReady = true;
    return true;
}

// Rotates states and shader slots by one role and starts the blend. Both rotations must stay in
// step, since a state is drawn with the slot that holds the same role.
void switchToPending(PresetSwitcher& switcher, const BlendMesh& mesh, float time) {
    switcher.currentPresetPath = std::move(switcher.pendingPresetPath);
    // A moved-from string has an unspecified value, so it is cleared to make the path empty again,
    // as it must be when nothing is pending.
    switcher.pendingPresetPath.clear();

    // Three-way rotation: scratch becomes current, current becomes previous, and the old previous
    // state becomes the scratch that the next pending load overwrites. Only pointers move, so no
    // preset is copied.
    PresetState* const oldCurrent = switcher.currentState;
    PresetState* const oldPrevious = switcher.previousState;
    switcher.currentState = switcher.scratchState;
    switcher.previousState = oldCurrent;
    switcher.scratchState = oldPrevious;

    makeBlendPattern(mesh);
    // Needs the rotated pointers: previousState must already be the outgoing preset. The blend
    // runs from the time of the switch, not from the time the load was requested, so frames spent
    // compiling do not shorten it.
    switcher.currentState->startBlendFrom(*switcher.previousState, time, switcher.pendingBlendTime);
    switcher.presetStartTime = time;
    switcher.nextPresetTime = -1.0f;

    // Frees the shaders of the preset before the outgoing one; its slot is then handed on as the
    // next pending slot. From current 0, previous 1, pending 2, slot 1 is released and the roles
    // become current 2, previous 0, pending 1.
    releaseShaders(switcher, switcher.previousShaders);
    const int released = switcher.previousShaders;
    switcher.previousShaders = switcher.currentShaders;
    switcher.currentShaders = switcher.pendingShaders;
    switcher.pendingShaders = released;

    ++switcher.presetSwitchCount;
    switcher.pendingStage = 0;
    switcher.pendingInBackground = false;
    switcher.pendingShadersReady = false;
    switcher.pendingSwitchDue = -1.0f;
}

}  // namespace

// Restores roles and bookkeeping only. It releases no shaders and does not clear the contents of
// the three states, and it leaves presetSwitchCount, the host name buffer, the templates and the
// hooks as they are.
void resetPresetSwitcher(PresetSwitcher& switcher) {
    switcher.currentState = &switcher.states[0];
    switcher.previousState = &switcher.states[1];
    switcher.scratchState = &switcher.states[2];
    switcher.currentShaders = 0;
    switcher.previousShaders = 1;
    switcher.pendingShaders = 2;
    switcher.currentPresetIndex = -1;
    switcher.currentPresetPath.clear();
    switcher.pendingPresetPath.clear();
    switcher.pendingStage = 0;
    switcher.pendingInBackground = false;
    switcher.pendingShadersReady = false;
    switcher.pendingSwitchDue = -1.0f;
    switcher.pendingBlendTime = 0.0f;
    switcher.presetStartTime = 0.0f;
    switcher.nextPresetTime = -1.0f;
}

bool chooseNextPreset(const PresetLibrary& library, PresetSwitcher& switcher, float blendTime,
                      const PresetFrameInputs& engine) {
    if (library.presetCount <= library.firstPresetIndex ||
        library.presetCount > static_cast<int>(library.presetList.size())) {
        return false;
    }
    int index = chooseIndex(library);
    if (!switcher.skippedPresets.empty()) index = firstNotSkipped(library, switcher, index);
    switcher.currentPresetIndex = index;
    loadPreset(switcher, library.presetFolder + library.presetList[index].name, blendTime, engine);
    return true;
}

void chooseFirstPreset(PresetLibrary& library, PresetSwitcher& switcher,
                       const PresetFrameInputs& engine) {
    if (library.firstPresetChosen) {
        return;
    }
    // Scanning and waiting come before the lock is taken, so the wait does not hold it. When
    // startPresetScan returns false there is no wait, and the choice is made from what the list
    // holds.
    if (startPresetScan(library)) {
        waitForFirstPresets(library);
    }
    MutexLock lock(library.engineLock);
    chooseNextPreset(library, switcher, 0.0f, engine);
    // Set even if nothing was published to choose from, so a later call will not try again.
    library.firstPresetChosen = true;
}

void loadPreset(PresetSwitcher& switcher, const std::string& path, float blendTime,
                const PresetFrameInputs& engine) {
    if (switcher.hostPresetName) {
        writeHostPresetName(switcher.hostPresetName, path);
    }
    // Returning here leaves the running preset, a pending load and the switch times untouched;
    // only the name above has been written.
    if (!pathExists(path)) {
        return;
    }
    // Nothing to blend from before the first preset.
    if (switcher.currentState->description == kNoDescription) {
        blendTime = 0.0f;
    }
    // Exactly zero selects the hard cut, including the zero assigned just above; other values,
    // however small, take the staged path.
    if (blendTime != 0.0f) {
        startPendingLoad(switcher, path, blendTime, engine);
    } else {
        hardCut(switcher, path, engine);
    }
}

// A load starts at stage 1 and moves at most one stage per call: the second call compiles one
// shader, the fifth the other, and the eighth finds stage 8 and switches if the shaders are ready.
// Stage 8 does not count on; it repeats until the switch resets the stage to 0.
void advancePendingLoad(PresetSwitcher& switcher, const BlendMesh& mesh, float time) {
    if (switcher.pendingStage == 0) return;
    // Polled in every stage, not just the last, because the poll is also what moves background
    // work forward.
    const bool ready = pollPendingShaders(switcher, time);
    switch (switcher.pendingStage) {
        case kPendingCompileWarp:
        case kPendingCompileComp:
            if (switcher.pendingInBackground) {
                ++switcher.pendingStage;
                return;
            }
            // Both compile stages make the same call; the hook itself picks the shader that is
            // still missing, so each stage compiles one.
            if (switcher.hooks.compileNext) {
                switcher.hooks.compileNext(switcher.pendingShaders, *switcher.scratchState);
            }
            ++switcher.pendingStage;
            return;
        case kPendingSwitch:
            if (ready) switchToPending(switcher, mesh, time);
            return;
        default:
            // Stages 1, 3, 4, 6 and 7 only let a frame pass, which keeps the load and the two
            // compiles on separate frames.
            ++switcher.pendingStage;
            return;
    }
}

// Forces the switch through the normal path by making its conditions true, so the roles rotate
// exactly as in a regular switch. With nothing pending it returns at once, and a blend already
// under way is not ended.
void finishPendingLoad(PresetSwitcher& switcher, const BlendMesh& mesh, float time) {
    if (switcher.pendingStage <= 0) {
        return;
    }
    // Background work that is still unfinished has to be given up before the slot becomes current;
    // finished work keeps its compiled shaders.
    if (switcher.pendingInBackground && !switcher.pendingShadersReady &&
        switcher.hooks.abandonBackground) {
        switcher.hooks.abandonBackground(switcher.pendingShaders);
    }
    // With this flag set the poll answers true immediately, and with the stage set to the switch
    // the single call below is certain to complete the load.
    switcher.pendingShadersReady = true;
    switcher.pendingStage = kPendingSwitch;
    advancePendingLoad(switcher, mesh, time);
    // currentState is by now the newly switched preset. The switch has just started its blend, so
    // this must follow the call for the new preset to stand alone at once.
    switcher.currentState->isBlending = false;
}

void writeHostPresetName(char* buffer, const std::string& path) {
    const size_t slash = path.find_last_of(os::kPathSeparators);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    size_t length = std::min(name.size(), static_cast<size_t>(kHostPresetNameSize - 1));
    // Back off continuation bytes so the host never sees half a character.
    if (length < name.size()) {
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

}  // namespace vortelle
