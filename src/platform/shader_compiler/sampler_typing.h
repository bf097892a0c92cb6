// DX9-style samplers take their dimension from the calls that read them. Preset authors
// write `sampler sampler_noisevol_hq;` and then `tex3D(sampler_noisevol_hq, uvw)`, and the
// platform compiler makes that a volume; glslang's DX9 mode makes every `sampler` 2-D and
// silently drops z. So before compiling, each top-level `sampler`, `sampler2D` or
// `sampler3D` declaration is retyped by its uses: read with tex3D, tex3Dlod, tex3Dbias,
// tex3Dgrad or tex3Dproj it becomes sampler3D, read with the tex2D family sampler2D, never
// read it stays as declared. A sampler read both ways is an error, as on the platform.
//
// Uses are found on the token level, through macros too: a call spelled with an alias
// (`#define tex3d tex3D`) counts, and so does a call inside a macro body when the macro
// is used somewhere. The rewrite never adds or removes a line break, so compiler
// messages keep the lines of the text given.
#pragma once

#include <string>
#include <string_view>

namespace vortelle::shader_compiler {

struct SamplerTyping {
    bool changed = false;  // source holds the retyped text; else the text needs no change
    std::string source = {};
    // Set when a sampler is read both as 2-D and 3-D: the line (1-based) of the first
    // use that disagrees, and what is wrong.
    int problemLine = 0;
    std::string problem = {};
};

SamplerTyping typeSamplersByUse(std::string_view source);

}  // namespace vortelle::shader_compiler
