// Every public call that writes its answer through a pointer, and the calls
// that only read through one (a path, a text, a picture in memory, a base
// image, a colour format, vertices), given a null pointer there. The cases
// run in child processes, so that a crash fails the case and not the run; a
// call that needs a running engine gets one, and a call that reaches the
// renderer runs on Direct3D 11, Direct3D 9 and the software renderer. A
// refused call answers its failure value (-1 unless its header says another)
// and changes nothing; the calls whose headers let a pointer be null answer
// as usual and still fill the pointers they were given.
//
// Most of a child's time goes to starting it and the engine, so the cases of
// one setup share a child that runs them one after another and writes each
// answer down before the next starts. When that child dies or fails, the
// cases it left unanswered run in a child each, so that a crash still fails
// the case that crashed by its name.
#include "DeRav.h"
#include "engine_child.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

enum Needs {
    kNothing,  // no engine
    kEngine,   // a started engine, on Direct3D 11
    kEachPath, // a started engine, on each drawing path
};

// A shared child only serves cases that leave nothing behind that another
// case could answer by: a refused call changes nothing (the cases check so),
// and the helpers below take back what they set up. A case that sets
// something the process keeps (a mode, a colour, a name) runs alone.
enum Sharing {
    kShares,
    kAlone,
};

struct NullCase {
    const char *Name;
    Needs Setup;
    int Expected;
    int (*Call)();
    Sharing Child = kShares;
};

// Stand for "the pointer that was given did not get its value", "the
// refused call changed something" and "what the call needs could not be made".
constexpr int kNotFilled = -100;
constexpr int kChanged = -101;
constexpr int kNoSetup = -102;

// A picture file of 16 x 16 grey pixels, 32 bits, for the loaders.
std::vector<uint8_t> GreyBmp() {
    const int side = 16, bytes = side * side * 4;
    std::vector<uint8_t> file(54 + bytes, 0x80);
    auto put = [&](int at, uint32_t value, int size) {
        for (int i = 0; i < size; i++)
            file[at + i] = (uint8_t)(value >> (8 * i));
    };
    std::memset(file.data(), 0, 54);
    file[0] = 'B', file[1] = 'M';
    put(2, (uint32_t)file.size(), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, side, 4);
    put(22, side, 4);
    put(26, 1, 2);
    put(28, 32, 2);
    put(34, bytes, 4);
    return file;
}

BASEIMAGE Image4x4() {
    BASEIMAGE image{};
    CreateARGB8BaseImage(4, 4, &image);
    return image;
}

// The call on a connection of this process to itself. The listener goes
// afterwards: while it listens no other is made, and the next case in the
// process would connect through this one.
int OnLoopback(int (*call)(int connection)) {
    if (PreparationListenNetWork(0) != 0) return kNoSetup;
    const int connection = ConnectNetWork(IPDATA{127, 0, 0, 1}, GetListenNetWorkPort());
    const int result = connection == -1 ? kNoSetup : call(connection);
    CloseNetWork(connection);
    StopListenNetWork();
    return result;
}

// The same over IPv6; a machine without an IPv6 loopback answers -1 for the
// connection it cannot make.
int OnLoopbackIPv6(int (*call)(int connection)) {
    IPDATA_IPv6 loopback{};
    loopback.Byte[15] = 1;
    const int connection =
        PreparationListenNetWork_IPv6(0) == 0 ? ConnectNetWork_IPv6(loopback, GetListenNetWorkPort()) : -1;
    const int result = call(connection);
    CloseNetWork(connection);
    StopListenNetWork();
    return result;
}

// The call on a UDP socket with a datagram of three bytes waiting.
int OnWaitingDatagram(int (*call)(int socket)) {
    const int socket = MakeUDPSocket(-1);
    if (socket == -1 || NetWorkSendUDP(socket, IPDATA{127, 0, 0, 1}, GetUDPSocketPort(socket), "abc", 3) != 3)
        return kNoSetup;
    // The datagram to itself waits at once on the loopback; the loop only
    // serves a busy machine.
    for (int tries = 0; CheckNetWorkRecvUDP(socket) != 1; tries++)
        if (tries == 5000 || ProcessWindowMessages() != 0) return kNoSetup;
    return call(socket);
}

