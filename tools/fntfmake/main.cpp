// derav_fntfmake: makes FNTF bitmap-font data from a face through the GDI
// stand-in, and the fallback font's built-in data at build time.
//
//   derav_fntfmake font FACE SIZE THICKNESS KIND TEXT OUT.fntf
//   derav_fntfmake fallback FACE OUT.fntf OUT.bmp
#include <cstdlib>
#include <string>
#include <vector>

#include "common/utf.h"
#include "fntf_make.h"
#include "output_file.h"
#include "tool.h"

namespace {

// Program name and usage text for the Tool_ helpers; only --help prints the usage to standard
// output, and it exits with 0.
const TOOL_INFO kTool{
    "derav_fntfmake",
    "usage: derav_fntfmake font FACE SIZE THICKNESS KIND TEXT OUT.fntf\n"
    "       derav_fntfmake fallback FACE OUT.fntf OUT.bmp\n"
    "KIND: 0 one bit per pixel, 1 four bits, 2 eight bits. TEXT (UTF-8) lists the characters.\n"};

// The result of the write goes to Pack_FinishOutput, so the finishing step learns whether every
// byte went out and can turn a short write into a failure.
bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
    PACK_OUTPUT_FILE out;
    if (!Pack_BeginOutput(path, &out, error)) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out.File) == bytes.size();
    return Pack_FinishOutput(&out, ok, error);
}

std::u16string Utf16(const char *utf8) {
    return Utf_ToUtf16(utf8);
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help") {
        std::fputs(kTool.Usage, stdout);
        return 0;
    }
    std::string error;
    if (mode == "fallback" && argc == 5) {
        std::vector<uint8_t> picture;
        // A build without the face still gets a usable picture.
        if (!FntfMake_FallbackPicture(Utf16(argv[2]), &picture, &error))
            std::fprintf(stderr, "%s: warning: %s: %s\n", kTool.Name, argv[2], error.c_str());
        // The block is written before the picture, and || stops at the first failure, so a failed
        // block leaves the picture file unwritten.
        if (!WriteFile(argv[3], FntfMake_FallbackBlock(), &error) || !WriteFile(argv[4], picture, &error))
            return Tool_Fail(kTool, "%s", error.c_str());
        return 0;
    }
    if (mode == "font" && argc == 8) {
        const int size = std::atoi(argv[3]), thickness = std::atoi(argv[4]), kind = std::atoi(argv[5]);
        // Size must be 1 to 512, thickness 0 to 9 and kind 0 to 2. Non-numeric text reads as 0
        // through atoi, which fails the size check.
        if (size < 1 || size > 512 || thickness < 0 || thickness > 9 || kind < 0 || kind > 2)
            return Tool_UsageError(kTool, "size, thickness or kind out of range");
        std::vector<uint32_t> codes;
        const std::string text = argv[6];
        // Utf_DecodeUtf8 gets the index by pointer and moves it past each character it decodes,
        // and the loop depends on that to advance. Each character of TEXT becomes one code,
        // repeats included.
        for (size_t i = 0; i < text.size();)
            codes.push_back(Utf_DecodeUtf8(text.data(), text.size(), &i));
        FNTF_MAKE_FONT font;
        if (!FntfMake_FromFace(Utf16(argv[2]), size, thickness, kind, codes, &font, &error))
            return Tool_Fail(kTool, "%s: %s", argv[2], error.c_str());
        if (!WriteFile(argv[7], FntfMake_Write(font), &error)) return Tool_Fail(kTool, "%s", error.c_str());
        return 0;
    }
    return Tool_UsageError(kTool, "wrong arguments");
}
