// Icons from the program's resource table: the icon file's reading (the
// nearest 32 x 32 picture, rows turned top-down, the mask for pictures
// without alpha), its refusals of damaged files, LoadIconW over the table, and
// the picture a window shows for its class icon.
#include "common/resources.h"
#include "user/window_icon.h"
#include "win/winbase.h"
#include "win/winuser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian writers, as both the icon directory and the bitmap header store their fields low
// byte first.
void Put16(Bytes &b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void Put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}
// Overwrites four bytes in place at a given offset; the damage cases use it to corrupt a good
// file.
void Set32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

struct PICTURE {
    int Width, Height;
    // Called once for every pixel, with y counted from the top. Entry does the flip to bottom-up
    // rows.
    std::function<uint32_t(int, int)> Argb; // x, y with y = 0 the top row
    bool MaskAll = false;                   // AND mask set everywhere
};

// The bitmap of one icon picture: header, colour rows bottom-up, AND mask.
Bytes Entry(const PICTURE &p) {
    Bytes b;
    // 40 is the size of the bitmap info header; the fields that follow are width, height, planes
    // and bit count.
    Put32(b, 40);
    Put32(b, (uint32_t)p.Width);
    // The stored height covers the colour rows and the mask rows together, so a 32 x 32 picture is
    // written with height 64.
    Put32(b, (uint32_t)p.Height * 2);
    Put16(b, 1);
    Put16(b, 32);
    // Compression, image size, both resolutions and both colour counts, all zero: uncompressed, no
    // palette.
    for (int i = 0; i < 6; i++)
        Put32(b, 0);
    // The last picture row is written first, so a reader that does not turn the rows over would
    // show the picture upside down.
    for (int y = p.Height - 1; y >= 0; y--) {
        for (int x = 0; x < p.Width; x++)
            Put32(b, p.Argb(x, y)); // little-endian ARGB is B, G, R, A
    }
    // Mask rows hold one bit per pixel, padded to whole 32-bit words. A 16- or 32-pixel width
    // gives 4 bytes per row; 48 gives 8.
    const size_t maskRow = ((size_t)p.Width + 31) / 32 * 4;
    for (int y = 0; y < p.Height; y++) {
        for (size_t i = 0; i < maskRow; i++)
            b.push_back(p.MaskAll ? 0xFF : 0x00);
    }
    return b;
}

