// Icons: the resource table a program fills at start (common/resources.h),
// LoadIconW over it, and the icon of a window's class handed to its SDL
// window. An icon lives as long as the process, as resource icons do.
#include "common/resources.h"
#include "user/user_internal.h"
#include "user/window_icon.h"
#include "win/winbase.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>

struct USER_ICON {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Argb; // top row first
    bool Loaded = false;        // a handle to it was given out
};

namespace {

struct ICON_RESOURCE {
    HMODULE Module;
    WORD Id;
    USER_ICON *Icon;
};

struct ICON_STATE {
    std::mutex Lock;
    std::vector<std::unique_ptr<USER_ICON>> Icons;
    std::vector<ICON_RESOURCE> Resources;
    // Stock icons: distinct non-null handles without a picture of their own.
    char Stock[8];
};

ICON_STATE ICONS;

uint16_t Le16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// One directory entry's picture: a BITMAPINFOHEADER, the colour rows (bottom
// row first, BGRA) and the AND mask. Only uncompressed 32-bit pictures are
// read; false for anything else or for a picture that overruns its entry.
bool DecodeEntry(const uint8_t *image, size_t bytes, USER_ICON *out) {
    if (bytes < 40) return false;
    const uint32_t headerSize = Le32(image);
    const int32_t width = (int32_t)Le32(image + 4), doubledHeight = (int32_t)Le32(image + 8);
    if (headerSize < 40 || headerSize > bytes) return false;
    if (Le16(image + 12) != 1 || Le16(image + 14) != 32 || Le32(image + 16) != 0) return false;
    if (width < 1 || width > 256 || doubledHeight < 2 || doubledHeight > 512 || doubledHeight % 2)
        return false;
    const int height = doubledHeight / 2;
    const size_t colourBytes = (size_t)width * height * 4;
    const size_t maskRow = ((size_t)width + 31) / 32 * 4;
    if (bytes - headerSize < colourBytes + maskRow * height) return false;
    const uint8_t *colour = image + headerSize, *mask = colour + colourBytes;
    out->Width = width;
    out->Height = height;
    out->Argb.assign((size_t)width * height, 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; y++) {
        const uint8_t *row = colour + (size_t)(height - 1 - y) * width * 4;
        for (int x = 0; x < width; x++) {
            const uint8_t *px = row + 4 * x;
            out->Argb[(size_t)y * width + x] = (uint32_t)px[3] << 24 | px[2] << 16 | px[1] << 8 | px[0];
            anyAlpha |= px[3] != 0;
        }
    }
    // A picture made before icons had alpha: the AND mask says what shows.
    if (!anyAlpha) {
        for (int y = 0; y < height; y++) {
            const uint8_t *row = mask + (size_t)(height - 1 - y) * maskRow;
            for (int x = 0; x < width; x++) {
                if (!(row[x / 8] & (0x80 >> (x % 8)))) out->Argb[(size_t)y * width + x] |= 0xFF000000u;
            }
        }
    }
    return true;
}

// The readable entry nearest the system's icon size, 32 x 32.
bool DecodeIconFile(const uint8_t *file, size_t size, USER_ICON *out) {
    if (!file || size < 6 || Le16(file) != 0 || Le16(file + 2) != 1) return false;
    const size_t count = Le16(file + 4);
    if (count == 0 || size < 6 + 16 * count) return false;
    int best = -1;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *entry = file + 6 + 16 * i;
        const uint64_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
        if (offset + bytes > size) continue;
        USER_ICON picture;
        if (!DecodeEntry(file + offset, (size_t)bytes, &picture)) continue;
        const int distance = std::abs(picture.Width - 32) + std::abs(picture.Height - 32);
        if (best < 0 || distance < best) {
            best = distance;
            *out = std::move(picture);
        }
    }
    return best >= 0;
}

const USER_ICON *KnownIconLocked(HICON icon) {
    for (const auto &known : ICONS.Icons) {
        if ((HICON)known.get() == icon) return known.get();
    }
    return nullptr;
}

} // namespace

BOOL Platform_AddIconResource(HMODULE module, WORD id, const void *icoFile, size_t size) {
    auto icon = std::make_unique<USER_ICON>();
    if (!DecodeIconFile((const uint8_t *)icoFile, size, icon.get())) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(ICONS.Lock);
    // Handles already given out stay valid: a picture once loaded is kept.
    for (ICON_RESOURCE &r : ICONS.Resources) {
        if (r.Module == module && r.Id == id) {
            if (!r.Icon->Loaded) {
                for (auto it = ICONS.Icons.begin(); it != ICONS.Icons.end(); ++it) {
                    if (it->get() == r.Icon) {
                        ICONS.Icons.erase(it);
                        break;
                    }
                }
            }
            r.Icon = icon.get();
            ICONS.Icons.push_back(std::move(icon));
            return TRUE;
        }
    }
    ICONS.Resources.push_back({module, id, icon.get()});
    ICONS.Icons.push_back(std::move(icon));
    return TRUE;
}

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    if (IS_INTRESOURCE(lpIconName)) {
        const WORD id = (WORD)(ULONG_PTR)lpIconName;
        if (!hInstance) {
            if (id >= 32512 && id < 32520) return (HICON)&ICONS.Stock[id - 32512];
        } else {
            std::lock_guard<std::mutex> lock(ICONS.Lock);
            for (ICON_RESOURCE &r : ICONS.Resources) {
                if (r.Module == hInstance && r.Id == id) {
                    r.Icon->Loaded = true;
                    return (HICON)r.Icon;
                }
            }
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

void User_ShowIcon(HWND hwnd, HICON icon) {
    SDL_Window *sdl = nullptr;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hwnd);
        if (!w || !w->Sdl) return;
        sdl = w->Sdl;
        w->Icon = icon;
    }
    std::lock_guard<std::mutex> lock(ICONS.Lock);
    const USER_ICON *picture = KnownIconLocked(icon);
    // A stock icon or none: SDL keeps what it shows by default.
    if (!picture) return;
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormatFrom((void *)picture->Argb.data(), picture->Width, picture->Height, 32,
                                           picture->Width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(sdl, surface);
    SDL_FreeSurface(surface);
}

bool Platform_GetWindowIconPixels(HWND hwnd, int *width, int *height, std::vector<uint32_t> *argb) {
    HICON icon;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hwnd);
        if (!w) return false;
        icon = w->Icon;
    }
    std::lock_guard<std::mutex> lock(ICONS.Lock);
    const USER_ICON *picture = KnownIconLocked(icon);
    if (!picture) return false;
    *width = picture->Width;
    *height = picture->Height;
    *argb = picture->Argb;
    return true;
}