const NullCase kCases[] = {
    // ---- core.h
    {"GetLocalDateTime", kNothing, -1, [] { return GetLocalDateTime(nullptr); }},

    // ---- image.h: records filled or worked on
    {"CreateColorData", kNothing, -1,
     [] { return CreateColorData(nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }},
    {"CreateARGB8ColorData", kNothing, -1, [] { return CreateARGB8ColorData(nullptr); }},
    {"CreateXRGB8ColorData", kNothing, -1, [] { return CreateXRGB8ColorData(nullptr); }},
    {"CreateFullColorData", kNothing, -1, [] { return CreateFullColorData(nullptr); }},
    {"CreatePaletteColorData", kNothing, -1, [] { return CreatePaletteColorData(nullptr); }},
    {"CreateGrayColorData", kNothing, -1, [] { return CreateGrayColorData(nullptr); }},
    {"CalcColorDataNoUseMask", kNothing, -1, [] { return CalcColorDataNoUseMask(nullptr); }},
    {"CreateARGB8BaseImage", kNothing, -1, [] { return CreateARGB8BaseImage(10, 10, nullptr); }},
    {"CreateXRGB8BaseImage", kNothing, -1, [] { return CreateXRGB8BaseImage(10, 10, nullptr); }},
    {"CreateBaseImageByColorData", kNothing, -1,
     [] {
         COLORDATA argb;
         CreateARGB8ColorData(&argb);
         return CreateBaseImageByColorData(10, 10, &argb, nullptr);
     }},
    {"CreateBaseImageByColorData of no format", kNothing, -1,
     [] {
         BASEIMAGE image{};
         return CreateBaseImageByColorData(10, 10, nullptr, &image);
     }},
    {"ReleaseBaseImage", kNothing, -1, [] { return ReleaseBaseImage(nullptr); }},
    {"DecompressDXTBaseImage", kNothing, -1, [] { return DecompressDXTBaseImage(nullptr, 1); }},
    {"BltBaseImage to null", kNothing, -1,
     [] {
         BASEIMAGE source = Image4x4();
         return BltBaseImage(0, 0, 4, 4, 0, 0, &source, nullptr);
     }},
    {"BltBaseImage from null", kNothing, -1,
     [] {
         BASEIMAGE dest = Image4x4();
         return BltBaseImage(0, 0, 4, 4, 0, 0, nullptr, &dest);
     }},
    {"BltBaseImageWhole", kNothing, -1,
     [] {
         BASEIMAGE dest = Image4x4();
         return BltBaseImageWhole(0, 0, nullptr, &dest);
     }},
    {"ScalingBltBaseImage", kNothing, -1,
     [] {
         BASEIMAGE source = Image4x4();
         return ScalingBltBaseImage(0, 0, 4, 4, &source, 0, 0, 2, 2, nullptr, 1);
     }},
    {"ClearRectBaseImage", kNothing, -1, [] { return ClearRectBaseImage(nullptr, 0, 0, 2, 2); }},
    {"FillBaseImage", kNothing, -1, [] { return FillBaseImage(nullptr, 1, 2, 3, 4); }},
    {"FillRectBaseImage", kNothing, -1, [] { return FillRectBaseImage(nullptr, 0, 0, 2, 2, 1, 2, 3, 4); }},
    {"GetPixelBaseImage of null", kNothing, -1,
     [] {
         int red = 0;
         return GetPixelBaseImage(nullptr, 0, 0, &red, nullptr, nullptr, nullptr);
     }},
    {"SetPixelBaseImage", kNothing, -1, [] { return SetPixelBaseImage(nullptr, 0, 0, 1, 2, 3, 4); }},
    {"DeriveBaseImage", kNothing, -1,
     [] {
         BASEIMAGE image = Image4x4();
         return DeriveBaseImage(&image, 0, 0, 2, 2, nullptr);
     }},
    {"MirrorBaseImage", kNothing, -1, [] { return MirrorBaseImage(nullptr); }},
    {"Rotate180BaseImage", kNothing, -1, [] { return Rotate180BaseImage(nullptr); }},
    {"LoadBaseImage", kNothing, -1,
     [] {
         const std::vector<uint8_t> bmp = GreyBmp();
         return LoadBaseImage(nullptr, bmp.data(), (int)bmp.size(), 1, nullptr, 0);
     }},
    {"ConvertPremultipliedAlphaBaseImage", kNothing, -1,
     [] { return ConvertPremultipliedAlphaBaseImage(nullptr); }},
    {"CreateAlphaImageFileName", kNothing, -1,
     [] { return CreateAlphaImageFileName(u"a.png", nullptr, 64); }},
    {"GetRGBAByColorData of no format", kNothing, -1,
     [] {
         int red = -1;
         return GetRGBAByColorData(nullptr, 0x11223344, &red, nullptr, nullptr, nullptr);
     }},
    // ... and the channel outputs, each of which may be null.
    {"GetRGBAByColorData skips", kNothing, 0,
     [] {
         COLORDATA argb;
         CreateARGB8ColorData(&argb);
         int green = -1;
         const int result = GetRGBAByColorData(&argb, 0x11223344, nullptr, &green, nullptr, nullptr);
         return green == 0x33 ? result : kNotFilled;
     }},
    {"GetPixelBaseImage skips", kNothing, 0,
     [] {
         BASEIMAGE image = Image4x4();
         FillBaseImage(&image, 10, 20, 30, 40);
         int blue = -1;
         const int result = GetPixelBaseImage(&image, 1, 1, nullptr, nullptr, &blue, nullptr);
         return blue == 30 ? result : kNotFilled;
     }},
    {"GetScreenColorRGB skips", kEngine, 0,
     [] {
         int green = -1;
         const int result = GetScreenColorRGB(GetColor(0, 0x40, 0), nullptr, &green, nullptr);
         return green == 0x40 ? result : kNotFilled;
     }},

    // ---- graphics.h
    {"GetDrawArea", kEngine, -1, [] { return GetDrawArea(nullptr); }},
    {"TransformWorldToScreenD", kEngine, -1, [] { return TransformWorldToScreenD(nullptr, 1, 2, 3); }},
    {"TransformScreenToWorldD", kEngine, -1, [] { return TransformScreenToWorldD(nullptr, 1, 2, 0.5); }},
    {"ReadDrawScreenPixels", kEachPath, -1, [] { return ReadDrawScreenPixels(0, 0, 4, 4, nullptr, 16); }},
    {"LoadDivGraph", kEachPath, -1,
     [] {
         const std::vector<uint8_t> bmp = GreyBmp();
         std::ofstream("grey.bmp", std::ios::binary)
             .write((const char *)bmp.data(), (std::streamsize)bmp.size());
         return LoadDivGraph(u"grey.bmp", 4, 2, 2, 8, 8, nullptr, 0);
     }},
    {"GetScreenSizeAndBits skips", kEngine, 0,
     [] {
         int bits = -1;
         const int result = GetScreenSizeAndBits(nullptr, nullptr, &bits);
         return bits == 32 ? result : kNotFilled;
     }},
    {"GetDrawBlendMode skips", kEngine, 0,
     [] {
         SetDrawBlendMode(DX_BLENDMODE_ADD, 77);
         int param = -1;
         const int result = GetDrawBlendMode(nullptr, &param);
         return param == 77 ? result : kNotFilled;
     },
     kAlone},
    {"GetDrawBright skips", kEngine, 0,
     [] {
         SetDrawBright(1, 2, 3);
         int blue = -1;
         const int result = GetDrawBright(nullptr, nullptr, &blue);
         return blue == 3 ? result : kNotFilled;
     },
     kAlone},
    {"GetTransparentColor skips", kEngine, 0,
     [] {
         SetTransparentColor(4, 5, 6);
         int red = -1;
         const int result = GetTransparentColor(&red, nullptr, nullptr);
         return red == 4 ? result : kNotFilled;
     },
     kAlone},
    {"GetGraphSize skips", kEachPath, 0,
     [] {
         int height = -1;
         const int result = GetGraphSize(MakeGraph(12, 10, 0), nullptr, &height);
         return height == 10 ? result : kNotFilled;
     }},
    {"GetGraphTextureSize skips", kEachPath, 0,
     [] {
         int width = -1;
         const int result = GetGraphTextureSize(MakeScreen(16, 16, 0), &width, nullptr);
         return width >= 16 ? result : kNotFilled;
     }},
    {"SetGraphDeletedFlagPointer keeps none", kEachPath, 0,
     [] {
         const int graph = MakeGraph(8, 8, 0);
         const int result = SetGraphDeletedFlagPointer(graph, nullptr);
         return DeleteGraph(graph) == 0 ? result : kNotFilled;
     }},

    // ---- filter.h
    {"GetMaskSize skips", kEngine, 0,
     [] {
         int height = -1;
         const int result = GetMaskSize(nullptr, &height, MakeMask(6, 5));
         return height == 5 ? result : kNotFilled;
     }},

    // ---- input.h
    {"GetJoypadInput", kEngine, -1, [] { return GetJoypadInput(1, nullptr); }},
    {"GetTextInputString", kEngine, -1,
     [] { return GetTextInputString(CreateTextInput(10, 0, 0, 0, 0), nullptr, 10); }},
    {"GetMousePosition skips", kEngine, 0, [] { return GetMousePosition(nullptr, nullptr); }},
    {"GetTextInputCursor skips", kEngine, 3,
     [] {
         const int input = CreateTextInput(10, 0, 0, 0, 0);
         SetTextInputString(input, u"abc");
         return GetTextInputCursor(input, nullptr, nullptr);
     }},
    {"GetIMEComposition asks the length", kEngine, 0, [] { return GetIMEComposition(nullptr, 16, nullptr); }},

    // ---- network.h
    {"GetHostIPbyName", kEngine, -1, [] { return GetHostIPbyName("localhost", nullptr); }},
    {"GetHostIPbyName_IPv6", kEngine, -1, [] { return GetHostIPbyName_IPv6("localhost", nullptr); }},
    {"GetNetWorkIP", kEngine, -1,
     [] { return OnLoopback([](int connection) { return GetNetWorkIP(connection, nullptr); }); }},
    {"GetNetWorkIP_IPv6", kEngine, -1,
     [] { return OnLoopbackIPv6([](int connection) { return GetNetWorkIP_IPv6(connection, nullptr); }); }},
    {"NetWorkRecv", kEngine, -1,
     [] { return OnLoopback([](int connection) { return NetWorkRecv(connection, nullptr, 4); }); }},
    {"NetWorkRecvToPeek", kEngine, -1,
     [] { return OnLoopback([](int connection) { return NetWorkRecvToPeek(connection, nullptr, 4); }); }},
    {"NetWorkRecv of nothing", kEngine, 0,
     [] { return OnLoopback([](int connection) { return NetWorkRecv(connection, nullptr, 0); }); }},
    {"NetWorkRecvUDP", kEngine, -1,
     [] {
         return OnWaitingDatagram([](int socket) {
             const int result = NetWorkRecvUDP(socket, nullptr, nullptr, nullptr, 16, 0);
             // Refused, the datagram still waits.
             return CheckNetWorkRecvUDP(socket) == 1 ? result : kChanged;
         });
     }},
    {"NetWorkRecvUDP skips the sender", kEngine, 3,
     [] {
         return OnWaitingDatagram([](int socket) {
             char buffer[16];
             return NetWorkRecvUDP(socket, nullptr, nullptr, buffer, sizeof buffer, 0);
         });
     }},
};

// The call with a pixel shader set that paints yellow, so that the shader
// draws get past the want of a shader; the setting is taken back after.
int WithPixelShader(int (*call)()) {
    static const char kCode[] = "layout(location = 0) out vec4 Out0;\n"
                                "void main() { Out0 = vec4(1.0, 1.0, 0.0, 1.0); }\n";
    const int shader = CreatePixelShaderFromMem(kCode, (int)std::strlen(kCode));
    if (shader <= 0 || SetUserPixelShader(shader) != 0) return kNoSetup;
    const int result = call();
    SetUserPixelShader(0);
    DeleteShader(shader);
    return result;
}

// The call on a handle that setup made, or kNoSetup when it could not be made.
int On(int handle, int (*call)(int handle)) {
    return handle < 0 ? kNoSetup : call(handle);
}

// A triangle on the screen, for the calls whose other pointer is the null one.
const VERTEX2D kTriangle[3] = {{{1, 1, 0}, 1, {255, 255, 255, 255}, 0, 0},
                               {{9, 1, 0}, 1, {255, 255, 255, 255}, 1, 0},
                               {{1, 9, 0}, 1, {255, 255, 255, 255}, 0, 1}};

// The pointers calls only read.
const NullCase kReadCases[] = {
    // ---- file.h, window.h: null stands for the default or for nothing
    {"SetArchiveExtension", kNothing, 0, [] { return SetArchiveExtension(nullptr); }, kAlone},
    {"SetArchiveKeyString", kNothing, 0, [] { return SetArchiveKeyString(nullptr); }, kAlone},
    {"SetMainWindowText", kNothing, 0, [] { return SetMainWindowText(nullptr); }, kAlone},

    // ---- image.h
    {"GetBaseImageDataSize", kNothing, -1, [] { return GetBaseImageDataSize(nullptr); }},
    {"GetBaseImageUseMaxPaletteNo", kNothing, -1, [] { return GetBaseImageUseMaxPaletteNo(nullptr); }},
    {"GetColorCodeByColorData", kNothing, -1,
     [] { return (int)GetColorCodeByColorData(nullptr, 1, 2, 3, 4); }},
    // ... whose answer for an image it cannot read is 0.
    {"GetPixelARGB8BaseImage", kNothing, 0, [] { return (int)GetPixelARGB8BaseImage(nullptr, 0, 0); }},
    {"DeriveBaseImage of null", kNothing, -1,
     [] {
         BASEIMAGE view{};
         view.Width = 77;
         const int result = DeriveBaseImage(nullptr, 0, 0, 2, 2, &view);
         return view.Width == 77 ? result : kChanged;
     }},
    {"LoadBaseImage of no path", kNothing, -1,
     [] {
         BASEIMAGE image{};
         image.Width = 77;
         const int result = LoadBaseImage(nullptr, nullptr, 0, 0, &image, 0);
         return image.Width == 77 ? result : kChanged;
     }},
    {"LoadBaseImage of no memory", kNothing, -1,
     [] {
         BASEIMAGE image{};
         image.Width = 77;
         const int result = LoadBaseImage(nullptr, nullptr, 64, 1, &image, 0);
         return image.Width == 77 ? result : kChanged;
     }},
    {"CreateAlphaImageFileName of no path", kNothing, -1,
     [] {
         DR_WCHAR name[64] = {u'x', 0};
         const int result = CreateAlphaImageFileName(nullptr, name, sizeof name);
         return name[0] == u'x' ? result : kChanged;
     }},

    // ---- input.h
    {"SetTextInputString", kEngine, -1,
     [] {
         const int input = CreateTextInput(10, 0, 0, 0, 0);
         SetTextInputString(input, u"abc");
         const int result = SetTextInputString(input, nullptr);
         DR_WCHAR text[16] = {};
         GetTextInputString(input, text, 16);
         return std::u16string(text) == u"abc" ? result : kChanged;
     }},

    // ---- font.h: a null face is the default face, a null text an empty one
    {"CreateFontToHandle of the default face", kEngine, 0,
     [] {
         const int font = CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0, -1);
         return font >= 0 && GetStringWidthWithFont(u"ab", -1, font, 0) > 0 ? 0 : font;
     }},
    {"DrawStringWithFont", kEngine, 0, [] { return DrawStringWithFont(0, 0, nullptr, 0xFFFFFF, -2, 0, 0); }},
    {"GetStringWidthWithFont", kEngine, 0, [] { return GetStringWidthWithFont(nullptr, -1, -2, 0); }},
    {"DrawFormattedStringWithFont", kEngine, -1,
     [] { return DrawFormattedStringWithFont(0, 0, 0xFFFFFF, -2, nullptr, 1); }},
    {"GetFormattedStringWidthWithFont", kEngine, -1,
     [] { return GetFormattedStringWidthWithFont(-2, nullptr, 1); }},
    {"AddFontImageGlyph", kEngine, -1,
     [] {
         return On(MakeGraph(8, 8, 0),
                   [](int graph) { return AddFontImageGlyph(-2, nullptr, graph, 0, 0, 8); });
     }},

    // ---- graphics.h
    {"LoadGraph", kEngine, -1, [] { return LoadGraph(nullptr, 0); }},
    {"LoadDivGraph of no path", kEngine, -1,
     [] {
         int handles[4] = {77, 77, 77, 77};
         const int result = LoadDivGraph(nullptr, 4, 2, 2, 8, 8, handles, 0);
         return handles[0] == 77 && handles[3] == 77 ? result : kChanged;
     }},
    {"CreateGraphFromMem", kEngine, -1, [] { return CreateGraphFromMem(nullptr, 64, nullptr, 0, 1, 0); }},
    {"CreateGraphFromBaseImage", kEngine, -1, [] { return CreateGraphFromBaseImage(nullptr, nullptr, 0); }},
    {"DrawQuadGraph", kEngine, -1, [] { return DrawQuadGraph(nullptr); }},
    {"DrawPrimitive2D", kEngine, -1,
     [] { return DrawPrimitive2D(nullptr, 3, DX_PRIMTYPE_TRIANGLELIST, -5, 0); }},

    // ---- filter.h
    {"SetDataToMask", kEngine, -1,
     [] { return On(MakeMask(4, 4), [](int mask) { return SetDataToMask(4, 4, nullptr, mask); }); }},

    // ---- shader.h
    {"LoadPixelShader", kEngine, -1, [] { return LoadPixelShader(nullptr); }},
    {"CreateVertexShaderFromMem", kEngine, -1, [] { return CreateVertexShaderFromMem(nullptr, 64); }},
    {"SetVertexBufferData", kEngine, -1,
     [] {
         return On(CreateVertexBuffer(3, DX_VERTEX_TYPE_2D),
                   [](int buffer) { return SetVertexBufferData(0, nullptr, 3, buffer); });
     }},
    {"DrawPrimitive2DToShader", kEngine, -1,
     [] {
         return WithPixelShader([] { return DrawPrimitive2DToShader(nullptr, 3, DX_PRIMTYPE_TRIANGLELIST); });
     }},
    {"DrawPrimitiveIndexed2DToShader of no indices", kEngine, -1,
     [] {
         return WithPixelShader([] {
             return DrawPrimitiveIndexed2DToShader(kTriangle, 3, nullptr, 3, DX_PRIMTYPE_TRIANGLELIST);
         });
     }},
    {"DrawPolygon3D", kEngine, -1, [] { return DrawPolygon3D(nullptr, 1, -1, 0); }},

    // ---- sound.h
    {"LoadSoundMemFromFile", kEngine, -1, [] { return LoadSoundMemFromFile(nullptr, 1, -1); }},
    {"LoadSoundMemByMemImage", kEngine, -1, [] { return LoadSoundMemByMemImage(nullptr, 64, 1); }},
    {"LoadMusicMem", kEngine, -1, [] { return LoadMusicMem(nullptr); }},
    {"LoadMusicMemByMemImage", kEngine, -1, [] { return LoadMusicMemByMemImage(nullptr, 64); }},
    {"PlayMusic", kEngine, -1, [] { return PlayMusic(nullptr, 1); }},
    {"PlayMusicByMemImage", kEngine, -1, [] { return PlayMusicByMemImage(nullptr, 64, 1); }},

    // ---- network.h
    {"GetHostIPbyName of no name", kEngine, -1,
     [] {
         IPDATA address{7, 7, 7, 7};
         const int result = GetHostIPbyName(nullptr, &address);
         return address.d1 == 7 ? result : kChanged;
     }},
    {"NetWorkSend", kEngine, -1,
     [] { return OnLoopback([](int connection) { return NetWorkSend(connection, nullptr, 4); }); }},
    {"NetWorkSend of nothing", kEngine, 0,
     [] { return OnLoopback([](int connection) { return NetWorkSend(connection, nullptr, 0); }); }},
    {"NetWorkSendUDP", kEngine, -1,
     [] {
         const int socket = MakeUDPSocket(-1);
         if (socket == -1) return kNoSetup;
         return NetWorkSendUDP(socket, IPDATA{127, 0, 0, 1}, GetUDPSocketPort(socket), nullptr, 3);
     }},
};

