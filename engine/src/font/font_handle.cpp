// Font handles: creation at once or through a queued load, the default font
// that the handle -2 stands for, the settings, re-creation after the device
// was re-created, and the module's start and end.
#include <cstring>

#include "core/async_load.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/thread.h"
#include "derav/core.h"
#include "derav/graphics.h"
#include "font/font.h"
#include "graphics/graphics.h"
#include "text/charcode.h"
#include "window/window.h"

// Shared state of the font module: the default font's parameters, the per-parameter "given" flags
// that let settings made before Font_Initialize survive it, the default handle, the fallback flag
// and the initialized flag.
FONT_STATE FONT;

namespace {

// Used whenever a size or thickness below zero is passed; a size of 0 is kept as 0.
constexpr int kDefaultSize = 16;
constexpr int kDefaultThickness = 6;

// The code format of each character set.
const int16_t kCharSetCodePage[7] = {932, 932, 949, 950, 936, 1252, 32764};

// Copies at most units - 1 characters and always writes the terminator, so units must be at least
// 1; a null face gives an empty string. With units 128 and a 200-character face, 127 are copied
// and dest[127] = 0.
void CopyFace(char16_t *dest, int units, const char16_t *face) {
    int i = 0;
    for (; face && face[i] && i < units - 1; ++i)
        dest[i] = face[i];
    dest[i] = 0;
}

// Walks both strings to the first difference; equal only when both end at the same place. Neither
// pointer may be null.
bool SameFace(const char16_t *a, const char16_t *b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Held around queueing a load and raising the handle's load count, so both happen as one step
// under the font-type lock.
void LockFontType() {
    CRITICALSECTION_LOCK(&HandleManageArray[DR_HANDLE_TYPE_FONT].CriticalSection);
}
void UnlockFontType() {
    CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_FONT].CriticalSection);
}

// Turns a public handle into its record or null: the type bits must be the font type's, the index
// below MaxNum, and the check number must equal the slot's, so an old handle to a reused slot
// gives null. With allowLoading false, a handle whose queued load has not ended also gives null.
FONT_HANDLE_DATA *RecordOf(int font, bool allowLoading) {
    const HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_FONT];
    if (!type.InitializeFlag || font < 0) return nullptr;
    if ((font & DR_HANDLE_TYPEBITS_MASK) != type.HandleTypeMask) return nullptr;
    const int index = font & DR_HANDLE_INDEXBITS_MASK;
    if (index >= type.MaxNum) return nullptr;
    HANDLE_HEADER *header = type.Handle[index];
    if (!header || (header->CheckNumber << DR_HANDLE_CHECK_SHIFT) != (font & DR_HANDLE_CHECKBITS_MASK))
        return nullptr;
    if (!allowLoading && header->ASyncLoadCount != 0) return nullptr;
    return reinterpret_cast<FONT_HANDLE_DATA *>(header);
}

// The record a public call works on: -2 is the default font, made first.
FONT_HANDLE_DATA *Resolve(int font) {
    // -2 stands for the default font, which is made or rebuilt to the current default parameters
    // before it is looked up.
    if (font == -2) {
        Font_EnsureDefaultFont();
        font = FONT.DefaultHandle;
    }
    return RecordOf(font, false);
}

void InitCreateSettings(FONT_CREATE_SETTINGS *settings) {
    Font_InitCreateSettings(settings);
}

