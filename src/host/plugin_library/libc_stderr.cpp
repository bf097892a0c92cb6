// Part of the plug-in library only (not of the host library, whose users have
// the C library's stderr themselves).
//
// Debian's static asmjit was compiled as position-dependent code: it reads the
// C library's `stderr` variable directly, which a shared library cannot link
// against. The library therefore holds a `stderr` of its own (kept local to it
// by the export map), set at load time to the C library's stream, so that
// asmjit's error output, and every other use of stderr in here, still reaches
// the process's standard error.
#include <dlfcn.h>

#include <cstdio>

namespace {

FILE* libcStderr() {
    void* symbol = dlsym(RTLD_NEXT, "stderr");
    return symbol ? *static_cast<FILE**>(symbol) : nullptr;
}

}  // namespace

extern "C" {
FILE* stderr = libcStderr();
}
