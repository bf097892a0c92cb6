// Retyping DX9 samplers by their uses; see sampler_typing.h.
#include "platform/shader_compiler/sampler_typing.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/shader_compiler/hlsl_tokens.h"
#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

// Dimension of a texture read function: 2, 3, or 0 for any other name.
int readDimension(std::string_view name) {
    static const std::map<std::string_view, int> kReads = {
        {"tex2D", 2}, {"tex2Dlod", 2}, {"tex2Dbias", 2}, {"tex2Dgrad", 2}, {"tex2Dproj", 2},
        {"tex3D", 3}, {"tex3Dlod", 3}, {"tex3Dbias", 3}, {"tex3Dgrad", 3}, {"tex3Dproj", 3},
    };
    auto it = kReads.find(name);
    return it == kReads.end() ? 0 : it->second;
}

int declaredDimension(std::string_view keyword) {
    if (keyword == "sampler" || keyword == "sampler2D") return 2;
    if (keyword == "sampler3D") return 3;
    return 0;
}

// The macros of the text: their bodies as token ranges, and which are plain aliases of
// one name (`#define tex3d tex3D`).
struct Macros {
    struct Body {
        size_t first = 0, last = 0;  // token range [first, last)
    };
    std::map<std::string_view, Body> bodies;
    std::map<std::string_view, std::string_view> aliases;

    // Follows aliases a few steps (a cycle stops there).
    std::string_view resolve(std::string_view name) const {
        for (int step = 0; step < 8; ++step) {
            auto it = aliases.find(name);
            if (it == aliases.end()) break;
            name = it->second;
        }
        return name;
    }
};

Macros findMacros(std::string_view text, const std::vector<Token>& tokens) {
    Macros macros;
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
        const Token& hash = tokens[i];
        if (hash.directive < 0 || hash.text != "#" ||
            (i > 0 && tokens[i - 1].directive == hash.directive))
            continue;
        if (tokens[i + 1].directive != hash.directive || tokens[i + 1].text != "define") continue;
        const Token& name = tokens[i + 2];
        if (name.directive != hash.directive || name.kind != Token::identifier) continue;
        size_t end = i + 3;
        while (end < tokens.size() && tokens[end].directive == hash.directive) ++end;
        macros.bodies[name.text] = {i + 3, end};
        const size_t afterName = name.offset + name.text.size();
        const bool functionLike = afterName < text.size() && text[afterName] == '(';
        if (!functionLike && end == i + 4 && tokens[i + 3].kind == Token::identifier)
            macros.aliases[name.text] = tokens[i + 3].text;
    }
    return macros;
}

// One read of a sampler: `READ ( NAME ,` or `READ ( NAME )`.
struct Read {
    std::string_view sampler;
    int dimension = 0;
    int line = 0;
    size_t token = 0;  // where it is in code, or kInMacro
};
constexpr size_t kInMacro = ~size_t(0);

// Appends the reads in tokens[first, last) that lie within one stretch of code or one
// directive; directive is -1 for code.
void findReads(const std::vector<Token>& tokens, size_t first, size_t last, int directive,
               const Macros& macros, std::vector<Read>& reads) {
    for (size_t i = first; i + 3 < last; ++i) {
        if (tokens[i].kind != Token::identifier || tokens[i].directive != directive ||
            tokens[i + 3].directive != directive)
            continue;
        const int dimension = readDimension(macros.resolve(tokens[i].text));
        if (dimension == 0 || tokens[i + 1].text != "(") continue;
        if (tokens[i + 2].kind != Token::identifier) continue;
        if (tokens[i + 3].text != "," && tokens[i + 3].text != ")") continue;
        reads.push_back({macros.resolve(tokens[i + 2].text), dimension, tokens[i].line,
                         directive < 0 ? i : kInMacro});
    }
}