// Fills an already created handle's record and builds its font object and cache; returns 0 or -1,
// and every caller deletes the handle on -1. A char set from 0 to 6 picks its code page from the
// table; any other value takes the system default char set with code page -1 and asks CFont to
// check the face. Example: type -1 with edgeSize 2 becomes type 0 with the edge bit set.
int Setup(const FONT_CREATE_SETTINGS *settings, int handle, const char16_t *face, int size, int thickness,
          int type, int charSet, int edgeSize, int italic, ASYNCLOAD_ITEM *current) {
    FONT_HANDLE_DATA *font = RecordOf(handle, true);
    if (!font) return -1;
    if (type < 0) type = 0;
    if (edgeSize > 1) type |= kFontTypeEdge;
    int checkFace = 0;
    if (charSet >= 0 && charSet <= 6) {
        font->CharSet = static_cast<uint16_t>(charSet);
        font->CodePage = kCharSetCodePage[charSet];
    } else {
        font->CharSet = static_cast<uint16_t>(CharCode_GetDefaultCharSet());
        font->CodePage = -1;
        checkFace = 1;
    }
    // An 8-bit screen has no room for grey levels: antialiased types draw plain.
    if (GetScreenColorBits() == 8) {
        if (type == 2 || type == 18 || type == 34) type = 0;
        if (type == 3 || type == 19 || type == 35) type = 1;
    }
    // Reached after CharSet and CodePage are already written, so a rejected size leaves those two
    // fields set.
    if (size > kFontMaxCell || edgeSize > kFontMaxEdgeSize) {
        Log_PrintfUTF16(u"フォントのサイズが大きすぎます  Size:%d  EdgeSize:%d\n", size, edgeSize);
        return -1;
    }
    font->Size = static_cast<uint16_t>(size < 0 ? kDefaultSize : size);
    font->Thickness = static_cast<uint16_t>(thickness < 0 ? kDefaultThickness : thickness);
    font->Italic = static_cast<uint8_t>(italic != 0);
    font->FontType = type;
    font->EdgeSize = edgeSize < 0 ? 1 : edgeSize;
    font->CharSpacing = 0;
    font->LineSpacingGiven = 0;
    font->LineSpacing = 0;
    font->CharCodeSetting = -1;
    // A record set up again starts with no user flag.
    font->UserDeletedFlag = nullptr;
    CopyFace(font->Face, 128, face);
    if (CFont(font, checkFace) != 0) return -1;
    // The font object CFont made is released before reporting failure, so a failed cache leaves no
    // object behind.
    if (Font_SetupCache(settings, font, current) != 0) {
        FontWin_DeleteFontObject(font);
        return -1;
    }
    return 0;
}

// Runs a queued creation: reads the request back in the order PutCreateRequest wrote it (settings
// block, handle, face, six ints), sets the font up and ends the handle's load, passing true when
// setup failed.
void CreateASyncCallback(ASYNCLOAD_ITEM *item) {
    int offset = 0, size = 0;
    // The queued block keeps no alignment: the settings are copied out.
    FONT_CREATE_SETTINGS copied;
    std::memcpy(&copied, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof copied);
    const FONT_CREATE_SETTINGS *settings = &copied;
    const int handle = ASyncLoad_GetInt(item->Data, &offset);
    // The face is read out of the queued data, which stays in place for the whole setup call.
    const char16_t *face = ASyncLoad_GetString(item->Data, &offset);
    int values[6];
    for (int &v : values)
        v = ASyncLoad_GetInt(item->Data, &offset);
    const int result =
        Setup(settings, handle, face, values[0], values[1], values[2], values[3], values[4], values[5], item);
    Handle_EndASyncLoad(handle, result != 0);
}

// Used twice with the same arguments: with a null item it only measures and returns the byte count
// to allocate, with the item it writes. Any change to the order must match CreateASyncCallback. A
// null face is stored as an empty string.
int PutCreateRequest(ASYNCLOAD_ITEM *item, const FONT_CREATE_SETTINGS *settings, int handle,
                     const char16_t *face, const int values[6]) {
    int offset = 0;
    if (ASyncLoad_PutBlock(item, &offset, settings, sizeof *settings) != 0) return -1;
    if (ASyncLoad_PutInt(item, &offset, handle) != 0) return -1;
    if (ASyncLoad_PutString(item, &offset, face ? face : u"") != 0) return -1;
    for (int i = 0; i < 6; ++i) {
        if (ASyncLoad_PutInt(item, &offset, values[i]) != 0) return -1;
    }
    return offset;
}

// -1 marks "no graph" so the delete callback can tell whether graphs were made; Gdi points at the
// record's own storage.
int InitHandleCallback(HANDLE_HEADER *header) {
    auto *font = reinterpret_cast<FONT_HANDLE_DATA *>(header);
    font->CacheGraph = -1;
    font->EdgeGraph = -1;
    font->Gdi = &font->GdiData;
    return 0;
}

