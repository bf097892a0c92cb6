// `vortelle check --json` through the real binary: every line is one valid
// JSON object, and its errors are the ones the text form prints, line for
// line, for clean presets, broken programs and broken shaders.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "preset/temp_preset_folder.h"

namespace vortelle {
namespace {

// A JSON value, parsed strictly enough that anything malformed fails.
struct Json {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json& operator[](const std::string& name) const {
        static const Json missing;
        const auto at = members.find(name);
        return at == members.end() ? missing : at->second;
    }
};

class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    // False on anything that is not one whole JSON value.
    bool parseWhole(Json& out) {
        if (!value(out)) return false;
        space();
        return at_ == text_.size();
    }

  private:
    void space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool literal(const char* word) {
        const std::string w = word;
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    bool string(std::string& out) {
        if (text_[at_] != '"') return false;
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++at_ >= text_.size()) return false;
            const char e = text_[at_];
            if (e == 'u') {
                if (at_ + 4 >= text_.size()) return false;
                out += static_cast<char>(std::stoi(text_.substr(at_ + 1, 4), nullptr, 16));
                at_ += 4;
            } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                return false;
            }
        }
        return false;
    }
    bool value(Json& out) {
        space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') {
            out.kind = Json::Kind::object;
            ++at_;
            space();
            if (text_[at_] == '}') return ++at_, true;
            for (;;) {
                space();
                std::string name;
                if (!string(name)) return false;
                space();
                if (text_[at_++] != ':') return false;
                if (!value(out.members[name])) return false;
                space();
                if (text_[at_] == '}') return ++at_, true;
                if (text_[at_++] != ',') return false;
            }
        }
        if (c == '[') {
            out.kind = Json::Kind::array;
            ++at_;
            space();
            if (text_[at_] == ']') return ++at_, true;
            for (;;) {
                out.items.emplace_back();
                if (!value(out.items.back())) return false;
                space();
                if (text_[at_] == ']') return ++at_, true;
                if (text_[at_++] != ',') return false;
            }
        }
        if (c == '"') return out.kind = Json::Kind::string, string(out.string);
        if (literal("true")) return out.kind = Json::Kind::boolean, out.boolean = true, true;
        if (literal("false")) return out.kind = Json::Kind::boolean, true;
        if (literal("null")) return true;
        size_t used = 0;
        try {
            out.number = std::stod(text_.substr(at_), &used);
        } catch (...) {
            return false;
        }
        out.kind = Json::Kind::number;
        at_ += used;
        return used > 0;
    }

    const std::string& text_;
    size_t at_ = 0;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

constexpr char kClean[] =
    "VORTELLE_PRESET_VERSION=200\n"
    "PSVERSION=2\n"
    "[preset00]\n"
    "per_frame_1=zoom = 1 + 0.1*bass;\n"
    "warp_1=`shader_body\n"
    "warp_2=`{\n"
    "warp_3=`  ret = tex2D(sampler_main, uv).xyz;\n"
    "warp_4=`}\n";

// A program fault on file line 5 ("quoted" in its message) and one of an
// unknown call on line 6.
constexpr char kBrokenProgram[] =
    "VORTELLE_PRESET_VERSION=200\n"
    "PSVERSION=0\n"
    "[preset00]\n"
    "per_frame_1=a = 1;\n"
    "per_frame_2=b = \"x\" * ;\n"
    "per_pixel_1=rot = nosuchfunction(1);\n";

// A warp shader fault on its line 3.
constexpr char kBrokenShader[] =
    "VORTELLE_PRESET_VERSION=200\n"
    "PSVERSION=2\n"
    "[preset00]\n"
    "warp_1=`shader_body\n"
    "warp_2=`{\n"
    "warp_3=`  ret = float3(1, 0, 0) + missing;\n"
    "warp_4=`}\n";

TEST(CheckJson, EachPresetIsOneObjectWithTheErrorsOfTheTextForm) {
    testing::TempPresetFolder folder;
    const std::vector<std::string> files = {folder.write("clean.vort", kClean),
                                            folder.write("program.vort", kBrokenProgram),
                                            folder.write("shader.vort", kBrokenShader)};
    const testing::ProgramRun text = testing::runVortelle("check" + testing::shellQuoted(files));
    const testing::ProgramRun json =
        testing::runVortelle("check --json" + testing::shellQuoted(files));
    EXPECT_EQ(json.exitCode, text.exitCode);
    EXPECT_EQ(json.exitCode, 1);

    const std::vector<std::string> objects = linesOf(json.out);
    ASSERT_EQ(objects.size(), files.size()) << json.out;
    std::vector<std::string> fromJson;
    std::map<std::string, std::vector<std::pair<std::string, int>>> partsAndLines;
    for (size_t i = 0; i < objects.size(); ++i) {
        Json preset;
        ASSERT_TRUE(JsonParser(objects[i]).parseWhole(preset)) << objects[i];
        EXPECT_EQ(preset["file"].string, files[i]);
        EXPECT_EQ(preset["ok"].kind, Json::Kind::boolean);
        EXPECT_EQ(preset["ok"].boolean, preset["errors"].items.empty()) << objects[i];
        for (const Json& error : preset["errors"].items) {
            fromJson.push_back(files[i] + ": " + error["text"].string);
            partsAndLines[files[i]].push_back({error["part"].string, int(error["line"].number)});
            EXPECT_FALSE(error["message"].string.empty()) << objects[i];
        }
    }
    EXPECT_EQ(fromJson, linesOf(text.out));
    EXPECT_TRUE(partsAndLines[files[0]].empty());
    EXPECT_EQ(partsAndLines[files[1]],
              (std::vector<std::pair<std::string, int>>{{"per_frame", 5}, {"per_pixel", 6}}));
    EXPECT_EQ(partsAndLines[files[2]],
              (std::vector<std::pair<std::string, int>>{{"warp_shader", 3}}));
}

TEST(CheckJson, AnUnreadableFileIsAnObjectThatIsNotOk) {
    testing::TempPresetFolder folder;
    const std::string missing = folder.path() + "/missing.vort";
    const testing::ProgramRun json =
        testing::runVortelle("check --json " + testing::shellQuoted(missing));
    EXPECT_EQ(json.exitCode, 1);
    Json preset;
    ASSERT_TRUE(JsonParser(linesOf(json.out).at(0)).parseWhole(preset)) << json.out;
    EXPECT_FALSE(preset["ok"].boolean);
    ASSERT_EQ(preset["errors"].items.size(), 1u) << json.out;
    EXPECT_EQ(preset["errors"].items[0]["part"].kind, Json::Kind::null);
    EXPECT_NE(json.err.find("cannot read"), std::string::npos) << json.err;
}

}  // namespace
}  // namespace vortelle
