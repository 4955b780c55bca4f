// derav_shaderpack SHADERDIR OUTPUT.cpp
// derav_shaderpack --shader SOURCE.glsl OUTPUT   (one shader file of a program's own)
// derav_shaderpack --d3d9 SHADERDIR OUTPUT.cpp     (the Direct3D 9 back end's blobs)
// Writes OUTPUT.cpp defining the Direct3D 11 back end's shader blobs as
// writable text blobs of LZ-compressed data:
//   D3D11_BaseCodeBlob      size table of the base code (order: d3d11_shader_table.h)
//   D3D11_FilterCodeBlob    size table of the 256 one-graph channel mixes
//                           (r x 64 + g x 16 + b x 4 + a)
//   D3D11_FilterArchiveBlob archive of the filter shader files (SHADERDIR/filter/*)
// (--d3d9 writes D3D9_BaseArchiveBlob, D3D9_FilterCodeBlob,
// D3D9_FilterArchiveBlob and D3D9_ModelCodeBlob: the filter archive holds the
// same members, made for the Direct3D 9 device; the model size table is
// ordered as d3d9_model_shader_table.h says)
//   D3D11_Normal3DCodeBlob  size table of the standard 3D shaders
//   D3D11_ModelCodeBlob     size table of the model shaders (d3d11_model_shader_table.h)
// A size table is N little-endian 16-bit sizes followed by the N codes; a
// code is GLSL source with its permutation's defines after the #version line
// and every `#include "file"` of the family replaced by that file, without
// comments, indentation or blank lines. Entries
// without a source yet have size 0. The output is rewritten only when it
// changes.
#include "archive_writer.h"
#include "d3d11/d3d11_model_shader_table.h"
#include "d3d11/d3d11_shader_table.h"
#include "d3d9/d3d9_model_shader_table.h"
#include "d3d9/d3d9_shader_names.h"
#include "filter/filter_mix_names.h"
#include "textblob_encode.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_dir;

bool ReadFile(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The family's source with its includes expanded (one level is all the
// families use; a nested include is expanded the same way).
bool ExpandSource(const std::string &name, int depth, std::string *out) {
    std::string text;
    if (depth > 4 || !ReadFile(g_dir + "/" + name, &text)) {
        std::fprintf(stderr, "derav_shaderpack: cannot read %s/%s\n", g_dir.c_str(), name.c_str());
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const char *directive = "#include \"";
        if (line.compare(0, std::strlen(directive), directive) == 0) {
            size_t end = line.find('"', std::strlen(directive));
            std::string included;
            if (end == std::string::npos ||
                !ExpandSource(line.substr(std::strlen(directive), end - std::strlen(directive)), depth + 1,
                              &included))
                return false;
            *out += included;
        } else {
            *out += line;
            *out += '\n';
        }
    }
    return true;
}

// The built-in code without comments, indentation or blank lines: the 3D
// set alone is nearly 3,000 sources of the same few files, all unpacked at
// the first 3D draw. Line breaks stay, so that directives and the compiler's
// line numbers keep their lines apart.
std::string Minify(const std::string &source) {
    std::string text;
    for (size_t i = 0; i < source.size(); i++) {
        if (source.compare(i, 2, "/*") == 0) {
            size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? source.size() : end + 1;
            text += ' ';
        } else if (source.compare(i, 2, "//") == 0) {
            while (i + 1 < source.size() && source[i + 1] != '\n')
                i++;
        } else {
            text += source[i];
        }
    }
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos) continue;
        out += line.substr(first, last - first + 1);
        out += '\n';
    }
    return out;
}

bool SizeTable(const std::vector<std::string> &codes, std::vector<uint8_t> *out) {
    out->clear();
    for (const std::string &code : codes) {
        if (code.size() > 0xFFFF) return false;
        out->push_back((uint8_t)(code.size() & 0xFF));
        out->push_back((uint8_t)(code.size() >> 8));
    }
    for (const std::string &code : codes)
        out->insert(out->end(), code.begin(), code.end());
    return true;
}

