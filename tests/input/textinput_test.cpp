// Text inputs: editing keys, character limits, clipboard, ending, the
// input method's composition, and the failure values of bad calls.
#include "input_fixture.h"

#include <SDL.h>

#include <vector>

namespace {

struct STEP {
    std::u16string Units; // stocked into the ring, then one frame runs
    bool Shift;
};

class TextInput : public InputEngine {
protected:
    int Handle = -1;

    void SetUp() override {
        InputEngine::SetUp();
        Make(64);
    }
    void Make(int maxLength, int esc = 0, int single = 0, int digits = 0, int dbl = 0) {
        if (Handle != -1) DeleteTextInput(Handle);
        Handle = CreateTextInput(maxLength, esc, single, digits, dbl);
        ASSERT_NE(Handle, -1);
        ASSERT_EQ(SetActiveTextInput(Handle), 0);
    }
    void Run(const STEP &step) {
        User_SetKeyState(VK_LSHIFT, step.Shift);
        User_SetKeyState(VK_SHIFT, step.Shift);
        for (char16_t u : step.Units)
            ASSERT_EQ(InputString_StockChar(u), 0);
        INPUT.LastRefreshTick = -2;
        ASSERT_EQ(ProcessWindowMessages(), 0);
    }
    std::u16string Text() {
        DR_WCHAR buffer[256];
        EXPECT_GE(GetTextInputString(Handle, buffer, 256), 0);
        return buffer;
    }
};

} // namespace

TEST_F(TextInput, EditingKeysMoveSelectAndErase) {
    struct CASE {
        const char *Name;
        std::u16string Start;
        std::vector<STEP> Steps;
        std::u16string Text;
        int Cursor, SelectStart, SelectEnd;
    };
    const std::u16string smile = u"\U0001F600";
    const CASE cases[] = {
        {"shift+left x3 selects bcd", u"abcd", {{u"\x1d\x1d\x1d", true}}, u"abcd", 1, 4, 1},
        // The case before leaves its selection standing; the new text drops it.
        {"setting the text clears the selection", u"wxyz", {{u"Q", false}}, u"wxyzQ", 5, -1, -1},
        {"backspace deletes the selection",
         u"abcd",
         {{u"\x1d\x1d\x1d", true}, {u"\b", false}},
         u"a",
         1,
         -1,
         -1},
        {"backspace without selection", u"abcd", {{u"\b\b", false}}, u"ab", 2, -1, -1},
        {"home then typing", u"abcd", {{u"\x1aX", false}}, u"Xabcd", 1, -1, -1},
        {"shift+end selects to the end", u"abcd", {{u"\x1a\x1c", false}, {u"\x19", true}}, u"abcd", 4, 1, 4},
        {"end without shift clears", u"abcd", {{u"\x1d", true}, {u"\x19", false}}, u"abcd", 4, -1, -1},
        {"delete at the cursor", u"abcd", {{u"\x1a\x10", false}}, u"bcd", 0, -1, -1},
        {"typing replaces the selection", u"abcd", {{u"\x1d\x1d", true}, {u"Z", false}}, u"abZ", 3, -1, -1},
        {"right at the end clears the selection",
         u"ab",
         {{u"\x1d", true}, {u"\x1c\x1c", false}},
         u"ab",
         2,
         -1,
         -1},
        {"a surrogate pair moves as one", u"a" + smile, {{u"\x1d", false}}, u"a" + smile, 1, -1, -1},
        {"a surrogate pair erases as one", u"a" + smile + u"b", {{u"\x1d\b", false}}, u"ab", 1, -1, -1},
        {"delete takes a whole pair", smile + u"b", {{u"\x1a\x10", false}}, u"b", 0, -1, -1},
        {"ctrl+a selects everything", u"abc", {{u"\x01", false}, {u"x", false}}, u"x", 1, -1, -1},
        {"tab, up, down, page keys do nothing", u"ab", {{u"\t\x1e\x1f\x17\x15", false}}, u"ab", 2, -1, -1},
        {"esc is ignored unless allowed",
         u"ab",
         {{u"\x1b"
           u"c",
           false}},
         u"abc",
         3,
         -1,
         -1},
    };
    for (const CASE &c : cases) {
        ASSERT_EQ(SetTextInputString(Handle, c.Start.c_str()), 0);
        for (const STEP &s : c.Steps)
            Run(s);
        int start = 0, end = 0;
        EXPECT_EQ(Text(), c.Text) << c.Name;
        EXPECT_EQ(GetTextInputCursor(Handle, &start, &end), c.Cursor) << c.Name;
        EXPECT_EQ(start, c.SelectStart) << c.Name;
        EXPECT_EQ(end, c.SelectEnd) << c.Name;
        EXPECT_EQ(GetTextInputState(Handle), 0) << c.Name;
    }
}