Bytes IconFile(const std::vector<PICTURE> &pictures) {
    Bytes head, body;
    // Directory header: reserved 0, type 1 for an icon, then the picture count.
    Put16(head, 0);
    Put16(head, 1);
    Put16(head, (uint16_t)pictures.size());
    // Each picture's bitmap starts after the 6-byte header and one 16-byte entry per picture. For
    // three pictures the first bitmap is at 54.
    size_t offset = 6 + 16 * pictures.size();
    for (const PICTURE &p : pictures) {
        Bytes e = Entry(p);
        // Entry fields, in order: width, height, colour count, reserved, planes, bit count, bitmap
        // size, bitmap offset.
        head.push_back((uint8_t)p.Width);
        head.push_back((uint8_t)p.Height);
        head.push_back(0);
        head.push_back(0);
        Put16(head, 1);
        Put16(head, 32);
        Put32(head, (uint32_t)e.size());
        Put32(head, (uint32_t)(offset + body.size()));
        body.insert(body.end(), e.begin(), e.end());
    }
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

// Red on the top row, blue on the bottom one, green between: a picture whose
// rows cannot be confused.
uint32_t Rows(int, int y, int height) {
    // 0xFFFF0000 is opaque red in ARGB.
    if (y == 0) return 0xFFFF0000u;
    if (y == height - 1) return 0xFF0000FFu;
    // Half-transparent green, so the test can check that alpha is kept rather than forced opaque.
    return 0x8000FF00u;
}

// The handle of the program itself; its resource table is where the icons are added and looked up.
HMODULE Program() {
    return GetModuleHandleW(nullptr);
}

TEST(UserIcon, TheNearestThirtyTwoPixelPictureIsShownTopRowFirst) {
    // Pictures of 16, 32 and 48 pixels. The 32 one is the only one with distinct rows, so only
    // that choice passes the pixel checks.
    const Bytes file = IconFile({
        {16, 16, [](int, int) { return 0xFF111111u; }},
        {32, 32, [](int x, int y) { return Rows(x, y, 32); }},
        {48, 48, [](int, int) { return 0xFF222222u; }},
    });
    // Each test uses its own resource ids, so no test can find another test's icon in the
    // program's table.
    ASSERT_TRUE(Platform_AddIconResource(Program(), 501, file.data(), file.size()));
    HICON icon = LoadIconW(Program(), MAKEINTRESOURCEW(501));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(Program(), MAKEINTRESOURCEW(501)), icon) << "a resource icon is shared";

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DeRavIconTestClass";
    wc.hIcon = icon;
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"icon", WS_POPUP | WS_CAPTION, 0, 0, 100, 100,
                                  nullptr, nullptr, Program(), nullptr);
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(Platform_GetWindowIconPixels(window, &w, &h, &pixels));
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 32);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    // Index 0 is the top-left pixel. Red here means the rows came back top-down.
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    // 31 * 32 + 5 is row 31, the bottom row, at column 5, which should be blue.
    EXPECT_EQ(pixels[31 * 32 + 5], 0xFF0000FFu);
    // Row 10, column 7 lies in the green middle band, with its alpha of 0x80 intact.
    EXPECT_EQ(pixels[10 * 32 + 7], 0x8000FF00u) << "alpha kept as the picture has it";

    // A new class icon shows on the window at once.
    const Bytes other = IconFile({{32, 32, [](int, int) { return 0xFF123456u; }}});
    ASSERT_TRUE(Platform_AddIconResource(Program(), 502, other.data(), other.size()));
    // Only the class icon changes; the window is left as it is.
    SetClassLongPtrW(window, GCLP_HICON, (LONG_PTR)LoadIconW(Program(), MAKEINTRESOURCEW(502)));
    ASSERT_TRUE(Platform_GetWindowIconPixels(window, &w, &h, &pixels));
    EXPECT_EQ(pixels[0], 0xFF123456u);
    // A stock icon is not the program's: the window shows none of its own.
    SetClassLongPtrW(window, GCLP_HICON, (LONG_PTR)LoadIconW(nullptr, IDI_APPLICATION));
    // IDI_APPLICATION comes from the null module rather than the program's table, so no pixels are
    // offered.
    EXPECT_FALSE(Platform_GetWindowIconPixels(window, &w, &h, &pixels));

    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, nullptr);
}

TEST(UserIcon, APictureWithoutAlphaShowsWhereTheMaskIsClear) {
    // Every pixel has alpha 0, so the picture has no alpha at all and the mask decides what shows.
    PICTURE opaque{32, 32, [](int, int) { return 0x00336699u; }};
    PICTURE hidden = opaque;
    hidden.MaskAll = true;
    const Bytes a = IconFile({opaque}), b = IconFile({hidden});
    ASSERT_TRUE(Platform_AddIconResource(Program(), 503, a.data(), a.size()));
    ASSERT_TRUE(Platform_AddIconResource(Program(), 504, b.data(), b.size()));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DeRavIconMaskClass";
    wc.hIcon = LoadIconW(Program(), MAKEINTRESOURCEW(503));
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"mask", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                  Program(), nullptr);
    ASSERT_NE(window, nullptr);
    int w, h;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(Platform_GetWindowIconPixels(window, &w, &h, &pixels));
    // Pixel 100 is row 3, column 4. With the mask clear it becomes opaque, 0xFF over the same
    // colour.
    EXPECT_EQ(pixels[100], 0xFF336699u);
    SetClassLongPtrW(window, GCLP_HICON, (LONG_PTR)LoadIconW(Program(), MAKEINTRESOURCEW(504)));
    ASSERT_TRUE(Platform_GetWindowIconPixels(window, &w, &h, &pixels));
    // With every mask bit set, the same pixel stays transparent.
    EXPECT_EQ(pixels[100], 0x00336699u);
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, nullptr);
}