const NullCase *FindCase(const char *name) {
    for (const NullCase &c : kCases)
        if (name && std::strcmp(c.Name, name) == 0) return &c;
    for (const NullCase &c : kReadCases)
        if (name && std::strcmp(c.Name, name) == 0) return &c;
    return nullptr;
}

struct Path {
    const char *Name;
    std::vector<std::string> Environment;
};

// One case in a child of its own; whether it passed.
bool RunAlone(const NullCase &c, const Path &path) {
    const std::string dir = EngineChild_MakeDir();
    EXPECT_FALSE(dir.empty());
    if (dir.empty()) return false;
    std::vector<std::string> environment = path.Environment;
    environment.push_back("DERAV_TEST_DIR=" + dir);
    environment.push_back(std::string("DERAV_NULL_CASE=") + c.Name);
    const int code = EngineChild_Run("NullOutputChild.DISABLED_Call", environment);
    EXPECT_EQ(code, 0) << c.Name << " on " << path.Name
                       << (code == -1 ? ": the process crashed" : ": the answer was wrong");
    EngineChild_RemoveDir(dir);
    return code == 0;
}

// The answers a shared child wrote, by case name: "<answer>\t<name>" a line.
std::map<std::string, int> ReadAnswers(const std::string &file) {
    std::map<std::string, int> answers;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // A line the child did not finish is no answer.
        if (in.eof()) break;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) answers[line.substr(tab + 1)] = std::atoi(line.c_str());
    }
    return answers;
}

