// Message boxes: a small modal window of our own, drawn with the GDI text of
// the stand-in, so that a box shows on any X server without a helper program
// and shows Japanese text with the faces the engine uses. A box that cannot be
// shown answers 0, as the platform does, and callers read 0 as "no answer".
#include "user/message_box_layout.h"
#include "user/sdl_window_map.h"
#include "user/user_internal.h"
#include "win/winbase.h"
#include "win/wingdi.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct BUTTON_SET {
    int Count;
    int Ids[3];
    const char16_t *Names[3];
};

const BUTTON_SET kButtonSets[] = {
    {1, {IDOK}, {u"OK"}},
    {2, {IDOK, IDCANCEL}, {u"OK", u"キャンセル"}},
    {3, {IDABORT, IDRETRY, IDIGNORE}, {u"中止", u"再試行", u"無視"}},
    {3, {IDYES, IDNO, IDCANCEL}, {u"はい", u"いいえ", u"キャンセル"}},
    {2, {IDYES, IDNO}, {u"はい", u"いいえ"}},
    {2, {IDRETRY, IDCANCEL}, {u"再試行", u"キャンセル"}},
};

const int kTextMargin = 20;
const int kFontHeight = 16;
const uint32_t kPaper = 0xF0F0F0, kFace = 0xE1E1E1, kEdge = 0xADADAD, kFocus = 0x0078D7,
               kPressedFace = 0xCCE4F7;

// What Escape and the close box answer: Cancel where the box has it, OK for a
// box with OK alone, else nothing (the question must be answered).
int EscapeAnswer(const BUTTON_SET &set) {
    for (int i = 0; i < set.Count; i++)
        if (set.Ids[i] == IDCANCEL) return IDCANCEL;
    return set.Count == 1 ? set.Ids[0] : 0;
}

std::vector<std::u16string> Lines(const std::u16string &text) {
    std::vector<std::u16string> lines(1);
    for (char16_t c : text) {
        if (c == u'\n')
            lines.emplace_back();
        else if (c != u'\r')
            lines.back().push_back(c);
    }
    return lines;
}

// The box's picture: a 32-bit top-down DIB that GDI writes text into.
struct BOX_PICTURE {
    HDC Dc = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ OldBitmap = nullptr;
    HFONT Font = nullptr;
    HGDIOBJ OldFont = nullptr;
    uint32_t *Bits = nullptr;
    int Width = 0, Height = 0;
};

void FreePicture(BOX_PICTURE *p) {
    if (p->Dc) {
        if (p->OldFont) SelectObject(p->Dc, p->OldFont);
        if (p->OldBitmap) SelectObject(p->Dc, p->OldBitmap);
        DeleteDC(p->Dc);
    }
    if (p->Bitmap) DeleteObject(p->Bitmap);
    if (p->Font) DeleteObject(p->Font);
    *p = BOX_PICTURE{};
}

// A DC with the box's font, for measuring before the picture's size is known.
bool OpenDc(BOX_PICTURE *p) {
    p->Dc = CreateCompatibleDC(nullptr);
    if (!p->Dc) return false;
    p->Font = CreateFontW(-kFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                          u"ＭＳ ゴシック");
    if (p->Font) p->OldFont = SelectObject(p->Dc, p->Font);
    SetBkMode(p->Dc, TRANSPARENT);
    return true;
}

bool MakeBitmap(BOX_PICTURE *p, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    p->Bitmap = CreateDIBSection(p->Dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!p->Bitmap || !bits) return false;
    p->OldBitmap = SelectObject(p->Dc, p->Bitmap);
    p->Bits = (uint32_t *)bits;
    p->Width = width;
    p->Height = height;
    return true;
}

SIZE Measure(HDC dc, const std::u16string &s) {
    SIZE size{0, kFontHeight};
    if (!s.empty() && GetTextExtentPoint32W(dc, s.c_str(), (int)s.size(), &size)) return size;
    return SIZE{0, kFontHeight};
}

void Fill(BOX_PICTURE *p, int x0, int y0, int x1, int y1, uint32_t rgb) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, p->Width), y1 = std::min(y1, p->Height);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            p->Bits[(size_t)y * p->Width + x] = 0xFF000000u | rgb;
}

void Frame(BOX_PICTURE *p, int x, int y, int w, int h, int thickness, uint32_t rgb) {
    Fill(p, x, y, x + w, y + thickness, rgb);
    Fill(p, x, y + h - thickness, x + w, y + h, rgb);
    Fill(p, x, y, x + thickness, y + h, rgb);
    Fill(p, x + w - thickness, y, x + w, y + h, rgb);
}

