// The input method's paths that SDL cannot drive (candidates, reconversion,
// the re-open after activation, composition limits), against recording
// stand-ins put into the run-time entry-point table.
#include "input_fixture.h"

#include "core/winapi.h"
#include "win/imm.h"

#include <cstring>
#include <vector>

namespace {

// One recorded call: What names it, Text is the string passed, and Value is the byte count or, for
// notify, the action in the high 16 bits over the index.
struct IMM_CALL {
    std::string What;
    std::u16string Text;
    DWORD Value;
};

// Shared by the fakes; this fixture's SetUp clears only g_calls, so a test that changes another
// flag sets it back itself.
std::vector<IMM_CALL> g_calls;
// Only its address is used, as the context handle.
char g_context;
// The size the fake reports when asked without a buffer; a read into a smaller buffer fails.
DWORD g_candidateSize = 64;
bool g_candidateReadFails = false;
bool g_reconvertAccepts = true;

HIMC WINAPI FakeGetContext(HWND) {
    return (HIMC)&g_context;
}
BOOL WINAPI FakeReleaseContext(HWND, HIMC) {
    return TRUE;
}
BOOL WINAPI FakeSetOpenStatus(HIMC, BOOL open) {
    g_calls.push_back({open ? "open" : "close", u"", 0});
    return TRUE;
}
BOOL WINAPI FakeNotifyIME(HIMC, DWORD action, DWORD index, DWORD) {
    g_calls.push_back({"notify", u"", action << 16 | index});
    return TRUE;
}
BOOL WINAPI FakeSetCompositionString(HIMC, DWORD index, LPVOID data, DWORD bytes, LPVOID, DWORD) {
    if (index == SCS_SETSTR) {
        g_calls.push_back({"set", std::u16string((const char16_t *)data, bytes / 2), bytes});
        return TRUE;
    }
    // Other indexes get a RECONVERTSTRING whose text starts dwStrOffset bytes from the block and
    // runs dwStrLen units; Value keeps the block size handed over.
    RECONVERTSTRING *r = (RECONVERTSTRING *)data;
    g_calls.push_back({index == SCS_QUERYRECONVERTSTRING ? "query" : "reconvert",
                       std::u16string((const char16_t *)((char *)r + r->dwStrOffset), r->dwStrLen), bytes});
    if (index == SCS_SETRECONVERTSTRING) {
        // The input method reconverts the two units from unit 1.
        r->dwCompStrOffset = 2;
        r->dwCompStrLen = 2;
    }
    return g_reconvertAccepts;
}
DWORD WINAPI FakeGetCandidateList(HIMC, DWORD, CANDIDATELIST *list, DWORD size) {
    // A null list is the size query, answered with g_candidateSize before the real read.
    if (!list) return g_candidateSize;
    if (g_candidateReadFails || size < g_candidateSize) return 0;
    // On success the buffer is zeroed, then reports its own size and one candidate.
    std::memset(list, 0, size);
    list->dwSize = size;
    list->dwCount = 1;
    return size;
}

template <typename F> FARPROC AsProc(F *f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(f));
}

// Replaces six input-method entries of the run-time table with the fakes and restores the whole
// table in TearDown; the copy is taken after the base SetUp, so that state is what comes back.
class InputMethod : public InputEngine {
protected:
    WINAPI_ENTRY_TABLE Saved;
    void SetUp() override {
        InputEngine::SetUp();
        Saved = WinAPI;
        WinAPI.ImmGetContextFunc = AsProc(FakeGetContext);
        WinAPI.ImmReleaseContextFunc = AsProc(FakeReleaseContext);
        WinAPI.ImmSetOpenStatusFunc = AsProc(FakeSetOpenStatus);
        WinAPI.ImmNotifyIMEFunc = AsProc(FakeNotifyIME);
        WinAPI.ImmSetCompositionStringWFunc = AsProc(FakeSetCompositionString);
        WinAPI.ImmGetCandidateListWFunc = AsProc(FakeGetCandidateList);
        g_calls.clear();
    }
    void TearDown() override {
        WinAPI = Saved;
        InputEngine::TearDown();
    }
    // The buffer is zeroed first because only the text's units are copied, with no terminator.
    static void Compose(const std::u16string &text) {
        std::memset(INPUTSTRING.CompositionString, 0, sizeof(INPUTSTRING.CompositionString));
        std::memcpy(INPUTSTRING.CompositionString, text.data(), text.size() * 2);
    }
    static LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
        return InputString_HandleIMEMessage(WINDOW.MainWindow, message, wParam, lParam);
    }
};

} // namespace