// Reads in code, and in the bodies of the macros code uses (directly or through other
// macros); an unused helper macro of the include says nothing about a sampler.
std::vector<Read> findAllReads(const std::vector<Token>& tokens, const Macros& macros) {
    std::vector<Read> reads;
    findReads(tokens, 0, tokens.size(), -1, macros, reads);
    std::set<std::string_view> expanded;
    std::vector<std::string_view> pending;
    auto reference = [&](std::string_view name) {
        if (macros.bodies.count(name) && expanded.insert(name).second) pending.push_back(name);
    };
    for (const Token& t : tokens) {
        if (t.directive < 0 && t.kind == Token::identifier) reference(t.text);
    }
    while (!pending.empty()) {
        const Macros::Body body = macros.bodies.at(pending.back());
        pending.pop_back();
        findReads(tokens, body.first, body.last, tokens[body.first - 1].directive, macros, reads);
        for (size_t i = body.first; i < body.last; ++i) {
            if (tokens[i].kind == Token::identifier) reference(tokens[i].text);
        }
    }
    return reads;
}

// A sampler declaration: at top level its keyword and each declared name with the
// source range of its declarator (from after the keyword or comma to the comma or
// semicolon that ends it); as a function parameter one name whose reads are those in
// the function's body.
struct Declaration {
    const Token* keyword = nullptr;
    struct Declarator {
        std::string_view name;
        size_t begin = 0, end = 0;
    };
    std::vector<Declarator> declarators;
    size_t end = 0;  // offset just past the semicolon
    bool parameter = false;
    size_t bodyFirst = 0, bodyLast = 0;  // parameters: body tokens [first, last)
};

// keyword NAME [: register(...)] {, NAME ...} ; and nothing fancier: a declaration
// with an initialiser or annotations is left as it is. False when it is not simple.
bool parseTopLevelDeclaration(const std::vector<Token>& tokens, size_t i, Declaration& d) {
    d.keyword = &tokens[i];
    size_t begin = tokens[i].offset + tokens[i].text.size();
    size_t j = i + 1;
    for (;;) {
        if (j >= tokens.size() || tokens[j].directive >= 0 || tokens[j].kind != Token::identifier) {
            return false;
        }
        Declaration::Declarator declarator{.name = tokens[j].text, .begin = begin};
        int nesting = 0;
        for (++j; j < tokens.size() && tokens[j].directive < 0; ++j) {
            const std::string_view s = tokens[j].text;
            if (s == "(") ++nesting;
            if (s == ")" && --nesting < 0) break;
            if (s == "=" || s == "{" || s == "}" || s == "<" || s == "[") break;
            if (nesting == 0 && (s == "," || s == ";")) break;
        }
        if (j >= tokens.size() || tokens[j].directive >= 0 ||
            (tokens[j].text != "," && tokens[j].text != ";")) {
            return false;
        }
        declarator.end = tokens[j].offset;
        d.declarators.push_back(declarator);
        begin = tokens[j].offset + 1;
        if (tokens[j].text == ";") {
            d.end = begin;
            return true;
        }
        ++j;
    }
}

// The sampler parameters of a function whose parameter list opens at token open.
void findParameters(const std::vector<Token>& tokens, size_t open,
                    std::vector<Declaration>& found) {
    const size_t close = closing(tokens, open);
    size_t body = nextCode(tokens, close);
    if (body < tokens.size() && tokens[body].text == ":") {  // a return semantic
        body = nextCode(tokens, nextCode(tokens, body));
    }
    if (body >= tokens.size() || tokens[body].text != "{") return;  // a call or prototype
    const size_t bodyEnd = closing(tokens, body);
    for (size_t i = open + 1; i < close; ++i) {
        const size_t name = nextCode(tokens, i);
        if (tokens[i].directive >= 0 || declaredDimension(tokens[i].text) == 0 || name >= close ||
            tokens[name].kind != Token::identifier)
            continue;
        Declaration d;
        d.keyword = &tokens[i];
        d.declarators.push_back({.name = tokens[name].text});
        d.parameter = true;
        d.bodyFirst = body;
        d.bodyLast = bodyEnd;
        found.push_back(std::move(d));
    }
}