struct BOX {
    const BUTTON_SET *Set;
    std::vector<std::u16string> Lines;
    int LineHeight = kFontHeight + 4;
    int Focus = 0;    // the button Return and Space press
    int Pressed = -1; // the button the left mouse button went down on
    BOX_PICTURE Picture;
};

void Draw(BOX *box) {
    BOX_PICTURE *p = &box->Picture;
    Fill(p, 0, 0, p->Width, p->Height, kPaper);
    SetTextColor(p->Dc, RGB(0, 0, 0));
    for (size_t i = 0; i < box->Lines.size(); i++) {
        const std::u16string &line = box->Lines[i];
        if (!line.empty())
            TextOutW(p->Dc, kTextMargin, kTextMargin + (int)i * box->LineHeight, line.c_str(),
                     (int)line.size());
    }
    for (int i = 0; i < box->Set->Count; i++) {
        const MESSAGE_BOX_BUTTON_PLACE b = MessageBox_ButtonPlace(p->Width, p->Height, box->Set->Count, i);
        Fill(p, b.X, b.Y, b.X + b.Width, b.Y + b.Height, i == box->Pressed ? kPressedFace : kFace);
        Frame(p, b.X, b.Y, b.Width, b.Height, i == box->Focus ? 2 : 1, i == box->Focus ? kFocus : kEdge);
        const std::u16string name = box->Set->Names[i];
        const SIZE s = Measure(p->Dc, name);
        TextOutW(p->Dc, b.X + (b.Width - s.cx) / 2, b.Y + (b.Height - s.cy) / 2, name.c_str(),
                 (int)name.size());
    }
}

void Present(BOX *box, SDL_Window *window) {
    SDL_Surface *target = SDL_GetWindowSurface(window);
    if (!target) return;
    SDL_Surface *source =
        SDL_CreateRGBSurfaceWithFormatFrom(box->Picture.Bits, box->Picture.Width, box->Picture.Height, 32,
                                           box->Picture.Width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
    }
    SDL_UpdateWindowSurface(window);
}

int ButtonAt(const BOX *box, int x, int y) {
    for (int i = 0; i < box->Set->Count; i++) {
        const MESSAGE_BOX_BUTTON_PLACE b =
            MessageBox_ButtonPlace(box->Picture.Width, box->Picture.Height, box->Set->Count, i);
        if (x >= b.X && x < b.X + b.Width && y >= b.Y && y < b.Y + b.Height) return i;
    }
    return -1;
}

uint32_t EventWindow(const SDL_Event &e) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    case SDL_TEXTEDITING:
        return e.edit.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    default:
        return 0;
    }
}

bool IsInput(const SDL_Event &e) {
    return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT ||
           e.type == SDL_TEXTEDITING || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
           e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEWHEEL;
}

// Runs the box until a button is chosen; 0 when its window goes away first.
int RunBox(BOX *box, SDL_Window *window) {
    const uint32_t id = SDL_GetWindowID(window);
    std::vector<SDL_Event> others;
    int answer = 0;
    bool open = true;
    Draw(box);
    Present(box, window);
    while (open) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 250)) {
            if (User_EndRequested()) break;
            continue;
        }
        if (e.type == SDL_SYSWMEVENT) {
            // Its message lives only until the next poll: handled now. A box
            // destroyed by another X client ends unanswered.
            if (User_IsDestroyNotifyFor(e.syswm.msg, window)) break;
            User_OnSysWmEvent(e.syswm.msg);
            continue;
        }
        // The buttons and keys are up or down as this loop saw them: a
        // release taken here must not leave the program reading a button
        // held, which would make its next click only a release.
        User_TrackInputState(e);
        if (EventWindow(e) != id) {
            // A window the box uncovers shows its last picture again now:
            // the program, stopped in this call, cannot draw it.
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
                User_RepaintKept(e.window.windowID);
            // The owner is disabled while the box is up: its input is dropped,
            // everything else waits for the program's own message loop.
            if (!IsInput(e)) others.push_back(e);
            continue;
        }
        bool redraw = false;
        int chosen = 0;
        switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw = true;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) chosen = EscapeAnswer(*box->Set);
            break;
        case SDL_KEYDOWN:
            switch (e.key.keysym.sym) {
            case SDLK_ESCAPE:
                chosen = EscapeAnswer(*box->Set);
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_SPACE:
                chosen = box->Set->Ids[box->Focus];
                break;
            case SDLK_LEFT:
            case SDLK_UP:
                box->Focus = (box->Focus + box->Set->Count - 1) % box->Set->Count;
                redraw = true;
                break;
            case SDLK_RIGHT:
            case SDLK_DOWN:
            case SDLK_TAB:
                box->Focus = (box->Focus + 1) % box->Set->Count;
                redraw = true;
                break;
            default:
                break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                box->Pressed = ButtonAt(box, e.button.x, e.button.y);
                if (box->Pressed >= 0) box->Focus = box->Pressed;
                redraw = true;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                // A click is a press and a release on the same button.
                const int at = ButtonAt(box, e.button.x, e.button.y);
                if (at >= 0 && at == box->Pressed) chosen = box->Set->Ids[at];
                box->Pressed = -1;
                redraw = true;
            }
            break;
        default:
            break;
        }
        if (chosen) {
            answer = chosen;
            open = false;
        } else if (redraw) {
            Draw(box);
            Present(box, window);
        }
    }
    for (SDL_Event &e : others)
        SDL_PushEvent(&e);
    return answer;
}