bool BaseCode(std::vector<std::string> *codes) {
    codes->assign(D3D11_BASECODE_COUNT, std::string());
    for (int i = 0; i < D3D11_BASECODE_COUNT; i++) {
        char defines[512];
        const char *file = D3D11_BaseCodeSource(i, defines, sizeof defines);
        std::string body;
        if (!file || !ExpandSource(file, 0, &body)) return false;
        (*codes)[i] = std::string("#version 450 core\n") + defines + Minify(body);
    }
    return true;
}

bool Normal3DCode(std::vector<std::string> *codes) {
    codes->assign(D3D11_NORMAL3DCODE_COUNT, std::string());
    for (int i = 0; i < D3D11_NORMAL3DCODE_COUNT; i++) {
        char defines[512];
        const char *file = D3D11_Normal3DSource(i, defines, sizeof defines);
        if (!file) continue;
        std::string body;
        if (!ExpandSource(file, 0, &body)) return false;
        (*codes)[i] = std::string("#version 450 core\n") + defines + Minify(body);
    }
    return true;
}

// The model shaders: every entry the model table gives a source (tables of
// lighting per pixel stay empty).
bool ModelCode(std::vector<std::string> *codes) {
    codes->assign(D3D11_MODELCODE_COUNT, std::string());
    for (int i = 0; i < D3D11_MODELCODE_COUNT; i++) {
        char defines[512];
        const char *file = D3D11_ModelSource(i, defines, sizeof defines);
        if (!file) continue;
        std::string body;
        if (!ExpandSource(file, 0, &body)) return false;
        (*codes)[i] = std::string("#version 450 core\n") + defines + Minify(body);
    }
    return true;
}