TEST_F(TextInput, ANewInputStartsWithNoSelection) {
    // Typed, not set: nothing but the keys decides the selection.
    int start = 0, end = 0;
    EXPECT_EQ(GetTextInputCursor(Handle, &start, &end), 0);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    Run({u"abc", false});
    Run({u"\x1d", true});
    EXPECT_EQ(GetTextInputCursor(Handle, &start, &end), 2);
    EXPECT_EQ(start, 3) << "the selection runs from the old cursor";
    EXPECT_EQ(end, 2);
    Run({u"x", false});
    EXPECT_EQ(Text(), u"abx");
    EXPECT_EQ(GetTextInputCursor(Handle, &start, &end), 3);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    // A slot used before, with a selection standing, starts clean too.
    Run({u"\x01", false});
    ASSERT_EQ(DeleteTextInput(Handle), 0);
    Handle = -1;
    Make(64);
    EXPECT_EQ(GetTextInputCursor(Handle, &start, &end), 0);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(Text(), u"");
}

TEST_F(TextInput, CharacterLimitsRefuseWhatTheyExclude) {
    struct CASE {
        const char *Name;
        int MaxLength, Single, Digits, Double;
        std::u16string Typed, Text;
    };
    const CASE cases[] = {
        {"digits: minus, digits and one point", 16, 0, 1, 0, u"-12.5.", u"-12.5"},
        {"digits: minus only at the start, no letters", 16, 0, 1, 0, u"1-a2", u"12"},
        {"single-byte only", 16, 1, 0, 0, u"aあb", u"ab"},
        {"double-byte only", 16, 0, 0, 1, u"aあb", u"あ"},
        {"a full text makes room at its end", 3, 0, 0, 0, u"abcd", u"abd"},
        {"no half of a pair fits into one unit", 1, 0, 0, 0, u"\U0001F600", u""},
    };
    for (const CASE &c : cases) {
        Make(c.MaxLength, 0, c.Single, c.Digits, c.Double);
        Run({c.Typed, false});
        EXPECT_EQ(Text(), c.Text) << c.Name;
    }
}

TEST_F(TextInput, ClipboardCopyCutAndPaste) {
    ASSERT_EQ(SetTextInputString(Handle, u"hello"), 0);
    Run({u"\x1d\x1d\x1d", true});
    Run({u"\x03", false});
    DR_WCHAR clip[64];
    ASSERT_EQ(Window_GetClipboardText(clip, sizeof(clip)), 0);
    EXPECT_EQ(std::u16string(clip), u"llo");
    // Right drops the selection; "el" selected backwards, then cut.
    Run({u"\x1c", false});
    Run({u"\x1d\x1d", true});
    Run({u"\x18", false});
    EXPECT_EQ(Text(), u"hlo");
    ASSERT_EQ(Window_GetClipboardText(clip, sizeof(clip)), 0);
    EXPECT_EQ(std::u16string(clip), u"el");

    // Line breaks are not typed.
    ASSERT_EQ(SetTextInputString(Handle, u""), 0);
    Window_SetClipboardText(u"a\r\nb");
    Run({u"\x16", false});
    EXPECT_EQ(Text(), u"ab");

    // Control codes on the clipboard do not edit: no Esc, no endless paste.
    ASSERT_EQ(SetTextInputString(Handle, u""), 0);
    Make(64, 1);
    Window_SetClipboardText(u"x\x16y\x1bz\b\x03");
    Run({u"\x16", false});
    EXPECT_EQ(Text(), u"xyz");
    EXPECT_EQ(GetTextInputState(Handle), 0);
}

TEST_F(TextInput, EnterEndsAndAllowedEscCancels) {
    Run({u"ab\rcd", false});
    EXPECT_EQ(Text(), u"ab");
    EXPECT_EQ(GetTextInputState(Handle), 1);
    EXPECT_EQ(INPUTSTRING.ActiveHandle, -1);
    // What came after Enter waits in the ring; a new activation drops it.
    Make(64, 1);
    Run({u"x\x1by", false});
    EXPECT_EQ(Text(), u"x");
    EXPECT_EQ(GetTextInputState(Handle), 2);
}