// The cases of one setup in one child. Each answer it wrote is judged by its
// case's name; if the child did not end well, the cases it left unanswered
// run alone. Should none of them fail alone either, the failure came after
// the last answer (ending the engine, a leak found at exit) or from what an
// earlier case left behind: the answered cases then run alone too, and a
// failure that none of them owns fails the lot.
void RunShared(const std::vector<const NullCase *> &cases, const Path &path) {
    if (cases.empty()) return;
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    std::string names;
    for (const NullCase *c : cases)
        names += std::string(c->Name) + "\n";
    std::vector<std::string> environment = path.Environment;
    environment.push_back("DERAV_TEST_DIR=" + dir);
    environment.push_back("DERAV_NULL_CASES=" + names);
    const int code = EngineChild_Run("NullOutputChild.DISABLED_Calls", environment);
    const std::map<std::string, int> answers = ReadAnswers(dir + "/answers");
    EngineChild_RemoveDir(dir);
    bool failed = false;
    std::vector<const NullCase *> answered;
    for (const NullCase *c : cases) {
        const auto answer = answers.find(c->Name);
        if (answer != answers.end()) {
            EXPECT_EQ(answer->second, c->Expected)
                << c->Name << " on " << path.Name << ": the answer was wrong";
            failed |= answer->second != c->Expected;
            answered.push_back(c);
        } else if (code == 0) {
            ADD_FAILURE() << c->Name << " on " << path.Name
                          << ": the shared child ended well without its answer";
            failed = true;
        } else {
            failed |= !RunAlone(*c, path);
        }
    }
    if (code == 0 || failed) return;
    for (const NullCase *c : answered)
        failed |= !RunAlone(*c, path);
    EXPECT_TRUE(failed) << "the shared child on " << path.Name << " ended with " << code << " after "
                        << answers.size() << " of " << cases.size()
                        << " answers, though each case passes alone: one leaves something behind";
}