// --shader: one shader file of the program's own, its includes expanded
// and the version line put first.
int OneShader(const std::string &source, const std::string &output) {
    size_t slash = source.find_last_of('/');
    g_dir = slash == std::string::npos ? "." : source.substr(0, slash);
    std::string body;
    if (!ExpandSource(source.substr(slash == std::string::npos ? 0 : slash + 1), 0, &body)) return 1;
    if (body.compare(0, 8, "#version") != 0) body = "#version 450 core\n" + body;
    std::ofstream out(output, std::ios::binary);
    out << body;
    if (!out) {
        std::fprintf(stderr, "derav_shaderpack: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

// Filter shader files: every regular file of SHADERDIR/filter, stored
// uncompressed (filters read members straight from the archive image).
bool FilterArchive(std::vector<uint8_t> *out) {
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    std::string dir = g_dir + "/filter";
    if (DIR *d = opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            PACK_ARCHIVE_ENTRY entry;
            entry.Name = name;
            std::string text;
            if (!ReadFile(dir + "/" + name, &text)) return false;
            entry.Data.assign(text.begin(), text.end());
            root.Children.push_back(std::move(entry));
        }
    }
    // The ready-made two-graph mixes, made from one source.
    for (int i = 0; i < FILTER_MIX_PAIR_COUNT; i++) {
        char name[32], defines[256];
        std::string body;
        if (!ExpandSource(FilterMixPairSource(i, defines, sizeof defines), 0, &body)) return false;
        FilterMixPairName(i, name, sizeof name);
        PACK_ARCHIVE_ENTRY entry;
        entry.Name = name;
        const std::string code = std::string("#version 450 core\n") + defines + Minify(body);
        entry.Data.assign(code.begin(), code.end());
        root.Children.push_back(std::move(entry));
    }
    PACK_ARCHIVE_OPTIONS options;
    options.Version = 6;
    options.Compress = false;
    std::string error;
    *out = Pack_WriteArchive(root, options, &error);
    if (out->empty()) std::fprintf(stderr, "derav_shaderpack: filter archive: %s\n", error.c_str());
    return !out->empty();
}

// The Direct3D 9 blobs: the base shader archive (SHADERDIR/d3d9, members
// named as d3d9_shader_names.h gives), the 256 numbered filter shaders and
// the filter archive. The numbered shaders are the channel mixes of one
// graph (d3d9_shader_names.h); other mixes run through "RGBAMix_Base.pso"
// with the selectors in its constants.
bool D3D9Member(const char *name, const char *file, const char *defines, PACK_ARCHIVE_ENTRY *root) {
    std::string body;
    if (!ExpandSource(file, 0, &body)) return false;
    PACK_ARCHIVE_ENTRY entry;
    entry.Name = name;
    std::string code = std::string("#version 450 core\n") + defines + Minify(body);
    entry.Data.assign(code.begin(), code.end());
    entry.Data.push_back(0); // the device takes the code as a terminated text
    root->Children.push_back(std::move(entry));
    return true;
}

bool D3D9BaseArchive(std::vector<uint8_t> *out) {
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    char name[48], defines[512];
    for (int i = 0; i < D3D9_SHADER_NOTEX_COUNT; i += 2) {
        D3D9_NoTexShaderName(i, name);
        if (!D3D9Member(name, D3D9_PixelShaderSource(0, i, defines, sizeof defines), defines, &root))
            return false;
    }
    for (int i = 0; i < D3D9_SHADER_BLEND_COUNT; i += 2) {
        D3D9_BlendShaderName(i, name);
        if (!D3D9Member(name, D3D9_PixelShaderSource(1, i, defines, sizeof defines), defines, &root))
            return false;
    }
    if (!D3D9Member(D3D9_TexelShaderName(), D3D9_TexelShaderSource(), "", &root)) return false;
    if (!D3D9Member(D3D9_MaskShaderName(), D3D9_MaskShaderSource(-1, 0, defines, sizeof defines), defines,
                    &root))
        return false;
    for (int reverse = 0; reverse < 2; reverse++)
        for (int channel = 0; channel < D3D9_SHADER_MASK_CHANNELS; channel++) {
            D3D9_MaskGraphShaderName(channel, reverse, name);
            if (!D3D9Member(name, D3D9_MaskShaderSource(channel, reverse, defines, sizeof defines), defines,
                            &root))
                return false;
        }
    PACK_ARCHIVE_OPTIONS options;
    options.Version = 6;
    options.Compress = false;
    std::string error;
    *out = Pack_WriteArchive(root, options, &error);
    if (out->empty()) std::fprintf(stderr, "derav_shaderpack: Direct3D 9 archive: %s\n", error.c_str());
    return !out->empty();
}

// The Direct3D 9 filter archive: the same members as the Direct3D 11 one,
// from the same sources (one copy of each filter's maths for both back
// ends), each with its Direct3D 11 declarations of the constants and the
// coordinates replaced by shaders/d3d9/filter/filter_io.glsl. A member whose
// declarations are not of that form would not compile on the device, so it
// stops the build here instead.
// The Direct3D 9 form of a filter source: its Direct3D 11 declarations
// dropped and the io file put first; false (reported) when a declaration is
// not of the form the io file replaces.
bool D3D9FilterText(const std::string &name, const std::string &text, const std::string &io,
                    std::string *out) {
    static const char *const kDropped[] = {
        "layout(std140, binding = DR_CBUFFER(3)) uniform FilterConstants { vec4 F[16]; };",
        "layout(location = 2) in vec2 vUV0;", "layout(location = 3) in vec2 vUV1;"};
    std::string body;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\r' || bare.back() == ' '))
            bare.pop_back();
        if (std::find(std::begin(kDropped), std::end(kDropped), bare) != std::end(kDropped)) continue;
        body += line;
        body += '\n';
    }
    body = Minify(io) + Minify(body);
    if (body.find("DR_CBUFFER") != std::string::npos ||
        body.find("layout(location = 2) in") != std::string::npos ||
        body.find("layout(location = 3) in") != std::string::npos) {
        std::fprintf(stderr,
                     "derav_shaderpack: %s declares its inputs in a form the Direct3D 9 "
                     "filters cannot take\n",
                     name.c_str());
        return false;
    }
    *out = std::move(body);
    return true;
}

bool D3D9FilterMember(const std::string &name, const std::string &text, const std::string &io,
                      PACK_ARCHIVE_ENTRY *root) {
    std::string body;
    if (!D3D9FilterText("filter/" + name, text, io, &body)) return false;
    PACK_ARCHIVE_ENTRY entry;
    entry.Name = name;
    std::string code = "#version 450 core\n" + body;
    entry.Data.assign(code.begin(), code.end());
    entry.Data.push_back(0); // the device takes the code as a terminated text
    root->Children.push_back(std::move(entry));
    return true;
}

bool D3D9FilterArchive(const std::string &shaderDir, std::vector<uint8_t> *out) {
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    std::string io;
    if (!ReadFile(shaderDir + "/d3d9/filter/filter_io.glsl", &io)) {
        std::fprintf(stderr, "derav_shaderpack: cannot read %s/d3d9/filter/filter_io.glsl\n",
                     shaderDir.c_str());
        return false;
    }
    const std::string dir = shaderDir + "/filter";
    if (DIR *d = opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            std::string text;
            if (!ReadFile(dir + "/" + name, &text) || !D3D9FilterMember(name, text, io, &root)) return false;
        }
    }
    // The ready-made two-graph mixes, as in the Direct3D 11 archive.
    const std::string saved = g_dir;
    g_dir = shaderDir;
    for (int i = 0; i < FILTER_MIX_PAIR_COUNT; i++) {
        char name[32], defines[256];
        std::string text, body;
        const char *file = FilterMixPairSource(i, defines, sizeof defines);
        if (!ExpandSource(file, 0, &text) || !D3D9FilterText(file, text, io, &body)) return false;
        FilterMixPairName(i, name, sizeof name);
        PACK_ARCHIVE_ENTRY entry;
        entry.Name = name;
        const std::string code = std::string("#version 450 core\n") + defines + body;
        entry.Data.assign(code.begin(), code.end());
        entry.Data.push_back(0); // the device takes the code as a terminated text
        root.Children.push_back(std::move(entry));
    }
    g_dir = saved;
    PACK_ARCHIVE_OPTIONS options;
    options.Version = 6;
    options.Compress = false;
    std::string error;
    *out = Pack_WriteArchive(root, options, &error);
    if (out->empty())
        std::fprintf(stderr, "derav_shaderpack: Direct3D 9 filter archive: %s\n", error.c_str());
    return !out->empty();
}