TEST_F(TextInput, ASurrogatePairSplitAcrossFramesIsTypedOnce) {
    Run({u"\xD83D", false});
    EXPECT_EQ(Text(), u"");
    Run({u"\xDE00", false});
    EXPECT_EQ(Text(), u"\U0001F600");
}

TEST_F(TextInput, BadHandlesAndShortBuffersGetTheFailureValue) {
    ASSERT_EQ(SetTextInputString(Handle, u"abcdef"), 0);
    // A buffer too small for text and terminator: -1, an empty string, and
    // nothing written beyond it.
    DR_WCHAR buffer[8];
    for (DR_WCHAR &u : buffer)
        u = u'#';
    EXPECT_EQ(GetTextInputString(Handle, buffer, 6), -1);
    EXPECT_EQ(buffer[0], 0);
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(buffer[i], u'#') << i;
    EXPECT_EQ(GetTextInputString(Handle, buffer, 7), 6);
    EXPECT_EQ(GetTextInputString(Handle, buffer, 0), -1);
    EXPECT_EQ(GetTextInputString(Handle, nullptr, 8), -1);

    // A text longer than the input's maximum changes nothing.
    Make(4);
    ASSERT_EQ(SetTextInputString(Handle, u"abcd"), 0);
    EXPECT_EQ(SetTextInputString(Handle, u"abcde"), -1);
    EXPECT_EQ(Text(), u"abcd");

    int stale = Handle;
    ASSERT_EQ(DeleteTextInput(stale), 0);
    Handle = -1;
    for (int h : {stale, -1, 0, 12345, (9 << 26) | 300, 0x7FFFFFFF}) {
        EXPECT_EQ(GetTextInputState(h), -1) << h;
        EXPECT_EQ(SetTextInputString(h, u"x"), -1) << h;
        EXPECT_EQ(DeleteTextInput(h), -1) << h;
        EXPECT_EQ(GetTextInputCursor(h, nullptr, nullptr), -1) << h;
        EXPECT_EQ(GetTextInputString(h, buffer, 8), -1) << h;
        EXPECT_EQ(SetActiveTextInput(h), h == -1 ? 0 : -1) << h;
    }
    for (int length : {0, -5, 65536})
        EXPECT_EQ(CreateTextInput(length, 0, 0, 0, 0), -1) << length;

    // 256 inputs at most.
    std::vector<int> handles;
    for (int i = 0; i < TEXTINPUT_MAX; i++)
        handles.push_back(CreateTextInput(8, 0, 0, 0, 0));
    for (int h : handles)
        EXPECT_NE(h, -1);
    EXPECT_EQ(CreateTextInput(8, 0, 0, 0, 0), -1);
    InputString_DeleteAllTextInput();
    for (int h : handles)
        EXPECT_EQ(GetTextInputState(h), -1);
}

TEST_F(TextInput, TheInputMethodsCompositionAndResultArrive) {
    auto push = [](Uint32 type, const char *text, int start) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_TEXTEDITING) {
            SDL_strlcpy(e.edit.text, text, sizeof(e.edit.text));
            e.edit.start = start;
        } else {
            SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    push(SDL_TEXTEDITING, "かな", 1);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(ProcessWindowMessages(), 0);
    DR_WCHAR composition[16];
    int cursor = -1;
    EXPECT_EQ(GetIMEComposition(composition, 16, &cursor), 2);
    EXPECT_EQ(std::u16string(composition), u"かな");
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(INPUTSTRING.CompositionFlag, 1);
    EXPECT_EQ(Text(), u"");
    // A short buffer gets the composition cut to fit.
    EXPECT_EQ(GetIMEComposition(composition, 2, nullptr), 2);
    EXPECT_EQ(std::u16string(composition), u"か");

    push(SDL_TEXTINPUT, "仮名", 0);
    push(SDL_TEXTEDITING, "", 0);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(Text(), u"仮名");
    EXPECT_EQ(GetIMEComposition(composition, 16, nullptr), 0);
    EXPECT_EQ(INPUTSTRING.CompositionFlag, 0);
}