// The cases on each path they need: those of one setup in a shared child,
// those that must run alone in a child each.
template <size_t N> void RunEach(const NullCase (&cases)[N]) {
    const Path d3d11{"d3d11", {"DERAV_NULL_PATH=d3d11"}};
    const Path d3d9{"d3d9", {"DERAV_NULL_PATH=d3d9", "DERAV_PLATFORM_NO_D3D11=1"}};
    const Path software{"software", {"DERAV_NULL_PATH=software"}};
    for (const Path *path : {&d3d11, &d3d9, &software}) {
        std::vector<const NullCase *> withoutEngine, withEngine;
        for (const NullCase &c : cases) {
            if (c.Setup != kEachPath && path != &d3d11) continue;
            if (c.Child == kAlone)
                RunAlone(c, *path);
            else
                (c.Setup == kNothing ? withoutEngine : withEngine).push_back(&c);
        }
        RunShared(withoutEngine, *path);
        RunShared(withEngine, *path);
    }
}

// In the child: the engine the setup needs, on the path DERAV_NULL_PATH names.
void Start(Needs setup) {
    if (setup == kNothing) return;
    const char *pathName = std::getenv("DERAV_NULL_PATH");
    const std::string path = pathName ? pathName : "";
    ASSERT_TRUE(EngineChild_Prepare(64, 48));
    if (path == "software") SetHardwareDrawFlag(0);
    ASSERT_EQ(InitializeLibrary(), 0);
    // The run is on the path it names.
    // (Direct3D 9 has shader model 2 or 3, Direct3D 11 at least 4.)
    const int model = GetShaderModelVersion();
    const bool onPath = path == "software" ? model == 0
                        : path == "d3d9"   ? model > 0 && model < 400
                                           : model >= 400;
    EXPECT_TRUE(onPath) << "shader model " << model << " on " << path;
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
}