// Frees everything a record owns and resets each pointer. Setting the user's flag to 1 is how the
// holder of Font_SetUserDeleteFlagPointer learns the handle is gone.
int DeleteHandleCallback(HANDLE_HEADER *header) {
    auto *font = reinterpret_cast<FONT_HANDLE_DATA *>(header);
    FontWin_Release(font);
    if (font->SoftCache) DR_FREE(font->SoftCache);
    font->SoftCache = nullptr;
    if (font->Work) DR_FREE(font->Work);
    font->Work = nullptr;
    if (font->CacheGraph != -1) {
        // The cache graph's deleted flag points into this record: unhook it first.
        SetGraphDeletedFlagPointer(font->CacheGraph, nullptr);
        DeleteGraph(font->CacheGraph);
        // The edge graph is only looked at when a cache graph exists.
        if (font->EdgeGraph != -1) DeleteGraph(font->EdgeGraph);
        font->CacheGraph = font->EdgeGraph = -1;
    }
    if (font->Staging.GraphData) DR_FREE(font->Staging.GraphData);
    font->Staging.GraphData = nullptr;
    Font_FreeCodeMap(font);
    if (font->FntfBuffer) DR_FREE(font->FntfBuffer);
    font->FntfBuffer = nullptr;
    if (font->UserDeletedFlag) *font->UserDeletedFlag = 1;
    return 0;
}

// The parameters the default font is made with now.
struct DEFAULT_FONT_PARAMS {
    const char16_t *Face;
    int Size, Thickness, Type, CharSet, EdgeSize, Italic;
};

// Face points into FONT.DefaultFace and is not copied. EdgeSize counts only with the edge bit,
// otherwise 1, which is how Font_EnsureDefaultFont reads a record's edge too, so the two compare
// alike.
DEFAULT_FONT_PARAMS WantedDefault() {
    DEFAULT_FONT_PARAMS p;
    p.Face = FONT.DefaultFace;
    p.Size = FONT.DefaultSize < 0 ? kDefaultSize : FONT.DefaultSize;
    p.Thickness = FONT.DefaultThickness < 0 ? kDefaultThickness : FONT.DefaultThickness;
    p.Type = FONT.DefaultType < 0 ? 0 : FONT.DefaultType;
    p.EdgeSize = (p.Type & kFontTypeEdge) ? FONT.DefaultEdgeSize : 1;
    p.CharSet = FONT.DefaultCharSet < 0 ? CharCode_GetDefaultCharSet() : FONT.DefaultCharSet;
    p.Italic = FONT.DefaultItalic;
    return p;
}

// Makes a fresh handle for the default font and copies the default spacings onto it.
// FONT.DefaultHandle's address goes to the handle manager as the handle's delete flag pointer.
int MakeDefaultFont(const DEFAULT_FONT_PARAMS &p) {
    FONT_CREATE_SETTINGS settings;
    InitCreateSettings(&settings);
    const int handle = Handle_Create(DR_HANDLE_TYPE_FONT, 0, -1);
    if (handle == -1) return -1;
    if (Setup(&settings, handle, p.Face, p.Size, p.Thickness, p.Type, p.CharSet, p.EdgeSize, p.Italic,
              nullptr) != 0) {
        Handle_Delete(handle);
        Log_PrintfUTF16(u"デフォルトフォントの作成に失敗しました\n");
        return -1;
    }
    // The record was just set up on this handle, so this lookup does not give null.
    FONT_HANDLE_DATA *font = RecordOf(handle, true);
    font->CharSpacing = FONT.DefaultCharSpacing;
    if (FONT.DefaultLineSpacingGiven) {
        font->LineSpacingGiven = 1;
        font->LineSpacing = FONT.DefaultLineSpacing;
    }
    FONT.DefaultHandle = handle;
    FONT.DefaultIsFallback = 0;
    Handle_SetDeleteFlagPointer(handle, &FONT.DefaultHandle);
    return 0;
}

} // namespace

// An all-zero settings block is the default.
void Font_InitCreateSettings(FONT_CREATE_SETTINGS *settings) {
    std::memset(settings, 0, sizeof *settings);
}

// Unlike Font_GetData, also returns handles still loading and does not map -2.
FONT_HANDLE_DATA *Font_GetReservedData(int font) {
    return RecordOf(font, true);
}

FONT_HANDLE_DATA *Font_GetData(int font) {
    return Resolve(font);
}

// Gives 0 for -2 and for handles whose load has not ended.
int Font_IsValidHandle(int font) {
    return RecordOf(font, false) != nullptr;
}

