// Font objects: the Windows face names map to installed faces through one
// table, anything else goes to fontconfig, which finds the nearest face as GDI
// would substitute one. Metrics follow GDI's TrueType rules: a positive height
// is the cell height (the font's Windows ascent plus descent), a negative one
// the em height, and the internal leading is what the cell has beyond the em.
#include "gdi/font.h"

#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/utf.h"

GDI_FONT_STATE GDI_FONT;

namespace {

struct FACE_NAME_MAP {
    const char16_t *WindowsName;
    const char *Family;
};

// Windows' Japanese faces and the free faces of the same design that stand in for them.
const FACE_NAME_MAP kFaceNames[] = {
    {u"ＭＳ ゴシック", "IPAGothic"}, {u"MS Gothic", "IPAGothic"},     {u"ＭＳ Ｐゴシック", "IPAPGothic"},
    {u"MS PGothic", "IPAPGothic"},   {u"MS UI Gothic", "IPAPGothic"}, {u"メイリオ", "IPAPGothic"},
    {u"Meiryo", "IPAPGothic"},       {u"ＭＳ 明朝", "IPAMincho"},     {u"MS Mincho", "IPAMincho"},
    {u"ＭＳ Ｐ明朝", "IPAPMincho"},  {u"MS PMincho", "IPAPMincho"},
};

// Face names compare without regard to case, as Windows compares them.
bool SameFaceName(const char16_t *a, const char16_t *b) {
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'a' && x <= u'z') x -= 32;
        if (y >= u'a' && y <= u'z') y -= 32;
        if (x != y) return false;
        if (x == 0) return true;
    }
}

const char *MappedFamily(const char16_t *face) {
    for (const FACE_NAME_MAP &m : kFaceNames) {
        if (SameFaceName(face, m.WindowsName)) return m.Family;
    }
    return nullptr;
}

// The file of the face fontconfig picks for a family (its own substitute when
// the family is not installed); empty when there is no face at all.
std::string FindFaceFile(const std::string &family, int *index) {
    std::string file;
    if (!FcInit()) return file;
    FcPattern *pattern = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8 *>("ja"));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<char *>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

// The module's mapping of a face file, made at its first user; null when the
// file cannot be read. Runs under the module's lock.
const GDI_FONT_FILE *AcquireFaceFile(const std::string &path) {
    GDI_FONT_FILE &file = GDI_FONT.Files[path];
    if (!file.Data) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        void *data = MAP_FAILED;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0)
            data = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (fd >= 0) close(fd);
        if (data == MAP_FAILED) {
            GDI_FONT.Files.erase(path);
            return nullptr;
        }
        // Glyphs are read here and there, never in file order.
        madvise(data, (size_t)st.st_size, MADV_RANDOM);
        file.Data = static_cast<const FT_Byte *>(data);
        file.Size = (size_t)st.st_size;
    }
    file.Users++;
    return &file;
}

void ReleaseFaceFile(const std::string &path) {
    auto found = GDI_FONT.Files.find(path);
    if (found == GDI_FONT.Files.end() || --found->second.Users > 0) return;
    munmap(const_cast<FT_Byte *>(found->second.Data), found->second.Size);
    GDI_FONT.Files.erase(found);
}

// Whether a face of exactly this family is installed.
bool FamilyInstalled(const char *family) {
    if (!FcInit()) return false;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

void FillMetrics(GdiFont *font) {
    FT_Face face = font->Face;
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const double upem = face->units_per_EM ? face->units_per_EM : 1000;
    const double ascent = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
    const double descent = os2 && os2->usWinDescent ? os2->usWinDescent : -face->descender;
    const LONG height = font->Log.lfHeight;
    const double cell = ascent + descent > 0 ? ascent + descent : upem;
    if (height > 0)
        font->Ppem = static_cast<int>(std::lround(height * upem / cell));
    else if (height < 0)
        font->Ppem = -height;
    else
        font->Ppem = static_cast<int>(std::lround(16 * upem / cell));
    if (font->Ppem < 1) font->Ppem = 1;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font->Ppem));

    const double scale = font->Ppem / upem;
    const LONG weight = font->Log.lfWeight ? font->Log.lfWeight : FW_NORMAL;
    // Heavier weights than the face has are drawn by growing the outlines.
    font->Embolden =
        weight > 550 ? static_cast<FT_Pos>(font->Ppem * 64.0 * (weight - 400) / (300.0 * 36.0)) : 0;
    font->Italic = font->Log.lfItalic != 0;

    TEXTMETRICW &tm = font->Metrics;
    tm = TEXTMETRICW{};
    // The cell is rounded once and split at the rounded ascent, so that a cell
    // height asked for is the cell given, and the em (the cell less the
    // internal leading) is the size the face is set to.
    const LONG cellHeight = height > 0 ? height : static_cast<LONG>(std::lround(cell * scale));
    tm.tmAscent = static_cast<LONG>(std::lround(ascent * cellHeight / cell));
    if (tm.tmAscent > cellHeight) tm.tmAscent = cellHeight;
    tm.tmDescent = cellHeight - tm.tmAscent;
    tm.tmHeight = cellHeight;
    tm.tmInternalLeading = tm.tmHeight > font->Ppem ? tm.tmHeight - font->Ppem : 0;
    if (hhea) {
        const double gap = hhea->Line_Gap - (cell - (hhea->Ascender - hhea->Descender));
        tm.tmExternalLeading = gap > 0 ? static_cast<LONG>(std::lround(gap * scale)) : 0;
        tm.tmMaxCharWidth = static_cast<LONG>(std::lround(hhea->advance_Width_Max * scale)) +
                            static_cast<LONG>((font->Embolden + 32) >> 6);
    } else {
        tm.tmMaxCharWidth = font->Ppem;
    }
    tm.tmAveCharWidth = os2 ? static_cast<LONG>(std::lround(os2->xAvgCharWidth * scale)) : font->Ppem / 2;
    tm.tmWeight = weight;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x30FB;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = font->Log.lfItalic;
    tm.tmUnderlined = font->Log.lfUnderline;
    tm.tmStruckOut = font->Log.lfStrikeOut;
    tm.tmPitchAndFamily = 0x06; // an outline (TrueType) font
    tm.tmCharSet = font->Log.lfCharSet;
}

} // namespace