bool Emit(std::string *source, const char *symbol, const std::vector<uint8_t> &data) {
    std::string text = Pack_EncodeCompressedTextBlob(data.data(), data.size());
    if (text.empty()) return false;
    *source += Pack_CppCharArray(symbol, text);
    return true;
}

bool WriteIfChanged(const char *path, const std::string &source) {
    std::string old;
    if (ReadFile(path, &old) && old == source) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) {
        std::fprintf(stderr, "derav_shaderpack: cannot write %s\n", path);
        return false;
    }
    return true;
}

int D3D9Blobs(const char *dir, const char *output) {
    g_dir = std::string(dir) + "/d3d9";
    std::vector<uint8_t> archive, filterTable, filterArchive;
    if (!D3D9BaseArchive(&archive) || !D3D9FilterArchive(dir, &filterArchive)) return 1;
    // The numbered mixes: the Direct3D 11 table's source in this device's form.
    std::string io, mixText, mixBody;
    g_dir = dir;
    char mixDefines[256];
    if (!ReadFile(g_dir + "/d3d9/filter/filter_io.glsl", &io) ||
        !ExpandSource(D3D9_FilterMixSource(0, mixDefines, sizeof mixDefines), 0, &mixText) ||
        !D3D9FilterText(D3D9_FilterMixSource(0, mixDefines, sizeof mixDefines), mixText, io, &mixBody))
        return 1;
    std::vector<std::string> mixes(D3D9_SHADER_FILTER_MIX_COUNT);
    for (int i = 0; i < D3D9_SHADER_FILTER_MIX_COUNT; i++) {
        D3D9_FilterMixSource(i, mixDefines, sizeof mixDefines);
        // The device takes the code as a terminated text.
        mixes[i] = std::string("#version 450 core\n") + mixDefines + mixBody + '\0';
    }
    if (!SizeTable(mixes, &filterTable)) return 1;
    // The model shaders, one terminated text per entry of the model table.
    g_dir = std::string(dir) + "/d3d9";
    std::vector<std::string> models(D3D9_MODEL_CODE_COUNT);
    for (int i = 0; i < D3D9_MODEL_CODE_COUNT; i++) {
        char defines[512];
        const char *file = D3D9_ModelSource(i, defines, sizeof defines);
        std::string body;
        if (!file || !ExpandSource(file, 0, &body)) return 1;
        models[i] = std::string("#version 450 core\n") + defines + Minify(body) + '\0';
    }
    std::vector<uint8_t> modelTable;
    if (!SizeTable(models, &modelTable)) return 1;
    std::string source = std::string("// Generated by derav_shaderpack from ") + g_dir + "; do not edit.\n";
    if (!Emit(&source, "D3D9_BaseArchiveBlob", archive) ||
        !Emit(&source, "D3D9_FilterCodeBlob", filterTable) ||
        !Emit(&source, "D3D9_FilterArchiveBlob", filterArchive) ||
        !Emit(&source, "D3D9_ModelCodeBlob", modelTable)) {
        std::fprintf(stderr, "derav_shaderpack: a blob is too large\n");
        return 1;
    }
    return WriteIfChanged(output, source) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--shader") == 0) return OneShader(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--d3d9") == 0) return D3D9Blobs(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SHADERDIR OUTPUT.cpp\n       %s --shader SOURCE.glsl OUTPUT\n",
                     argv[0], argv[0]);
        return 2;
    }
    g_dir = argv[1];
    std::vector<std::string> base;
    std::vector<uint8_t> baseTable, filterTable, archive, normal3D, model;
    if (!BaseCode(&base)) return 1;
    if (!SizeTable(base, &baseTable)) {
        std::fprintf(stderr, "derav_shaderpack: a base shader is larger than 65535 bytes\n");
        return 1;
    }
    // The 256 channel mixes of one graph, by r x 64 + g x 16 + b x 4 + a.
    std::vector<std::string> mixes(D3D11_FILTERCODE_COUNT);
    for (int i = 0; i < D3D11_FILTERCODE_COUNT; i++) {
        char defines[256];
        std::string body;
        if (!ExpandSource(D3D9_FilterMixSource(i, defines, sizeof defines), 0, &body)) return 1;
        mixes[i] = std::string("#version 450 core\n") + defines + Minify(body);
    }
    if (!SizeTable(mixes, &filterTable)) return 1;
    std::vector<std::string> normal3DCodes;
    if (!Normal3DCode(&normal3DCodes) || !SizeTable(normal3DCodes, &normal3D)) {
        std::fprintf(stderr, "derav_shaderpack: a standard 3D shader could not be made\n");
        return 1;
    }
    std::vector<std::string> modelCodes;
    if (!ModelCode(&modelCodes) || !SizeTable(modelCodes, &model)) {
        std::fprintf(stderr, "derav_shaderpack: a model shader could not be made\n");
        return 1;
    }
    if (!FilterArchive(&archive)) return 1;

    std::string source = std::string("// Generated by derav_shaderpack from ") + g_dir + "; do not edit.\n";
    if (!Emit(&source, "D3D11_BaseCodeBlob", baseTable) ||
        !Emit(&source, "D3D11_FilterCodeBlob", filterTable) ||
        !Emit(&source, "D3D11_FilterArchiveBlob", archive) ||
        !Emit(&source, "D3D11_Normal3DCodeBlob", normal3D) || !Emit(&source, "D3D11_ModelCodeBlob", model)) {
        std::fprintf(stderr, "derav_shaderpack: a blob is too large\n");
        return 1;
    }
    std::string old;
    if (ReadFile(argv[2], &old) && old == source) return 0;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) {
        std::fprintf(stderr, "derav_shaderpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