TEST(UserIcon, DamagedIconFilesAreRefused) {
    const Bytes good = IconFile({{32, 32, [](int x, int y) { return Rows(x, y, 32); }}});
    // Offsets of the only directory entry (6) and of its bitmap header (22). Each damage below
    // writes relative to one of them.
    const size_t entry = 6, image = 6 + 16;
    struct Case {
        const char *What;
        std::function<void(Bytes &)> Damage;
    } cases[] = {
        {"cut inside the directory", [](Bytes &b) { b.resize(12); }},
        {"a cursor file", [](Bytes &b) { b[2] = 2; }},
        {"no pictures", [](Bytes &b) { b[4] = 0; }},
        {"more entries than the file holds", [](Bytes &b) { b[5] = 0x10; }},
        {"picture past the end", [&](Bytes &b) { Set32(b, entry + 12, (uint32_t)b.size()); }},
        {"size that wraps", [&](Bytes &b) { Set32(b, entry + 8, 0xFFFFFFFFu); }},
        {"mask cut short", [](Bytes &b) { b.pop_back(); }},
        {"24-bit picture", [&](Bytes &b) { b[image + 14] = 24; }},
        {"compressed picture", [&](Bytes &b) { b[image + 16] = 1; }},
        {"odd doubled height", [&](Bytes &b) { Set32(b, image + 8, 63); }},
        {"huge width", [&](Bytes &b) { Set32(b, image + 4, 0x40000000u); }},
        {"negative height", [&](Bytes &b) { Set32(b, image + 8, (uint32_t)-64); }},
        {"header larger than the picture", [&](Bytes &b) { Set32(b, image, 0x10000u); }},
        {"a PNG picture",
         [&](Bytes &b) {
             // The eight-byte PNG signature written over the bitmap header; embedded PNG pictures
             // are refused like the other damage.
             const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
             std::copy(png, png + 8, b.begin() + image);
         }},
    };
    // Every case gets a fresh id, so a refused file cannot leave anything behind that a later
    // LoadIconW would find.
    WORD id = 600;
    for (const Case &c : cases) {
        Bytes file = good;
        c.Damage(file);
        // Cleared first, so the check below sees the error set by this call and not one left over
        // from before.
        SetLastError(0);
        EXPECT_FALSE(Platform_AddIconResource(Program(), id, file.data(), file.size())) << c.What;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA) << c.What;
        // A refused file adds nothing under its id.
        EXPECT_EQ(LoadIconW(Program(), MAKEINTRESOURCEW(id)), nullptr) << c.What;
        id++;
    }
    // Null data is refused as well, even with a nonzero size.
    EXPECT_FALSE(Platform_AddIconResource(Program(), id, nullptr, 100));
    // The undamaged file is read, so the cases above fail for their damage.
    EXPECT_TRUE(Platform_AddIconResource(Program(), id, good.data(), good.size()));
}

TEST(UserIcon, LoadIconFindsOnlyWhatWasRegistered) {
    SetLastError(0);
    // An id that was never added fails with ERROR_RESOURCE_NAME_NOT_FOUND, after the error was
    // cleared on the line above.
    EXPECT_EQ(LoadIconW(Program(), MAKEINTRESOURCEW(9999)), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
    const Bytes file = IconFile({{32, 32, [](int, int) { return 0xFF000000u; }}});
    ASSERT_TRUE(Platform_AddIconResource(Program(), 505, file.data(), file.size()));
    // The address of a local char serves as a module handle that is not the program's.
    char otherModule;
    EXPECT_EQ(LoadIconW((HINSTANCE)&otherModule, MAKEINTRESOURCEW(505)), nullptr) << "another module's table";
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(505)), nullptr) << "not a system icon";
    // Nothing was added under a string name, so this lookup finds nothing.
    EXPECT_EQ(LoadIconW(Program(), u"NAMED"), nullptr);
    // Stock icons come from the null module.
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
}

} // namespace