void Report(const std::string &caption, const std::string &text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    const std::u16string text = lpText ? lpText : u"";
    const std::u16string caption = lpCaption ? lpCaption : u"エラー";
    const UINT kind = uType & 0x0F;
    BOX box;
    box.Set = &kButtonSets[kind < 6 ? kind : 0];
    box.Focus = std::min((int)((uType >> 8) & 0x0F), box.Set->Count - 1); // MB_DEFBUTTONn
    box.Lines = Lines(text);
    bool videoThread;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        videoThread = !USER.VideoReady || USER.VideoThread == User_ThreadId();
    }
    // Without a display the program has said once why none of its windows
    // can show; the box's text would only add the failure that followed
    // (a program that could not start its graphics says so), not the cause.
    if (videoThread && !User_EnsureVideo()) return 0;
    // The text goes to the standard error as well, so that a log of the run
    // keeps it; the answer is 0 whenever no box could be shown.
    Report(Utf_ToUtf8(caption.c_str()), Utf_ToUtf8(text.c_str()));
    if (!videoThread || User_IsHeadlessDriver()) return 0;

    if (!OpenDc(&box.Picture)) return 0;
    int width = 2 * kMessageBoxButtonMargin + box.Set->Count * kMessageBoxButtonWidth +
                (box.Set->Count - 1) * kMessageBoxButtonGap;
    for (const std::u16string &line : box.Lines)
        width = std::max(width, (int)Measure(box.Picture.Dc, line).cx + 2 * kTextMargin);
    width = std::max(width, 240);
    const int height = 2 * kTextMargin + (int)box.Lines.size() * box.LineHeight + kMessageBoxButtonHeight +
                       kMessageBoxButtonMargin;
    if (!MakeBitmap(&box.Picture, width, height)) {
        FreePicture(&box.Picture);
        return 0;
    }

    SDL_Window *owner = hWnd ? Platform_GetSDLWindow(hWnd) : nullptr;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (owner) {
        int ox, oy, ow, oh;
        SDL_GetWindowPosition(owner, &ox, &oy);
        SDL_GetWindowSize(owner, &ow, &oh);
        x = ox + (ow - width) / 2;
        y = oy + (oh - height) / 2;
    }
    SDL_Window *window = SDL_CreateWindow(Utf_ToUtf8(caption.c_str()).c_str(), x, y, width, height,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!window) {
        FreePicture(&box.Picture);
        return 0;
    }
    // SDL may make the X window again when the first surface is asked for (to
    // put it on a GL renderer): done before the box shows, so that the window
    // people and tools see is the one that stays, and before its caption is
    // set, which a new X window would take only as SDL writes it.
    SDL_GetWindowSurface(window);
    User_SetSdlTitle(window, caption);
    User_KeepWindowContents(window);
    SDL_ShowWindow(window);
    if (owner) SDL_SetWindowModalFor(window, owner);
    SDL_RaiseWindow(window);
    const int answer = RunBox(&box, window);
    SDL_DestroyWindow(window);
    FreePicture(&box.Picture);
    if (owner) {
        // The owner takes the focus back, as the platform gives it to the
        // owner of a modal box that closes; with no window manager to hand it
        // on, the focus would be left nowhere and the program would wait,
        // inactive, for a click into its window.
        SDL_RaiseWindow(owner);
        if (!User_IsHeadlessDriver()) SDL_SetWindowInputFocus(owner);
    }
    return answer;
}