GdiFont *Gdi_AsFont(HGDIOBJ object) {
    auto *h = static_cast<GdiObjectHeader *>(object);
    return h && h->Kind == GDI_KIND_FONT ? static_cast<GdiFont *>(object) : nullptr;
}

GdiFont *GdiFont_FromDC(HDC hdc) {
    GdiDC *dc = Gdi_AsDC(hdc);
    return dc ? dc->SelectedFont : nullptr;
}

HGDIOBJ Gdi_SelectFont(GdiDC *dc, GdiFont *font) {
    GdiFont *old = dc->SelectedFont;
    dc->SelectedFont = font;
    return old ? static_cast<HGDIOBJ>(old) : static_cast<HGDIOBJ>(font);
}

void Gdi_DeleteFont(GdiFont *font) {
    std::lock_guard<std::mutex> lock(GDI_FONT.Lock);
    if (font->Face) FT_Done_Face(font->Face);
    if (!font->File.empty()) ReleaseFaceFile(font->File);
    font->Header.Kind = 0;
    delete font;
}

HFONT CreateFontIndirectW(const LOGFONTW *lplf) {
    if (!lplf) return nullptr;
    std::u16string face(lplf->lfFaceName, std::find(lplf->lfFaceName, lplf->lfFaceName + LF_FACESIZE, u'\0'));
    const char *mapped = MappedFamily(face.c_str());
    const std::string family = mapped ? mapped : Utf_ToUtf8(face.c_str());

    std::lock_guard<std::mutex> lock(GDI_FONT.Lock);
    if (!GDI_FONT.Library && FT_Init_FreeType(&GDI_FONT.Library) != 0) {
        GDI_FONT.Library = nullptr;
        return nullptr;
    }
    int index = 0;
    const std::string file = FindFaceFile(family, &index);
    if (file.empty()) return nullptr;
    const GDI_FONT_FILE *shared = AcquireFaceFile(file);
    FT_Face ftFace = nullptr;
    if (!shared ||
        FT_New_Memory_Face(GDI_FONT.Library, shared->Data, (FT_Long)shared->Size, index, &ftFace) != 0) {
        if (shared) ReleaseFaceFile(file);
        return nullptr;
    }
    GdiFont *font = new (std::nothrow) GdiFont();
    if (!font) {
        FT_Done_Face(ftFace);
        ReleaseFaceFile(file);
        return nullptr;
    }
    font->File = file;
    font->Header.Kind = GDI_KIND_FONT;
    font->Log = *lplf;
    font->Face = ftFace;
    FillMetrics(font);
    return reinterpret_cast<HFONT>(font);
}

HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                  DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
    LOGFONTW lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = static_cast<BYTE>(bItalic != 0);
    lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    for (int i = 0; pszFaceName && i < LF_FACESIZE - 1 && pszFaceName[i]; ++i)
        lf.lfFaceName[i] = pszFaceName[i];
    return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW *lptm) {
    GdiFont *font = GdiFont_FromDC(hdc);
    if (!font || !lptm) return FALSE;
    *lptm = font->Metrics;
    return TRUE;
}

bool GdiFont_LoadGlyph(GdiFont *font, UINT code, bool isGlyphIndex, bool mono) {
    const FT_UInt index = isGlyphIndex ? code : FT_Get_Char_Index(font->Face, code);
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(font->Face, index, flags) != 0) return false;
    FT_GlyphSlot slot = font->Face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (font->Embolden) FT_Outline_Embolden(&slot->outline, font->Embolden);
        if (font->Italic) {
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000}; // the slant of a synthesised italic
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    return true;
}

int GdiFont_Advance(const GdiFont *font) {
    return static_cast<int>((font->Face->glyph->advance.x + font->Embolden + 32) >> 6);
}

int EnumFontFamiliesExW(HDC, LOGFONTW *lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam, DWORD) {
    if (!lpLogfont || !lpProc) return 0;
    const char16_t *wanted = lpLogfont->lfFaceName;
    int result = 1;
    auto report = [&](const char16_t *name) {
        ENUMLOGFONTEXW elf{};
        elf.elfLogFont = *lpLogfont;
        for (int i = 0; i < LF_FACESIZE - 1 && name[i]; ++i)
            elf.elfLogFont.lfFaceName[i] = name[i];
        for (int i = 0; i < LF_FULLFACESIZE - 1 && name[i]; ++i)
            elf.elfFullName[i] = name[i];
        NEWTEXTMETRICEXW ntm{};
        result = lpProc(&elf.elfLogFont, &ntm.ntmTm, TRUETYPE_FONTTYPE, lParam);
        return result != 0;
    };
    // Only faces whose stand-in is installed are listed; a name that is no
    // Windows face is listed when fontconfig knows a family of that name.
    for (const FACE_NAME_MAP &m : kFaceNames) {
        if (wanted[0] && !SameFaceName(wanted, m.WindowsName)) continue;
        const bool installed = FamilyInstalled(m.Family);
        if (installed && !report(m.WindowsName)) return result;
    }
    if (wanted[0] && !MappedFamily(wanted)) {
        const bool known = FamilyInstalled(Utf_ToUtf8(wanted).c_str());
        if (known) report(wanted);
    }
    return result;
}