std::vector<Declaration> findDeclarations(const std::vector<Token>& tokens) {
    std::vector<Declaration> found;
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.directive >= 0) continue;
        if (depth == 0 && t.text == "(" && i > 0 && tokens[i - 1].kind == Token::identifier) {
            findParameters(tokens, i, found);
        }
        if (t.text == "{" || t.text == "(" || t.text == "[") ++depth;
        if ((t.text == "}" || t.text == ")" || t.text == "]") && depth > 0) --depth;
        if (depth != 0 || t.kind != Token::identifier || declaredDimension(t.text) == 0) continue;
        Declaration d;
        if (parseTopLevelDeclaration(tokens, i, d)) found.push_back(std::move(d));
    }
    return found;
}

// The first line a declared name is read at with each dimension (0: never). A global
// is not read where a function parameter of its name hides it.
struct FirstReads {
    int line[4] = {0, 0, 0, 0};  // by dimension 2 and 3
};

FirstReads readsOf(std::string_view name, const Declaration& d, const std::vector<Read>& reads,
                   const std::vector<Declaration>& declarations) {
    auto inBody = [](const Declaration& p, size_t token) {
        return token != kInMacro && token >= p.bodyFirst && token < p.bodyLast;
    };
    FirstReads first;
    for (const Read& r : reads) {
        if (r.sampler != name) continue;
        bool counts = d.parameter ? inBody(d, r.token) : true;
        for (const Declaration& p : declarations) {
            if (!d.parameter && p.parameter && p.declarators[0].name == name && inBody(p, r.token))
                counts = false;
        }
        if (counts && first.line[r.dimension] == 0) first.line[r.dimension] = r.line;
    }
    return first;
}

const char* samplerKeyword(int dimension) { return dimension == 3 ? "sampler3D" : "sampler2D"; }

}  // namespace

SamplerTyping typeSamplersByUse(std::string_view source) {
    SamplerTyping out;
    const std::vector<Token> tokens = tokenize(source);
    const Macros macros = findMacros(source, tokens);
    const std::vector<Read> reads = findAllReads(tokens, macros);
    const std::vector<Declaration> declarations = findDeclarations(tokens);

    struct Edit {
        size_t offset, length;
        std::string text;
    };
    std::vector<Edit> edits;
    for (const Declaration& d : declarations) {
        const int declared = declaredDimension(d.keyword->text);
        std::vector<int> wanted;
        bool mixed = false, retype = false;
        for (const Declaration::Declarator& v : d.declarators) {
            const FirstReads first = readsOf(v.name, d, reads, declarations);
            const int* line = first.line;
            if (line[2] != 0 && line[3] != 0) {
                out.problemLine = std::max(line[2], line[3]);
                out.problem = formatString(
                    "sampler '%.*s' is read both as a 2-D texture (tex2D) and as a volume "
                    "(tex3D); a sampler has one dimension",
                    int(v.name.size()), v.name.data());
                return out;
            }
            // A sampler nobody reads keeps its declaration.
            const int dimension = line[3] != 0 ? 3 : line[2] != 0 ? 2 : declared;
            if (!wanted.empty() && dimension != wanted.front()) mixed = true;
            if (dimension != declared) retype = true;
            wanted.push_back(dimension);
        }
        if (!retype) continue;
        if (!mixed) {
            edits.push_back({d.keyword->offset, d.keyword->text.size(), samplerKeyword(wanted[0])});
            continue;
        }
        // Names of one declaration that need different dimensions get a declaration
        // each, on the same line.
        std::string split;
        for (size_t k = 0; k < d.declarators.size(); ++k) {
            const Declaration::Declarator& v = d.declarators[k];
            split += samplerKeyword(wanted[k]);
            split += ' ';
            split.append(source.substr(v.begin, v.end - v.begin));
            split += ';';
        }
        edits.push_back({d.keyword->offset, d.end - d.keyword->offset, std::move(split)});
    }
    if (edits.empty()) return out;
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.offset < b.offset; });

    out.changed = true;
    out.source.reserve(source.size() + edits.size() * 8);
    size_t at = 0;
    for (const Edit& e : edits) {
        out.source.append(source.substr(at, e.offset - at));
        out.source += e.text;
        at = e.offset + e.length;
    }
    out.source.append(source.substr(at));
    return out;
}

}  // namespace vortelle::shader_compiler