void End(Needs setup) {
    if (setup != kNothing) {
        EXPECT_EQ(EndLibrary(), 0);
    }
}

} // namespace

// One case, named by DERAV_NULL_CASE, on the path DERAV_NULL_PATH names.
TEST(NullOutputChild, DISABLED_Call) {
    const NullCase *c = FindCase(std::getenv("DERAV_NULL_CASE"));
    ASSERT_NE(c, nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(c->Setup));
    EXPECT_EQ(c->Call(), c->Expected);
    End(c->Setup);
}

// The cases named one a line in DERAV_NULL_CASES, all with an engine or all
// without, one after another. Each answer reaches the file "answers" in
// DERAV_TEST_DIR before the next case starts, so that the parent knows which
// cases a crash left unanswered.
TEST(NullOutputChild, DISABLED_Calls) {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    const char *names = std::getenv("DERAV_NULL_CASES");
    ASSERT_TRUE(dir && names);
    std::vector<const NullCase *> cases;
    for (const char *name = names; *name;) {
        const char *end = std::strchr(name, '\n');
        const std::string one = end ? std::string(name, end) : std::string(name);
        cases.push_back(FindCase(one.c_str()));
        ASSERT_NE(cases.back(), nullptr) << one;
        ASSERT_EQ(cases.back()->Setup == kNothing, cases.front()->Setup == kNothing) << one;
        name = end ? end + 1 : name + one.size();
    }
    ASSERT_FALSE(cases.empty());
    // Opened before Start, which enters the directory.
    std::FILE *answers = std::fopen((std::string(dir) + "/answers").c_str(), "w");
    ASSERT_NE(answers, nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(cases.front()->Setup));
    for (const NullCase *c : cases) {
        const int answer = c->Call();
        std::fprintf(answers, "%d\t%s\n", answer, c->Name);
        std::fflush(answers);
    }
    std::fclose(answers);
    End(cases.front()->Setup);
}

TEST(NullOutputPointers, EachCallRefusesOrSkipsTheNullWithoutCrashing) {
    RunEach(kCases);
}

TEST(NullReadPointers, EachCallRefusesOrTakesTheNullAsItsHeaderSaysWithoutCrashing) {
    RunEach(kReadCases);
}
