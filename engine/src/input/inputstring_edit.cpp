// Text inputs: their handles, and the editing of the active one from the
// characters and control codes of the ring.
#include "input/input.h"

#include "text/charcode.h"
#include "core/memory.h"
#include "window/window.h"
#include "derav/core.h"

#include <cstring>

namespace {

// Mask for the slot index, which sits in the low 16 bits of a handle.
constexpr int kIndexBits = 0xFFFF;
// Check numbers take ten bits, so CheckCounter repeats a value after 1024 creations.
constexpr int kCheckMask = 0x3FF;

bool IsLead(DR_WCHAR c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsTrail(DR_WCHAR c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Packs the type at bit 26, the check number into bits 16 to 25 and the index into the low 16
// bits. For example, index 3 with check 5 gives (TEXTINPUT_HANDLE_TYPE << 26) | 0x50003.
// InputString_GetTextInput takes the fields apart in the same way.
int MakeHandle(int index, int check) {
    return (TEXTINPUT_HANDLE_TYPE << 26) | ((check & kCheckMask) << 16) | index;
}

// Key state is read at the moment InputString_EditActive handles a code from the ring.
bool ShiftHeld(void) {
    return CheckKeyDown(0x2A) || CheckKeyDown(0x36);
}

// -1 at either end means there is no selection, which is the state CreateTextInput and
// ClearSelection leave.
bool HasSelection(const TEXTINPUT_DATA &t) {
    return t.SelectStart != -1 && t.SelectEnd != -1;
}

void ClearSelection(TEXTINPUT_DATA &t) {
    t.SelectStart = t.SelectEnd = -1;
}

// Shifts the units after the span left over it and rewrites the terminator, so at + count must not
// pass Length. For example, "abcde" with at 1 and count 2 becomes "ade" with Length 3.
void RemoveUnits(TEXTINPUT_DATA &t, int at, int count) {
    std::memmove(t.Buffer + at, t.Buffer + at + count, (size_t)(t.Length - at - count) * sizeof(DR_WCHAR));
    t.Length -= count;
    t.Buffer[t.Length] = 0;
}

// The ends may be stored in either order, so they are sorted first. For example, SelectStart 7 and
// SelectEnd 3 remove units 3 to 6 and put the cursor at 3. Clamping keeps the range inside the
// text. DisplayStart is pulled back so it does not lie past the shorter text.
void DeleteSelection(TEXTINPUT_DATA &t) {
    int a = t.SelectStart < t.SelectEnd ? t.SelectStart : t.SelectEnd;
    int b = t.SelectStart < t.SelectEnd ? t.SelectEnd : t.SelectStart;
    if (a < 0) a = 0;
    if (b > t.Length) b = t.Length;
    t.Cursor = a;
    if (b > a) RemoveUnits(t, a, b - a);
    ClearSelection(t);
    if (t.DisplayStart > t.Length) t.DisplayStart = t.Length;
}

// Copies the sorted range into a temporary terminated string for the clipboard, then frees it.
// Nothing happens without a selection or when allocation fails. Equal ends put an empty string on
// the clipboard.
void CopySelection(const TEXTINPUT_DATA &t) {
    if (!HasSelection(t)) return;
    int a = t.SelectStart < t.SelectEnd ? t.SelectStart : t.SelectEnd;
    int b = t.SelectStart < t.SelectEnd ? t.SelectEnd : t.SelectStart;
    DR_WCHAR *text = (DR_WCHAR *)DR_ALLOC((size_t)(b - a + 1) * sizeof(DR_WCHAR));
    if (!text) return;
    std::memcpy(text, t.Buffer + a, (size_t)(b - a) * sizeof(DR_WCHAR));
    text[b - a] = 0;
    Window_SetClipboardText(text);
    DR_FREE(text);
}

// Units of the character before (or at) a position: 2 for a surrogate pair.
int UnitsBefore(const TEXTINPUT_DATA &t, int pos) {
    return pos >= 2 && IsTrail(t.Buffer[pos - 1]) && IsLead(t.Buffer[pos - 2]) ? 2 : 1;
}
// Gives 2 only when pos starts a pair whose trail unit is still inside Length, so forward delete
// and moving right never split a pair.
int UnitsAt(const TEXTINPUT_DATA &t, int pos) {
    return pos + 1 < t.Length && IsLead(t.Buffer[pos]) && IsTrail(t.Buffer[pos + 1]) ? 2 : 1;
}

// Moves the cursor to `to`; with Shift the selection runs from where it
// started (or from the old cursor) to the new cursor, without it is cleared.
void MoveCursor(TEXTINPUT_DATA &t, int to, bool shift) {
    if (shift) {
        if (!HasSelection(t)) t.SelectStart = t.Cursor;
        t.SelectEnd = to;
    } else {
        ClearSelection(t);
    }
    t.Cursor = to;
}

// The first call, made without a buffer, gives a byte count, and one more unit is allocated for
// the terminator. The units go into the character ring, not the text. The loop in
// InputString_EditActive that called this keeps reading the ring, so it types them in the same
// pass, through the same filters as keys.
void Paste(void) {
    int size = Window_GetClipboardText(nullptr, 0);
    if (size <= 0) return;
    DR_WCHAR *text = (DR_WCHAR *)DR_ALLOC((size_t)size + sizeof(DR_WCHAR));
    if (!text) return;
    if (Window_GetClipboardText(text, size + (int)sizeof(DR_WCHAR)) == 0) {
        // Control codes would act as editing keys here (a pasted Esc would
        // cancel, a pasted Ctrl+V would paste again forever): only text is
        // typed. Line breaks go the same way.
        for (int i = 0; text[i]; i++) {
            if (text[i] < 0x20 || text[i] == 0x7F) continue;
            if (InputString_StockChar(text[i]) != 0) break; // the rest does not fit
        }
    }
    DR_FREE(text);
}

// A selection is deleted before any check, so a character that is then refused still removes the
// selected text.
void TypeCharacter(TEXTINPUT_DATA &t, const DR_WCHAR *units, int count) {
    if (HasSelection(t)) DeleteSelection(t);
    if (IsLead(units[0]) && count < 2) return; // half a character
    if (IsTrail(units[0])) return;
    // Digits-only inputs take single units: a digit anywhere, '-' only at the start, and '.' only
    // when the text has none. Typing '.' into "12.5" is refused.
    if (t.DigitsOnly) {
        DR_WCHAR c = units[0];
        bool hasPoint = false;
        for (int i = 0; i < t.Length; i++)
            hasPoint = hasPoint || t.Buffer[i] == u'.';
        bool ok = count == 1 &&
                  ((c >= u'0' && c <= u'9') || (c == u'-' && t.Cursor == 0) || (c == u'.' && !hasPoint));
        if (!ok) return;
    }
    // Joins a surrogate pair into its code point. For example, D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    uint32_t code = count == 2
                        ? 0x10000 + (((uint32_t)units[0] - 0xD800) << 10) + ((uint32_t)units[1] - 0xDC00)
                        : units[0];
    // The character is encoded in the default code page only to count its bytes.
    if (t.SingleByteOnly || t.DoubleByteOnly) {
        CharCode_SetupDefaultFormats();
        uint8_t narrow[8];
        int bytes = CharCode_PutCharCode(code, CharCode_GetDefaultCharFormat(), narrow, (int)sizeof(narrow));
        // A character the code page lacks counts as a wide one.
        if (t.SingleByteOnly && bytes != 1) return;
        if (t.DoubleByteOnly && bytes == 1) return;
    }
    if (count > t.MaxLength) return;
    // A full text pushes out its last characters. With MaxLength 5, "abcde" and the cursor at 2,
    // typing 'x' drops 'e' and gives "abxcd". With NoPushOut set, a cursor within count units of
    // the end (4 or 5 here) refuses the character instead.
    if (t.Length + count > t.MaxLength) {
        if (INPUTSTRING.NoPushOut && t.Cursor >= t.Length - count) return;
        // Room is made at the end of the text.
        while (t.Length + count > t.MaxLength && t.Length > 0) {
            // UnitsBefore makes a trailing pair go as a whole. The cursor is clamped so it never
            // sits past the shortened text.
            RemoveUnits(t, t.Length - UnitsBefore(t, t.Length), UnitsBefore(t, t.Length));
            if (t.Cursor > t.Length) t.Cursor = t.Length;
        }
    }
    // Opens a gap of count units at the cursor. The buffer holds MaxLength + 1 units (see
    // CreateTextInput), so the terminator written below still fits.
    std::memmove(t.Buffer + t.Cursor + count, t.Buffer + t.Cursor,
                 (size_t)(t.Length - t.Cursor) * sizeof(DR_WCHAR));
    std::memcpy(t.Buffer + t.Cursor, units, (size_t)count * sizeof(DR_WCHAR));
    t.Cursor += count;
    t.Length += count;
    t.Buffer[t.Length] = 0;
}

// GetTextInputState reports 2 when cancelled is 1, and 1 otherwise. Clearing the active handle
// stops InputString_ProcessFrame from editing this input.
void EndInput(TEXTINPUT_DATA &t, int cancelled) {
    t.CancelFlag = cancelled;
    t.EndFlag = 1;
    INPUTSTRING.ActiveHandle = -1;
}

} // namespace

TEXTINPUT_DATA *InputString_GetTextInput(int handle) {
    // Negative handles, -1 ("none") included, are refused before the fields are split. A handle
    // resolves only while its slot is in use with the same check number. A slot that was freed or
    // reused therefore gives null for old handles.
    if (handle < 0 || ((handle >> 26) & 0x1F) != TEXTINPUT_HANDLE_TYPE) return nullptr;
    int index = handle & kIndexBits;
    if (index >= TEXTINPUT_MAX) return nullptr;
    TEXTINPUT_DATA &t = INPUTSTRING.TextInput[index];
    if (!t.UseFlag || t.CheckNumber != ((handle >> 16) & kCheckMask)) return nullptr;
    return &t;
}

int InputString_EditActive(void) {
    TEXTINPUT_DATA *tp = InputString_GetTextInput(INPUTSTRING.ActiveHandle);
    if (!tp) return -1;
    TEXTINPUT_DATA &t = *tp;
    DR_WCHAR units[2];
    int count;
    // Reading stops when the ring is empty or the input ends, and whatever follows Enter or Esc
    // stays in the ring. A lead unit without its trail makes InputString_GetChar return 0, so that
    // pair waits for the next pass.
    while (!t.EndFlag && (count = InputString_GetChar(units, 0)) > 0) {
        // Each character restarts the caret timing and shows the caret.
        INPUTSTRING.LastInputTime = GetMillisecondCount();
        INPUTSTRING.CaretOn = 1;
        switch (units[0]) {
        case 1: // Ctrl+A: select everything
            t.SelectStart = 0;
            t.SelectEnd = t.Length;
            t.Cursor = t.Length;
            break;
        case 3:
            CopySelection(t);
            break;
        // Backspace removes the selection, or else the whole character before the cursor, a
        // surrogate pair included.
        case 8:
            if (HasSelection(t)) {
                DeleteSelection(t);
            } else if (t.Cursor > 0) {
                int n = UnitsBefore(t, t.Cursor);
                RemoveUnits(t, t.Cursor - n, n);
                t.Cursor -= n;
            }
            break;
        // These codes are swallowed so the default branch never types them as text.
        case 9:
        case 21:
        case 23:
        case 30:
        case 31:
            break;
        case 13:
            EndInput(t, 0);
            break;
        // Deletes the character at the cursor. When there is a selection, it deletes the selection
        // instead, copying it first while the Shift check holds.
        case 16:
            if (!HasSelection(t)) {
                if (t.Cursor < t.Length) RemoveUnits(t, t.Cursor, UnitsAt(t, t.Cursor));
            } else {
                if (ShiftHeld()) CopySelection(t);
                DeleteSelection(t);
            }
            break;
        case 22:
            Paste();
            break;
        // Cut: copy, then delete; without a selection nothing changes.
        case 24:
            CopySelection(t);
            if (HasSelection(t)) DeleteSelection(t);
            break;
        // Code 25 moves to the end and 26 to the start, extending the selection while the Shift
        // check holds.
        case 25:
            MoveCursor(t, t.Length, ShiftHeld());
            break;
        case 26:
            MoveCursor(t, 0, ShiftHeld());
            break;
        case 27:
            if (t.EscAllowed) EndInput(t, 1);
            break;
        // Moves one character right. At the end it only clears the selection, and with Shift held
        // the selection is kept as it is.
        case 28: {
            bool shift = ShiftHeld();
            if (t.Cursor < t.Length)
                MoveCursor(t, t.Cursor + UnitsAt(t, t.Cursor), shift);
            else if (!shift)
                ClearSelection(t);
            break;
        }
        // Mirror of case 28, moving one character left.
        case 29: {
            bool shift = ShiftHeld();
            if (t.Cursor > 0)
                MoveCursor(t, t.Cursor - UnitsBefore(t, t.Cursor), shift);
            else if (!shift)
                ClearSelection(t);
            break;
        }
        default:
            TypeCharacter(t, units, count);
            break;
        }
    }
    // Returns 0 even when nothing was read. -1 comes back only when no input resolves from the
    // active handle.
    return 0;
}

// Each used slot is freed and wiped, keeping its check number. Afterwards the input method stays
// enabled only if SetUseIME asked for it.
int InputString_DeleteAllTextInput(void) {
    for (TEXTINPUT_DATA &t : INPUTSTRING.TextInput) {
        if (!t.UseFlag) continue;
        if (t.Buffer) DR_FREE(t.Buffer);
        int check = t.CheckNumber;
        std::memset(&t, 0, sizeof(t));
        t.CheckNumber = check;
    }
    INPUTSTRING.ActiveHandle = -1;
    INPUTSTRING.WantIMEFlag = 0;
    InputString_SetIMEEnable(0);
    return 0;
}

int CreateTextInput(int maxLength, int escAllowed, int singleByteOnly, int digitsOnly, int doubleByteOnly) {
    // The length is in UTF-16 units. -1 also comes back when every slot is taken or the buffer
    // cannot be allocated.
    if (maxLength < 1 || maxLength > 65535) return -1;
    int index = 0;
    while (index < TEXTINPUT_MAX && INPUTSTRING.TextInput[index].UseFlag)
        index++;
    if (index == TEXTINPUT_MAX) return -1;
    // Zeroed allocation makes the buffer an empty string, with room for MaxLength units and a
    // terminator.
    DR_WCHAR *buffer = (DR_WCHAR *)DR_CALLOC((size_t)(maxLength + 1) * sizeof(DR_WCHAR));
    if (!buffer) return -1;
    // The counter moves only after allocation succeeds, so each created input takes the next value
    // and its handle differs from earlier ones in that slot.
    INPUTSTRING.CheckCounter = (INPUTSTRING.CheckCounter + 1) & kCheckMask;
    TEXTINPUT_DATA &t = INPUTSTRING.TextInput[index];
    std::memset(&t, 0, sizeof(t));
    t.UseFlag = 1;
    t.CheckNumber = INPUTSTRING.CheckCounter;
    t.MaxLength = maxLength;
    t.Buffer = buffer;
    t.SelectStart = t.SelectEnd = -1;
    t.EscAllowed = escAllowed ? 1 : 0;
    t.SingleByteOnly = singleByteOnly ? 1 : 0;
    t.DigitsOnly = digitsOnly ? 1 : 0;
    t.DoubleByteOnly = doubleByteOnly ? 1 : 0;
    // Any existing input asks for the input method. InputString_SetIMEEnable acts only when the
    // wanted state changes.
    INPUTSTRING.WantIMEFlag = 1;
    InputString_SetIMEEnable(0);
    return MakeHandle(index, t.CheckNumber);
}

// After the wipe the slot reads as free, so this handle and every copy of it stop resolving. When
// the last input goes, the request for the input method is withdrawn.
int DeleteTextInput(int handle) {
    TEXTINPUT_DATA *t = InputString_GetTextInput(handle);
    if (!t) return -1;
    DR_FREE(t->Buffer);
    int check = t->CheckNumber;
    std::memset(t, 0, sizeof(*t));
    t->CheckNumber = check;
    if (INPUTSTRING.ActiveHandle == handle) INPUTSTRING.ActiveHandle = -1;
    bool any = false;
    for (const TEXTINPUT_DATA &r : INPUTSTRING.TextInput)
        any = any || r.UseFlag;
    if (!any) {
        INPUTSTRING.WantIMEFlag = 0;
        InputString_SetIMEEnable(0);
    }
    return 0;
}

int SetActiveTextInput(int handle) {
    // -1 deactivates without looking anything up.
    if (handle == -1) {
        INPUTSTRING.ActiveHandle = -1;
        return 0;
    }
    TEXTINPUT_DATA *t = InputString_GetTextInput(handle);
    if (!t) return -1;
    if (INPUTSTRING.ActiveHandle != handle) {
        // What was typed while no input listened (the game's own keys) is
        // not the new input's text.
        INPUTSTRING.CharBufferReadPos = INPUTSTRING.CharBufferWritePos = 0;
    }
    INPUTSTRING.ActiveHandle = handle;
    // Clearing both flags lets an input that ended be edited again.
    t->EndFlag = 0;
    t->CancelFlag = 0;
    return 0;
}

int GetTextInputState(int handle) {
    TEXTINPUT_DATA *t = InputString_GetTextInput(handle);
    if (!t) return -1;
    return t->EndFlag ? (t->CancelFlag ? 2 : 1) : 0;
}

// bufferUnits counts the terminator, so a 5-unit text needs 6. On failure a given buffer receives
// an empty string and -1 is returned. On success the result is the length in units.
int GetTextInputString(int handle, DR_WCHAR *buffer, int bufferUnits) {
    TEXTINPUT_DATA *t = InputString_GetTextInput(handle);
    if (!buffer || bufferUnits <= 0) return -1;
    if (!t || t->Length + 1 > bufferUnits) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, t->Buffer, (size_t)(t->Length + 1) * sizeof(DR_WCHAR));
    return t->Length;
}

int SetTextInputString(int handle, const DR_WCHAR *text) {
    TEXTINPUT_DATA *t = InputString_GetTextInput(handle);
    if (!t || !text) return -1;
    // Counting stops one unit past MaxLength. For example, MaxLength 4 with "hello" counts 5 and
    // returns -1, leaving the old text.
    int length = 0;
    while (text[length] && length <= t->MaxLength)
        length++;
    if (length > t->MaxLength) return -1;
    // The text is stored as given: TypeCharacter's digit and byte-width filters do not run here.
    std::memcpy(t->Buffer, text, (size_t)length * sizeof(DR_WCHAR));
    t->Buffer[length] = 0;
    t->Length = length;
    t->Cursor = length;
    ClearSelection(*t);
    t->DisplayStart = 0;
    return 0;
}

// Returns the cursor in units. The selection ends come back as -1 when there is none, and either
// pointer may be null.
int GetTextInputCursor(int handle, int *selectStart, int *selectEnd) {
    TEXTINPUT_DATA *t = InputString_GetTextInput(handle);
    if (!t) return -1;
    if (selectStart) *selectStart = t->SelectStart;
    if (selectEnd) *selectEnd = t->SelectEnd;
    return t->Cursor;
}
