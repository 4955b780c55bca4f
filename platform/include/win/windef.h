// Scalar types, handles and records shared by every Windows interface of the
// stand-in. Values and layouts are the platform's own, since files, logs and
// peers depend on them; only what the engine uses is declared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/winerror.h"

// Fails the build on any target without 8-byte pointers or little-endian byte order; the overlays
// and pointer-sized typedefs below rely on both.
static_assert(sizeof(void *) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "DeRav builds for little-endian 64-bit targets");

typedef int32_t BOOL;
typedef int32_t INT;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uint64_t DWORDLONG;
typedef float FLOAT;
typedef char CHAR;
// char16_t keeps each wide unit at 2 bytes whatever size the compiler gives wchar_t, so wide
// strings and record layouts hold UTF-16 code units.
typedef char16_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t SIZE_T;

typedef void *HANDLE;
// Each handle kind points to its own incomplete struct, so passing an HDC where an HWND is
// expected fails to compile; HMODULE and HCURSOR share the types of HINSTANCE and HICON, while
// HANDLE, HGDIOBJ and HGLOBAL are plain void pointers that take any of them.
struct HWND__;
typedef HWND__ *HWND;
struct HINSTANCE__;
typedef HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
struct HDC__;
typedef HDC__ *HDC;
struct HICON__;
typedef HICON__ *HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__ *HBRUSH;
struct HMENU__;
typedef HMENU__ *HMENU;
struct HFONT__;
typedef HFONT__ *HFONT;
struct HBITMAP__;
typedef HBITMAP__ *HBITMAP;
typedef void *HGDIOBJ;
struct HMONITOR__;
typedef HMONITOR__ *HMONITOR;
typedef void *HGLOBAL;

#define TRUE 1
#define FALSE 0
// All bits set, so it differs from a null handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAX_PATH 260

#define WINAPI
#define CALLBACK
#define APIENTRY

// Widening to DWORD_PTR first lets pointer-sized WPARAM and LPARAM values through; 0x00050003
// gives LOWORD 3 and HIWORD 5, and MAKELONG(3, 5) rebuilds it, cutting each argument to 16 bits
// and going negative once the high word reaches 0x8000.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b)                                                                                       \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))

struct RECT {
    LONG left, top, right, bottom;
};
static_assert(sizeof(RECT) == 16, "RECT layout");

struct POINT {
    LONG x, y;
};

struct SIZE {
    LONG cx, cy;
};

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID layout");
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

// Equal only when Data1, Data2, Data3 and all eight Data4 bytes match.
inline bool operator==(const GUID &a, const GUID &b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && a.Data4[0] == b.Data4[0] &&
           a.Data4[1] == b.Data4[1] && a.Data4[2] == b.Data4[2] && a.Data4[3] == b.Data4[3] &&
           a.Data4[4] == b.Data4[4] && a.Data4[5] == b.Data4[5] && a.Data4[6] == b.Data4[6] &&
           a.Data4[7] == b.Data4[7];
}
inline bool operator!=(const GUID &a, const GUID &b) {
    return !(a == b);
}

// LowPart lies over the low half of QuadPart only because of the little-endian check above;
// QuadPart 0x100000002 reads as LowPart 2 and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

// The root of every COM-style interface of the stand-in: an abstract class with
// the platform's reference rules (each create hands out a reference; Release
// returns the new count).
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so no caller can delete an object through an IUnknown pointer; the object's own
    // Release ends it.
    virtual ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