// Returns the handle at once in both paths. On the queued path the record stays unreadable through
// the public calls until CreateASyncCallback ends the load; on failure the handle is deleted and
// -1 returned. existingHandle is passed to Handle_Create; -1 asks for a new one.
int CreateFontToHandleWithSettings(const FONT_CREATE_SETTINGS *settings, const char16_t *face, int size,
                                   int thickness, int type, int charSet, int edgeSize, int italic,
                                   int existingHandle, int asyncFlag) {
    if (!FONT.Initialized) return -1;
    Window_WaitUntilActive();
    const int handle = Handle_Create(DR_HANDLE_TYPE_FONT, 0, existingHandle);
    if (handle == -1) return -1;
    if (asyncFlag) {
        const int values[6] = {size, thickness, type, charSet, edgeSize, italic};
        const int bytes = PutCreateRequest(nullptr, settings, handle, face, values);
        ASYNCLOAD_ITEM *item = bytes < 0 ? nullptr : ASyncLoad_AllocItem(bytes);
        if (!item) {
            Handle_Delete(handle);
            return -1;
        }
        item->ProcessFunction = CreateASyncCallback;
        PutCreateRequest(item, settings, handle, face, values);
        LockFontType();
        const int slot = ASyncLoad_AddItem(item);
        // The count is raised only when the queue accepted the item, and inside the same lock as
        // the add.
        if (slot >= 0) Handle_IncrementASyncCount(handle, slot);
        UnlockFontType();
        if (slot < 0) {
            // A refused item was never queued, so it is freed here along with the handle.
            DR_FREE(item);
            Handle_Delete(handle);
            return -1;
        }
        return handle;
    }
    if (Setup(settings, handle, face, size, thickness, type, charSet, edgeSize, italic, nullptr) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int CreateFontToHandle(const char16_t *face, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int existingHandle) {
    FONT_CREATE_SETTINGS settings;
    InitCreateSettings(&settings);
    return CreateFontToHandleWithSettings(&settings, face, size, thickness, fontType, charSet, edgeSize,
                                          italic, existingHandle, GetAsyncLoadByDefault());
}

int GetDefaultFontHandle(void) {
    return FONT.DefaultHandle;
}

// Face is copied up to 256 units; the char set is stored as given and resolved later by
// WantedDefault. Before Font_Initialize, every parameter is marked given so initialization keeps
// it; after, the default font is rebuilt now and its result returned.
int SetDefaultFontParameters(const char16_t *face, int size, int thickness, int fontType, int charSet,
                             int edgeSize, int italic) {
    CopyFace(FONT.DefaultFace, 256, face);
    FONT.DefaultSize = size < 0 ? kDefaultSize : size;
    FONT.DefaultThickness = thickness < 0 ? kDefaultThickness : thickness;
    FONT.DefaultType = fontType < 0 ? 0 : fontType;
    // Same rule as Setup: an edge size above 1 turns the edge bit on.
    if (edgeSize > 1) FONT.DefaultType |= kFontTypeEdge;
    FONT.DefaultEdgeSize = edgeSize < 0 ? 1 : edgeSize;
    FONT.DefaultCharSet = charSet;
    FONT.DefaultItalic = italic;
    if (FONT.Initialized) return Font_EnsureDefaultFont();
    FONT.FaceGiven = FONT.SizeGiven = FONT.ThicknessGiven = FONT.TypeGiven = 1;
    FONT.CharSetGiven = FONT.EdgeSizeGiven = FONT.ItalicGiven = 1;
    return 0;
}

// Kept in FONT as well, so a default font made again later gets the same spacing.
int SetDefaultFontCharSpacing(int spacing) {
    FONT.DefaultCharSpacing = spacing;
    if (!FONT.Initialized) {
        FONT.CharSpacingGiven = 1;
        return 0;
    }
    Font_EnsureDefaultFont();
    if (FONT_HANDLE_DATA *font = RecordOf(FONT.DefaultHandle, false)) font->CharSpacing = spacing;
    return 0;
}

// Keeps the default font when its record matches the wanted parameters, or when the fallback font
// is active and its graphs exist; otherwise deletes it and makes a new one, falling back to the
// built-in bitmap font if that fails. Returns -1 before initialization.
int Font_EnsureDefaultFont(void) {
    if (!FONT.Initialized) return -1;
    const DEFAULT_FONT_PARAMS wanted = WantedDefault();
    // allowLoading is true: a default font still loading counts as existing.
    if (FONT_HANDLE_DATA *font = RecordOf(FONT.DefaultHandle, true)) {
        if (FONT.DefaultIsFallback && Font_FallbackGraphsExist()) return 0;
        const int edge = (font->FontType & kFontTypeEdge) ? font->EdgeSize : 1;
        if (SameFace(font->Face, wanted.Face) && font->FontType == wanted.Type && font->Size == wanted.Size &&
            font->Thickness == wanted.Thickness && font->CharSet == wanted.CharSet &&
            edge == wanted.EdgeSize && font->Italic == (wanted.Italic != 0)) {
            return 0;
        }
        Handle_Delete(FONT.DefaultHandle);
    }
    if (MakeDefaultFont(wanted) == 0) return 0;
    // No system font at all: the built-in bitmap font keeps -2 working.
    return Font_MakeFallbackFont();
}

int Font_GetSize(int font) {
    FONT_HANDLE_DATA *data = Resolve(font);
    return data ? data->Size : -1;
}

int Font_GetCharSpacing(int font) {
    FONT_HANDLE_DATA *data = Resolve(font);
    return data ? data->CharSpacing : -1;
}

int Font_GetHandleInfo(char16_t *face, int *size, int *thickness, int font, int *type, int *charSet,
                       int *edgeSize, int *italic) {
    FONT_HANDLE_DATA *data = Resolve(font);
    if (!data) return -1;
    // The caller's face buffer must hold 128 units.
    if (face) CopyFace(face, 128, data->Face);
    if (size) *size = data->Size;
    if (thickness) *thickness = data->Thickness;
    if (type) *type = data->FontType;
    if (charSet) *charSet = data->CharSet;
    if (edgeSize) *edgeSize = data->EdgeSize;
    if (italic) *italic = data->Italic;
    return 0;
}

int Font_SetCharSpacing(int spacing, int font) {
    FONT_HANDLE_DATA *data = Resolve(font);
    if (!data) return -1;
    data->CharSpacing = spacing;
    return 0;
}

int Font_SetLineSpacing(int spacing, int font) {
    FONT_HANDLE_DATA *data = Resolve(font);
    if (!data) return -1;
    // The flag records that the line spacing was set explicitly.
    data->LineSpacingGiven = 1;
    data->LineSpacing = spacing;
    return 0;
}

int Font_SetCharCodeSetting(int value, int font) {
    FONT_HANDLE_DATA *data = Resolve(font);
    if (!data) return -1;
    data->CharCodeSetting = value;
    return 0;
}

int Font_SetUserDeleteFlagPointer(int font, int *flag) {
    FONT_HANDLE_DATA *data = Resolve(font);
    if (!data) return -1;
    data->UserDeletedFlag = flag;
    // The flag starts at 0 here; the delete callback sets it to 1.
    if (flag) *flag = 0;
    return 0;
}

// Deletes every font handle. With keep zero the default font is made again: from the old default
// record's parameters if there was one, else from the current defaults. Spacings come from FONT's
// defaults, not from the old record. Always returns 0.
int Font_ResetAllHandles(int keep) {
    Log_PrintfUTF16(u"フォントの初期化を行います\n");
    Log_IncreaseIndent();
    DEFAULT_FONT_PARAMS remembered{};
    char16_t face[128] = {};
    FONT_HANDLE_DATA *current = RecordOf(FONT.DefaultHandle, true);
    if (current) {
        // The face is copied out because Handle_DeleteAll frees the record it lives in.
        CopyFace(face, 128, current->Face);
        remembered = DEFAULT_FONT_PARAMS{face,
                                         current->Size,
                                         current->Thickness,
                                         current->FontType,
                                         current->CharSet,
                                         current->EdgeSize,
                                         current->Italic};
    }
    Handle_DeleteAll(DR_HANDLE_TYPE_FONT, nullptr);
    if (!keep) {
        // Cleared first, so a failed remake leaves no stale default handle.
        FONT.DefaultHandle = -1;
        MakeDefaultFont(current ? remembered : WantedDefault());
    }
    Log_DecreaseIndent();
    Log_PrintfUTF16(u"フォントの初期化は正常に終了しました\n");
    return 0;
}

// Rebuilds each live font at its own handle value, so handles held by callers stay valid. Every
// setting is copied out before the delete frees the record; a slot whose handle cannot be created
// again, or whose setup fails, is left deleted. A user deleted flag is set by the delete and not
// carried to the new record.
int Font_RecreateAllHandles(void) {
    if (!FONT.Initialized) return -1;
    HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_FONT];
    for (int index = type.AreaMin; index <= type.AreaMax && index < type.MaxNum; ++index) {
        HANDLE_HEADER *header = type.Handle ? type.Handle[index] : nullptr;
        if (!header) continue;
        auto *font = reinterpret_cast<FONT_HANDLE_DATA *>(header);
        const int handle = header->Handle;
        char16_t face[128];
        CopyFace(face, 128, font->Face);
        const int size = font->Size, thickness = font->Thickness, fontType = font->FontType;
        const int charSet = font->CharSet, edgeSize = font->EdgeSize, italic = font->Italic;
        const int spacing = font->CharSpacing, lineGiven = font->LineSpacingGiven, line = font->LineSpacing;
        const int codeSetting = font->CharCodeSetting;
        const bool wasDefault = handle == FONT.DefaultHandle;
        // A font made from bitmap data comes back as a GDI font of its face.
        if (wasDefault) FONT.DefaultIsFallback = 0;
        Handle_Delete(handle);
        Window_WaitUntilActive();
        // Handle_Create is asked for the same handle; any other result skips this font.
        if (Handle_Create(DR_HANDLE_TYPE_FONT, 0, handle) != handle) continue;
        FONT_CREATE_SETTINGS settings;
        InitCreateSettings(&settings);
        if (Setup(&settings, handle, face, size, thickness, fontType, charSet, edgeSize, italic, nullptr) !=
            0) {
            Handle_Delete(handle);
            continue;
        }
        FONT_HANDLE_DATA *again = RecordOf(handle, true);
        again->CharSpacing = spacing;
        if (lineGiven) {
            again->LineSpacingGiven = 1;
            again->LineSpacing = line;
        }
        again->CharCodeSetting = codeSetting;
        if (wasDefault) {
            FONT.DefaultHandle = handle;
            Handle_SetDeleteFlagPointer(handle, &FONT.DefaultHandle);
        }
    }
    return 0;
}

// Registers the font type with the callbacks above, applies defaults to every parameter not set
// beforehand, clears the given flags, builds the tables and makes the default font. Returns -1 if
// already initialized or registration fails.
int Font_Initialize(void) {
    if (FONT.Initialized) return -1;
    if (Handle_InitializeType(DR_HANDLE_TYPE_FONT, sizeof(FONT_HANDLE_DATA), kFontHandleMax,
                              InitHandleCallback, DeleteHandleCallback, u"Font") != 0) {
        return -1;
    }
    // U+3000, the ideographic space.
    FONT.FullWidthSpace = 0x3000;
    if (!FONT.FaceGiven) FONT.DefaultFace[0] = 0;
    if (!FONT.SizeGiven) FONT.DefaultSize = kDefaultSize;
    if (!FONT.ThicknessGiven) FONT.DefaultThickness = kDefaultThickness;
    if (!FONT.TypeGiven) FONT.DefaultType = 0;
    if (!FONT.CharSetGiven) FONT.DefaultCharSet = CharCode_GetDefaultCharSet();
    if (!FONT.EdgeSizeGiven) FONT.DefaultEdgeSize = 1;
    if (!FONT.ItalicGiven) FONT.DefaultItalic = 0;
    if (!FONT.CharSpacingGiven) FONT.DefaultCharSpacing = 0;
    // The default line spacing is not kept across initialization.
    FONT.DefaultLineSpacingGiven = 0;
    FONT.FaceGiven = FONT.SizeGiven = FONT.ThicknessGiven = FONT.TypeGiven = 0;
    FONT.CharSetGiven = FONT.EdgeSizeGiven = FONT.ItalicGiven = FONT.CharSpacingGiven = 0;
    FONT.DefaultHandle = -1;
    FONT.DefaultIsFallback = 0;
    for (int &graph : FONT.FallbackGraphs)
        graph = -1;
    Font_BuildTables();
    FONT.Initialized = 1;
    Font_ResetAllHandles(0);
    return 0;
}

// keep 1 deletes every font without remaking the default, before the type itself is torn down.
int Font_Terminate(void) {
    if (!FONT.Initialized) return -1;
    Font_ResetAllHandles(1);
    Handle_TerminateType(DR_HANDLE_TYPE_FONT);
    Font_ReleaseFallback();
    FONT.DefaultHandle = -1;
    FONT.DefaultIsFallback = 0;
    FONT.Initialized = 0;
    return 0;
}
