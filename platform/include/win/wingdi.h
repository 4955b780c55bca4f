// GDI: device-independent bitmaps, memory device contexts and the blits of a
// DIB into them. The stand-in is a CPU DIB engine: a memory DC holds one
// selected DIB section, and SetDIBitsToDevice / StretchDIBits convert any
// bitmap layout into it.
#pragma once

#include "win/windef.h"

// With BI_BITFIELDS three DWORD colour masks follow the header where a palette would be; BI_RGB
// pixels are uncompressed.
#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3

#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020u

#define OBJ_BITMAP 7

#pragma pack(push, 2)
// Packing to 2 keeps the record at its 14 file bytes; natural alignment would put bfSize at offset
// 4 and make it 16. bfOffBits is the byte offset from the file's start to the pixels.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER layout");

// A positive biHeight stores rows bottom-up, a negative one top-down; each row is padded to 4
// bytes, so width 3 at 24 bits takes 9 bytes rounded to 12.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");

// Blue comes first, the same byte order as a 32-bit pixel in memory.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// bmiColors declares one entry, but a real header is allocated with room for the whole table: 8
// bits with 256 entries take 40 + 256 × 4 = 1064 bytes.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// A device context of a display ("\\.\DISPLAYn", or the driver name
// "DISPLAY" for the main one): GetDeviceCaps answers that display's mode.
// Freed with DeleteDC.
struct DEVMODEW;
HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW *pdm);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
// The header's colour table or masks are read as the bit count and
// compression ask; `bits` receives the section's pixel memory.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                         DWORD offset);
// SetDIBitsToDevice copies pixels one to one, with startScan and lines picking a band of scan
// lines; StretchDIBits scales the srcWidth × srcHeight source to destWidth × destHeight.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void *bits, const BITMAPINFO *info, UINT colorUse);
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void *bits, const BITMAPINFO *info, UINT usage,
                  DWORD rop);

// ---- Fonts and text ---------------------------------------------------------

typedef DWORD COLORREF;
// Red goes in the low byte, the reverse of RGBQUAD: RGB(0x12, 0x34, 0x56) is 0x00563412.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GDI_ERROR 0xFFFFFFFFu

#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

#define FW_NORMAL 400
#define FW_BOLD 700

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136

#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

// GGO_METRICS fills only the GLYPHMETRICS record; the gray formats give 5, 17 or 65 levels per
// byte; GGO_GLYPH_INDEX, ORed in, makes uChar a glyph index rather than a character.
#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
#define GGO_GLYPH_INDEX 0x0080

#define GCP_GLYPHSHAPE 0x0010

#define TRANSPARENT 1
#define OPAQUE 2

#define TRUETYPE_FONTTYPE 0x0004

// A negative lfHeight asks for the character height and a positive one for the cell height;
// lfFaceName holds 32 units including the terminator, giving 20 + 8 + 64 = 92 bytes.
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW layout");

// 44 bytes of LONGs, 8 of WCHARs and 5 single bytes come to 57, padded to 60.
struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICW) == 60, "TEXTMETRICW layout");

struct NEWTEXTMETRICW : TEXTMETRICW {
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
};

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};

// A 16.16 fixed-point number: 1.5 is value 1 and fract 0x8000.
struct FIXED {
    WORD fract;
    short value;
};

struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
};
static_assert(sizeof(GLYPHMETRICS) == 20, "GLYPHMETRICS layout");

// The advance is abcA + abcB + abcC; abcA and abcC can be negative when the glyph overhangs its
// cell.
struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};

struct GCP_RESULTSW {
    DWORD lStructSize;
    LPWSTR lpOutString;
    UINT *lpOrder;
    int *lpDx;
    int *lpCaretPos;
    char *lpClass;
    LPWSTR lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
};

// The DWORD argument carries the font type, such as TRUETYPE_FONTTYPE; returning zero stops the
// enumeration.
typedef int(CALLBACK *FONTENUMPROCW)(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM);

// Fonts come from the installed faces through fontconfig; Windows face names
// (ＭＳ ゴシック, ＭＳ 明朝, ...) stand for the free faces that replace them.
HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                  DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName);
HFONT CreateFontIndirectW(const LOGFONTW *lplf);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW *lptm);
DWORD GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, GLYPHMETRICS *lpgm, DWORD cjBuffer,
                       LPVOID pvBuffer, const MAT2 *lpmat2);
BOOL GetCharABCWidthsW(HDC hdc, UINT wFirst, UINT wLast, ABC *lpABC);
DWORD GetCharacterPlacementW(HDC hdc, LPCWSTR lpString, int nCount, int nMexExtent, GCP_RESULTSW *lpResults,
                             DWORD dwFlags);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, SIZE *psizl);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
int EnumFontFamiliesExW(HDC hdc, LOGFONTW *lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam, DWORD dwFlags);