// With one reopen pending, a frame cancels the composition, closes and opens the method, opens it
// again and sets the saved text back: four units, 8 bytes; the count then returns to 0.
TEST_F(InputMethod, ReturningToTheWindowReopensTheMethodWithItsComposition) {
    Compose(u"へんかん");
    INPUTSTRING.IMEReopenCount = 1;
    EXPECT_EQ(InputString_ProcessFrame(), 0);
    ASSERT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls[0].What, "notify");
    EXPECT_EQ(g_calls[0].Value, (DWORD)(NI_COMPOSITIONSTR << 16 | CPS_CANCEL));
    EXPECT_EQ(g_calls[1].What, "close");
    EXPECT_EQ(g_calls[2].What, "open");
    EXPECT_EQ(g_calls[3].What, "open");
    EXPECT_EQ(g_calls[4].What, "set");
    EXPECT_EQ(g_calls[4].Text, u"へんかん");
    EXPECT_EQ(g_calls[4].Value, 8u);
    EXPECT_EQ(INPUTSTRING.IMEReopenCount, 0);
}

TEST_F(InputMethod, ACompositionLongerThanTheRoomIsCutBetweenCharacters) {
    int handle = CreateTextInput(4, 0, 0, 0, 0);
    ASSERT_EQ(SetTextInputString(handle, u"ab"), 0);
    ASSERT_EQ(SetActiveTextInput(handle), 0);
    INPUTSTRING.CompositionLimitToRoom = 1;
    // Room for two units; the second would be half a pair.
    Compose(u"x\U0001F600y");
    EXPECT_EQ(InputString_ProcessFrame(), 0);
    // Keeping two units would split the surrogate pair, so only x, 2 bytes, is set back and the
    // composition is cut to match.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].What, "notify");
    EXPECT_EQ(g_calls[1].Text, u"x");
    EXPECT_EQ(g_calls[1].Value, 2u);
    EXPECT_EQ(std::u16string(INPUTSTRING.CompositionString), u"x");
    // Within the limit nothing is touched.
    g_calls.clear();
    InputString_ProcessFrame();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(InputMethod, CandidateListsAreKeptUntilClosed) {
    // Opening reads the list at the 64 bytes the fake reports and keeps it until closing clears
    // it.
    Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
    ASSERT_NE(INPUTSTRING.CandidateList, nullptr);
    EXPECT_EQ(INPUTSTRING.CandidateListSize, 64);
    EXPECT_EQ(((CANDIDATELIST *)INPUTSTRING.CandidateList)->dwCount, 1u);
    Send(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 0);
    EXPECT_EQ(INPUTSTRING.CandidateList, nullptr);
    // A list that cannot be read is not kept.
    g_candidateReadFails = true;
    Send(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 0);
    g_candidateReadFails = false;
    EXPECT_EQ(INPUTSTRING.CandidateList, nullptr);
}

TEST_F(InputMethod, ReconversionHandsOverTheTextAndTakesBackThePart) {
    // Without an active input the request goes to the default procedure.
    EXPECT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0);
    int handle = CreateTextInput(16, 0, 0, 0, 0);
    ASSERT_EQ(SetTextInputString(handle, u"abcd"), 0);
    ASSERT_EQ(SetActiveTextInput(handle), 0);
    // A null block asks for the size: 42 bytes for four units.
    ASSERT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 4 * 2 + 34);

    // A block smaller than asked for is refused, not overrun.
    alignas(8) uint8_t block[64] = {};
    RECONVERTSTRING *r = (RECONVERTSTRING *)block;
    r->dwSize = 40;
    EXPECT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, (LPARAM)r), 0);
    EXPECT_TRUE(g_calls.empty());

    // At 42 the handler queries, then reconverts, placing the text 32 bytes in; the fake's part bc
    // is removed and the cursor is left at 1, where that part began.
    r->dwSize = 42;
    EXPECT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, (LPARAM)r), 42);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].What, "query");
    EXPECT_EQ(g_calls[0].Text, u"abcd");
    EXPECT_EQ(r->dwStrOffset, 32u);
    // The reconverted part left the text; the method types it again.
    DR_WCHAR text[16];
    EXPECT_EQ(GetTextInputString(handle, text, 16), 2);
    EXPECT_EQ(std::u16string(text), u"ad");
    EXPECT_EQ(GetTextInputCursor(handle, nullptr, nullptr), 1);
}
