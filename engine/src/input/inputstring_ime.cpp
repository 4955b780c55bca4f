// Text entry's input side: the character ring that the window procedure
// fills, the input method's messages with its composition and candidates,
// and the per-frame pass that feeds the active text input.
#include "input/input.h"

#include "core/log.h"
#include "core/memory.h"
#include "system/system_fatal.h"
#include "system/system_startup.h"
#include "core/system_time.h"
#include "core/winapi.h"
#include "window/window.h"
#include "derav/core.h"
#include "win/imm.h"

#include <cstring>

// The one state shared by both input files: the ring, the composition copy, the candidate block
// and the text-input slots.
INPUTSTRING_STATE INPUTSTRING;

namespace {

// The input method's functions from the run-time entry-point table; null
// members where the system lacks them.
struct IMM_FUNCTIONS {
    HIMC(WINAPI *GetContext)(HWND);
    BOOL(WINAPI *ReleaseContext)(HWND, HIMC);
    BOOL(WINAPI *GetOpenStatus)(HIMC);
    BOOL(WINAPI *SetOpenStatus)(HIMC, BOOL);
    BOOL(WINAPI *NotifyIME)(HIMC, DWORD, DWORD, DWORD);
    LONG(WINAPI *GetCompositionString)(HIMC, DWORD, LPVOID, DWORD);
    BOOL(WINAPI *SetCompositionString)(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD);
    DWORD(WINAPI *GetCandidateList)(HIMC, DWORD, CANDIDATELIST *, DWORD);
};

// The FARPROC goes through void * on its way to the member's exact function type.
template <typename F> void Take(F *&out, FARPROC proc) {
    out = reinterpret_cast<F *>(reinterpret_cast<void *>(proc));
}

// Built anew on each call from the run-time table, so a member is null whenever its table entry
// is.
IMM_FUNCTIONS Imm(void) {
    IMM_FUNCTIONS f;
    Take(f.GetContext, WinAPI.ImmGetContextFunc);
    Take(f.ReleaseContext, WinAPI.ImmReleaseContextFunc);
    Take(f.GetOpenStatus, WinAPI.ImmGetOpenStatusFunc);
    Take(f.SetOpenStatus, WinAPI.ImmSetOpenStatusFunc);
    Take(f.NotifyIME, WinAPI.ImmNotifyIMEFunc);
    Take(f.GetCompositionString, WinAPI.ImmGetCompositionStringWFunc);
    Take(f.SetCompositionString, WinAPI.ImmSetCompositionStringWFunc);
    Take(f.GetCandidateList, WinAPI.ImmGetCandidateListWFunc);
    return f;
}

// The input context of the window, released at the end of the scope.
struct IMM_CONTEXT {
    IMM_FUNCTIONS F;
    HWND Window;
    HIMC Context;
    // Context stays null without GetContext or a window, and every user checks it. Copying is
    // deleted so one object never releases the same context twice.
    explicit IMM_CONTEXT(HWND window) : F(Imm()), Window(window), Context(nullptr) {
        if (F.GetContext && window) Context = F.GetContext(window);
    }
    ~IMM_CONTEXT() {
        if (Context && F.ReleaseContext) F.ReleaseContext(Window, Context);
    }
    IMM_CONTEXT(const IMM_CONTEXT &) = delete;
    IMM_CONTEXT &operator=(const IMM_CONTEXT &) = delete;
};

bool IsLead(DR_WCHAR c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsTrail(DR_WCHAR c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

int Units(const DR_WCHAR *s) {
    int n = 0;
    while (s[n])
        n++;
    return n;
}

// Leaves the list empty with size 0, whether or not one existed.
void FreeCandidates(void) {
    if (INPUTSTRING.CandidateList) DR_FREE(INPUTSTRING.CandidateList);
    INPUTSTRING.CandidateList = nullptr;
    INPUTSTRING.CandidateListSize = 0;
}

// The copy is cleared first, so a missing context or failed call leaves an empty composition. The
// byte count becomes a unit index: 6 bytes end the string at unit 3. A negative result counts as
// 0, and an over-long one as the room.
void ReadComposition(IMM_CONTEXT &imc) {
    std::memset(INPUTSTRING.CompositionString, 0, sizeof(INPUTSTRING.CompositionString));
    if (!imc.Context || !imc.F.GetCompositionString) return;
    // One unit stays free for the terminator.
    DWORD room = sizeof(INPUTSTRING.CompositionString) - sizeof(DR_WCHAR);
    LONG bytes = imc.F.GetCompositionString(imc.Context, GCS_COMPSTR, INPUTSTRING.CompositionString, room);
    if (bytes < 0 || (DWORD)bytes > room) bytes = bytes < 0 ? 0 : (LONG)room;
    INPUTSTRING.CompositionString[bytes / 2] = 0;
}

// The committed text is read twice: once for its byte size, then into a buffer one unit larger.
// Its units enter the ring one at a time, and InputString_GetChar joins pairs again when reading.
void StockResult(IMM_CONTEXT &imc) {
    if (!imc.Context || !imc.F.GetCompositionString) return;
    LONG bytes = imc.F.GetCompositionString(imc.Context, GCS_RESULTSTR, nullptr, 0);
    if (bytes <= 0) return;
    DR_WCHAR *result = (DR_WCHAR *)DR_ALLOC((size_t)bytes + sizeof(DR_WCHAR));
    if (!result) return;
    LONG got = imc.F.GetCompositionString(imc.Context, GCS_RESULTSTR, result, (DWORD)bytes);
    if (got > bytes) got = bytes;
    for (LONG i = 0; i < got / 2; i++)
        InputString_StockChar(result[i]);
    DR_FREE(result);
}

// A zero size keeps the previous list. Otherwise the old block is freed before the new one is
// allocated, so if the second call fails, no list remains.
void ReadCandidates(IMM_CONTEXT &imc) {
    if (!imc.Context || !imc.F.GetCandidateList) return;
    DWORD size = imc.F.GetCandidateList(imc.Context, 0, nullptr, 0);
    if (size == 0) return;
    FreeCandidates();
    void *block = DR_ALLOC(size);
    if (!block)
        System_FatalErrorPrintfUTF16(
            u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
            (int)size);
    if (imc.F.GetCandidateList(imc.Context, 0, (CANDIDATELIST *)block, size) == 0) {
        DR_FREE(block);
        Log_PrintfUTF16(u"漢字変換候補の取得に失敗しました  BufSize:%d", (int)size);
        return;
    }
    INPUTSTRING.CandidateList = block;
    INPUTSTRING.CandidateListSize = (int)size;
}

// The flags in lParam are handled in order. After a result is stocked, the composition is read
// again and the candidates are dropped.
LRESULT OnComposition(HWND hwnd, LPARAM lParam) {
    IMM_CONTEXT imc(hwnd);
    if (lParam & GCS_COMPSTR) ReadComposition(imc);
    if (lParam & GCS_RESULTSTR) {
        StockResult(imc);
        ReadComposition(imc);
        FreeCandidates();
    }
    // The reported position is in units and becomes a count of characters, skipping a trail that
    // follows a lead. For example, "a", a pair and "b" with position 3 give 2. A cursor that moved
    // drops the candidate list.
    if ((lParam & GCS_CURSORPOS) && imc.Context && imc.F.GetCompositionString) {
        LONG position = imc.F.GetCompositionString(imc.Context, GCS_CURSORPOS, nullptr, 0);
        int characters = 0;
        const DR_WCHAR *s = INPUTSTRING.CompositionString;
        for (int i = 0; i < position && s[i]; i++) {
            if (!(IsTrail(s[i]) && i > 0 && IsLead(s[i - 1]))) characters++;
        }
        if (characters != INPUTSTRING.CompositionCursor) FreeCandidates();
        INPUTSTRING.CompositionCursor = characters;
    }
    // Clause data are DWORD offsets of four bytes each, so the count is the clamped byte count
    // divided by 4.
    if ((lParam & GCS_COMPCLAUSE) && imc.Context && imc.F.GetCompositionString) {
        LONG bytes = imc.F.GetCompositionString(imc.Context, GCS_COMPCLAUSE, INPUTSTRING.ClauseData,
                                                sizeof(INPUTSTRING.ClauseData));
        if (bytes > (LONG)sizeof(INPUTSTRING.ClauseData)) bytes = sizeof(INPUTSTRING.ClauseData);
        INPUTSTRING.ClauseCount = bytes > 0 ? bytes / 4 : 0;
    }
    // Attributes take one byte per unit, so the count equals the clamped byte count, and 0 on
    // failure.
    if ((lParam & GCS_COMPATTR) && imc.Context && imc.F.GetCompositionString) {
        LONG bytes = imc.F.GetCompositionString(imc.Context, GCS_COMPATTR, INPUTSTRING.AttributeData,
                                                sizeof(INPUTSTRING.AttributeData));
        if (bytes > (LONG)sizeof(INPUTSTRING.AttributeData)) bytes = sizeof(INPUTSTRING.AttributeData);
        INPUTSTRING.AttributeCount = bytes > 0 ? bytes : 0;
    }
    return 0;
}

LRESULT OnNotify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    case IMN_OPENCANDIDATE:
    case IMN_CHANGECANDIDATE:
    case IMN_SETCANDIDATEPOS: {
        IMM_CONTEXT imc(hwnd);
        ReadCandidates(imc);
        return 0;
    }
    case IMN_CLOSECANDIDATE:
        FreeCandidates();
        return 0;
    // The guard sends an open-status notice that arrives during the pumping below straight to the
    // default handling. After the default handling, messages are pumped for up to 2000
    // microseconds, or until System_ProcessMessages returns non-zero. Only then is the open status
    // read into IMEOpenFlag.
    case IMN_SETOPENSTATUS: {
        if (INPUTSTRING.OpenStatusChanging) break;
        INPUTSTRING.OpenStatusChanging = 1;
        LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        uint64_t start = GetMicrosecondCount();
        while (GetMicrosecondCount() - start < 2000) {
            if (System_ProcessMessages() != 0) break;
        }
        IMM_CONTEXT imc(hwnd);
        if (imc.Context && imc.F.GetOpenStatus)
            INPUTSTRING.IMEOpenFlag = imc.F.GetOpenStatus(imc.Context) ? 1 : 0;
        INPUTSTRING.OpenStatusChanging = 0;
        return result;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Reconversion of the selection (or of the whole text) of the active input.
LRESULT OnRequest(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TEXTINPUT_DATA *t = InputString_GetTextInput(INPUTSTRING.ActiveHandle);
    if (wParam != IMR_RECONVERTSTRING || !t) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Only SelectStart is tested; the ends are sorted as in DeleteSelection.
    bool selected = t->SelectStart != -1;
    int start = 0, length = t->Length;
    if (selected) {
        int a = t->SelectStart < t->SelectEnd ? t->SelectStart : t->SelectEnd;
        int b = t->SelectStart < t->SelectEnd ? t->SelectEnd : t->SelectStart;
        start = a;
        length = b - a;
    }
    // The string follows the eight DWORD fields of RECONVERTSTRING at byte 32, plus one terminator
    // unit: 5 units need 10 + 34 = 44 bytes. A null lParam is the size query and gets this number.
    DWORD needed = (DWORD)length * 2 + 34;
    if (!lParam) return (LRESULT)needed;
    RECONVERTSTRING *r = (RECONVERTSTRING *)lParam;
    // The input method hands back the block it allocated from our answer;
    // a smaller one is refused rather than overrun.
    if (r->dwSize < needed) return 0;
    r->dwSize = needed;
    r->dwVersion = 0;
    r->dwStrLen = (DWORD)length;
    r->dwStrOffset = 32;
    r->dwCompStrLen = (DWORD)length;
    r->dwCompStrOffset = selected ? 0 : (DWORD)t->Cursor * 2;
    r->dwTargetStrLen = r->dwCompStrLen;
    r->dwTargetStrOffset = r->dwCompStrOffset;
    DR_WCHAR *text = (DR_WCHAR *)((uint8_t *)r + 32);
    std::memcpy(text, t->Buffer + start, (size_t)length * 2);
    text[length] = 0;
    IMM_CONTEXT imc(hwnd);
    if (!imc.Context || !imc.F.SetCompositionString) return 0;
    // The query call may rewrite the composition range in the block, and the set call starts the
    // reconversion. If either fails, the result is 0 and the text is untouched.
    if (!imc.F.SetCompositionString(imc.Context, SCS_QUERYRECONVERTSTRING, r, needed, nullptr, 0)) return 0;
    if (!imc.F.SetCompositionString(imc.Context, SCS_SETRECONVERTSTRING, r, needed, nullptr, 0)) return 0;
    // Without a selection, the range the input method chose is read back, turned from bytes into
    // units, clamped to the text and used as the selection.
    if (!selected) {
        int from = (int)(r->dwCompStrOffset / 2), units = (int)r->dwCompStrLen;
        if (from > t->Length) from = t->Length;
        if (units > t->Length - from) units = t->Length - from;
        t->SelectStart = from;
        t->SelectEnd = from + units;
        t->Cursor = from;
    }
    if (t->SelectStart != -1) {
        // The input method types the reconverted text again.
        int a = t->SelectStart < t->SelectEnd ? t->SelectStart : t->SelectEnd;
        int b = t->SelectStart < t->SelectEnd ? t->SelectEnd : t->SelectStart;
        // The move includes the terminator. For example, "abcdef" with units 1 to 4 selected
        // becomes "aef" with the cursor at 1.
        std::memmove(t->Buffer + a, t->Buffer + b, (size_t)(t->Length - b + 1) * 2);
        t->Length -= b - a;
        t->Cursor = a;
        t->SelectStart = t->SelectEnd = -1;
        if (t->DisplayStart > t->Length) t->DisplayStart = t->Length;
    }
    return (LRESULT)needed;
}

// Cuts the composition to `allowed` units (never inside a surrogate pair)
// and gives it back to the input method.
void LimitComposition(int allowed) {
    DR_WCHAR *s = INPUTSTRING.CompositionString;
    int units = Units(s);
    if (allowed < 0) allowed = 0;
    if (units <= allowed) return;
    // For example, allowed 3 with a lead unit at index 2 cuts to 2 units, dropping the pair whole.
    if (allowed > 0 && IsLead(s[allowed - 1])) allowed--;
    s[allowed] = 0;
    IMM_CONTEXT imc(WINDOW.MainWindow);
    if (!imc.Context) return;
    // The composition is cancelled and the cut string set back, so the input method holds the same
    // text as CompositionString.
    if (imc.F.NotifyIME) imc.F.NotifyIME(imc.Context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    if (imc.F.SetCompositionString)
        imc.F.SetCompositionString(imc.Context, SCS_SETSTR, s, (DWORD)allowed * 2, nullptr, 0);
}

// Saves the composition, cancels it, closes and reopens the input method, then sets the saved text
// back. The counter is cleared even without a context, so InputString_ProcessFrame tries each
// requested reopen once.
void Reopen(void) {
    IMM_CONTEXT imc(WINDOW.MainWindow);
    if (imc.Context) {
        DR_WCHAR saved[INPUTSTRING_COMPOSITION_SIZE];
        std::memcpy(saved, INPUTSTRING.CompositionString, sizeof(saved));
        // The forced terminator keeps Units inside the copy.
        saved[INPUTSTRING_COMPOSITION_SIZE - 1] = 0;
        if (imc.F.NotifyIME) imc.F.NotifyIME(imc.Context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
        if (imc.F.SetOpenStatus) {
            imc.F.SetOpenStatus(imc.Context, FALSE);
            imc.F.SetOpenStatus(imc.Context, TRUE);
            imc.F.SetOpenStatus(imc.Context, TRUE);
        }
        if (imc.F.SetCompositionString)
            imc.F.SetCompositionString(imc.Context, SCS_SETSTR, saved, (DWORD)Units(saved) * 2, nullptr, 0);
    }
    INPUTSTRING.IMEReopenCount = 0;
}

} // namespace

int InputString_Initialize(void) {
    Log_WriteUTF16(u"文字コードバッファの初期化を行います... ");
    // These settings survive the reset. Keeping CheckCounter makes handles created after a restart
    // continue its sequence instead of starting again at 1.
    int useIME = INPUTSTRING.UseIMEFlag;
    int enableState = INPUTSTRING.IMEEnableState;
    int checkCounter = INPUTSTRING.CheckCounter;
    // A second start must not lose the buffers of inputs that still exist.
    for (TEXTINPUT_DATA &t : INPUTSTRING.TextInput) {
        if (t.Buffer) DR_FREE(t.Buffer);
    }
    if (INPUTSTRING.CandidateList) DR_FREE(INPUTSTRING.CandidateList);
    std::memset(&INPUTSTRING, 0, sizeof(INPUTSTRING));
    INPUTSTRING.UseIMEFlag = useIME;
    INPUTSTRING.IMEEnableState = enableState;
    INPUTSTRING.CheckCounter = checkCounter;
    // Normal text, composition, clause and candidate colours, kept as RGB for
    // the code that draws them.
    static const uint32_t kColors[INPUTSTRING_COLOR_COUNT] = {
        0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0x808080, 0xFFFFFF, 0x000000, 0x000000,
        0xFFFF00, 0x00FFFF, 0xFFFFFF, 0x000000, 0x000000, 0xFF0000, 0xFFFFFF, 0x000000,
        0xFF0000, 0x000000, 0x000000, 0xFFFF00, 0x000000, 0xFFFF14, 0x000000,
    };
    std::memcpy(INPUTSTRING.Colors, kColors, sizeof(kColors));
    // The wipe leaves 0, so "no active input" must be set explicitly.
    INPUTSTRING.ActiveHandle = -1;
    INPUTSTRING.DisplayValue = 500;
    INPUTSTRING.CaretOn = 1;
    Log_WriteUTF16(u"完了しました\n");
    return 0;
}

// One slot always stays empty so that full differs from empty: empty is read == write, and full is
// write one behind read, wrapping from the last slot to 0. The ring holds at most size − 1 units.
int InputString_IsCharBufferFull(void) {
    const INPUTSTRING_STATE &s = INPUTSTRING;
    return s.CharBufferWritePos + 1 == s.CharBufferReadPos ||
           (s.CharBufferReadPos == 0 && s.CharBufferWritePos == INPUTSTRING_CHAR_BUFFER_SIZE - 1);
}

// Returns -1 and drops the unit when the ring is full, and 0 otherwise.
int InputString_StockChar(DR_WCHAR ch) {
    if (InputString_IsCharBufferFull()) return -1;
    INPUTSTRING.CharBuffer[INPUTSTRING.CharBufferWritePos] = ch;
    INPUTSTRING.CharBufferWritePos = (INPUTSTRING.CharBufferWritePos + 1) % INPUTSTRING_CHAR_BUFFER_SIZE;
    return 0;
}

// Returns 0 when nothing is ready, else the units of one character (1 or 2), consumed unless peek
// is non-zero. For example, D83D DE00 'a' gives 2 units first, then 'a'.
int InputString_GetChar(DR_WCHAR out[2], int peek) {
    INPUTSTRING_STATE &s = INPUTSTRING;
    if (s.CharBufferReadPos == s.CharBufferWritePos) return 0;
    int pos = s.CharBufferReadPos;
    int next = (pos + 1) % INPUTSTRING_CHAR_BUFFER_SIZE;
    out[0] = s.CharBuffer[pos];
    int count = 1;
    if (IsLead(out[0])) {
        if (next == s.CharBufferWritePos) return 0; // its second half comes later
        // A lead unit followed by anything but a trail unit is taken alone.
        if (IsTrail(s.CharBuffer[next])) {
            out[1] = s.CharBuffer[next];
            count = 2;
        }
    }
    // The modulo lets a pair straddle the end of the ring.
    if (!peek) s.CharBufferReadPos = (pos + count) % INPUTSTRING_CHAR_BUFFER_SIZE;
    return count;
}

LRESULT InputString_HandleIMEMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every input-method message restarts the caret timing and marks the input method as used,
    // before it is dispatched.
    INPUTSTRING.LastInputTime = GetMillisecondCount();
    INPUTSTRING.CaretOn = 1;
    INPUTSTRING.IMEUsedFlag = 1;
    // On Vista or later the open flag also follows the start and end of each composition.
    bool vista = SYSTEMINFO.OSVersionCode >= OSVERSION_VISTA;
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        INPUTSTRING.CompositionCursor = 0;
        INPUTSTRING.CompositionFlag = 1;
        if (INPUTSTRING.IMEOpenFlag == 0 && vista) INPUTSTRING.IMEOpenFlag = 1;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        std::memset(INPUTSTRING.CompositionString, 0, sizeof(INPUTSTRING.CompositionString));
        INPUTSTRING.CompositionFlag = 0;
        if (INPUTSTRING.IMEOpenFlag == 1 && vista) INPUTSTRING.IMEOpenFlag = 0;
        return 0;
    case WM_IME_COMPOSITION:
        return OnComposition(hwnd, lParam);
    case WM_IME_SETCONTEXT:
        // Passing lParam as 0 clears its display flags, so the system shows none of its own
        // input-method windows.
        return DefWindowProcW(hwnd, message, wParam, 0);
    case WM_IME_NOTIFY:
        return OnNotify(hwnd, message, wParam, lParam);
    case WM_IME_REQUEST:
        return OnRequest(hwnd, message, wParam, lParam);
    case WM_IME_CHAR:
        // The result already reached the ring through the composition
        // message; passing this on would type it twice.
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The input method is wanted when SetUseIME or any text input asks. The switch happens only when
// that differs from IMEEnableState, unless force is non-zero. Switching off also drops the
// candidates and the composition.
int InputString_SetIMEEnable(int force) {
    int wanted = (INPUTSTRING.UseIMEFlag || INPUTSTRING.WantIMEFlag) ? 1 : 0;
    if (wanted == INPUTSTRING.IMEEnableState && !force) return 0;
    typedef BOOL(WINAPI * ENABLE_FUNC)(HWND, BOOL);
    if (WinAPI.WINNLSEnableIMEFunc && WINDOW.MainWindow)
        reinterpret_cast<ENABLE_FUNC>(reinterpret_cast<void *>(WinAPI.WINNLSEnableIMEFunc))(WINDOW.MainWindow,
                                                                                            wanted);
    INPUTSTRING.IMEEnableState = wanted;
    if (!wanted) {
        FreeCandidates();
        std::memset(INPUTSTRING.CompositionString, 0, sizeof(INPUTSTRING.CompositionString));
        INPUTSTRING.CompositionFlag = 0;
    }
    return 0;
}

// Per frame: a pending reopen comes first, then the composition limit, then the edit pass. Returns
// -1 only when the active handle no longer resolves. An input that ended is left alone, and so is
// its ring.
int InputString_ProcessFrame(void) {
    if (INPUTSTRING.IMEReopenCount == 1) Reopen();
    if (INPUTSTRING.ActiveHandle == -1) return 0;
    TEXTINPUT_DATA *t = InputString_GetTextInput(INPUTSTRING.ActiveHandle);
    if (!t) return -1;
    if (t->EndFlag) return 0;
    // The smaller of the room left and CompositionMaxLength wins: MaxLength 10, Length 7 and a
    // maximum of 5 allow 3 units. When neither is set, the composition is not limited.
    if (INPUTSTRING.CompositionLimitToRoom || INPUTSTRING.CompositionMaxLength > 0) {
        int allowed = 0x7FFFFFFF;
        if (INPUTSTRING.CompositionLimitToRoom) allowed = t->MaxLength - t->Length;
        if (INPUTSTRING.CompositionMaxLength > 0 && INPUTSTRING.CompositionMaxLength < allowed)
            allowed = INPUTSTRING.CompositionMaxLength;
        LimitComposition(allowed);
    }
    return InputString_EditActive();
}

int SetUseIME(int flag) {
    INPUTSTRING.UseIMEFlag = flag ? 1 : 0;
    InputString_SetIMEEnable(0);
    return 0;
}

// Returns the full composition length in units, even when the copy is shorter. The copy leaves
// room for a terminator and never ends on a lead unit: bufferUnits 4 with a lead at index 2 copies
// 2 units. The cursor is given in characters.
int GetIMEComposition(DR_WCHAR *buffer, int bufferUnits, int *cursor) {
    int units = Units(INPUTSTRING.CompositionString);
    if (cursor) *cursor = INPUTSTRING.CompositionCursor;
    if (buffer && bufferUnits > 0) {
        int copy = units < bufferUnits - 1 ? units : bufferUnits - 1;
        if (copy > 0 && IsLead(INPUTSTRING.CompositionString[copy - 1])) copy--;
        std::memcpy(buffer, INPUTSTRING.CompositionString, (size_t)copy * 2);
        buffer[copy] = 0;
    }
    return units;
}
