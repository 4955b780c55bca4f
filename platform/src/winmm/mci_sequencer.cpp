// The MCI sequencer: one "sequencer" device at a time plays a Standard MIDI
// File through the synthesiser that DirectMusic uses, and posts its notify
// message from the mixer's render when the file's length has played. Every
// field of the device is guarded by the mixer mutex, since the end hook runs
// inside the render.
//
// The synthesiser is the sequencer's MIDI output, which on Windows is a
// device of its own: it is made at the first open and kept, so that a play
// neither waits for the sound font again nor for a new synthesiser, and the
// notes of a play that reached its end ring out their release after the
// sequencer closes. It holds the mixer while a device is open and while
// such notes still sound.
#include "dmusic/dmusic_midi_file.h"
#include "dmusic/dmusic_synth.h"

#include "win/fileapi.h"
#include "win/mmsystem.h"
#include "win/winbase.h"
#include "win/winuser.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

// The stand-in's files compile together in batches: this file's names stay in its own namespace.
namespace mci_sequencer {
namespace {

// The first device id handed out; ids count on so that a stale id from a
// closed device never names the next one.
constexpr MCIDEVICEID FIRST_DEVICE_ID = 1;

struct MCI_DEVICE {
    MCIDEVICEID Id;
    std::u16string Alias;
    std::vector<uint8_t> Data;
    uint64_t LengthFrames;
    bool Played; // a play was started since the open
    HWND NotifyWindow;
    DWORD NotifyThread;
    bool NotifyPending;
    uint64_t StartFrame; // the synthesiser clock at the last play's start
    uint64_t StopFrames; // frames played when the device was stopped
    bool Playing;
};

struct MCI_STATE {
    MCI_DEVICE *Device; // the sequencer, null while none is open
    MCIDEVICEID NextId = FIRST_DEVICE_ID;
    DMUSIC_SYNTH *Output; // null until the first open
    bool OutputHoldsMixer;
};

MCI_STATE MCI;

void Post(HWND window, DWORD thread, WPARAM code, MCIDEVICEID id) {
    if (window)
        PostMessageW(window, MM_MCINOTIFY, code, (LPARAM)id);
    else
        PostThreadMessageW(thread, MM_MCINOTIFY, code, (LPARAM)id);
}

// Under the mixer mutex.
void SendPendingNotify(MCI_DEVICE *d, WPARAM code) {
    if (!d->NotifyPending) return;
    d->NotifyPending = false;
    Post(d->NotifyWindow, d->NotifyThread, code, d->Id);
}

// The render reached the end of the file: the device stands at its end.
void OnEnd(void *context) {
    MCI_DEVICE *d = (MCI_DEVICE *)context;
    d->Playing = false;
    d->StopFrames = d->LengthFrames;
    SendPendingNotify(d, MCI_NOTIFY_SUCCESSFUL);
}

// Under the mixer mutex.
uint64_t PlayedFrames(MCI_DEVICE *d) {
    if (!d->Playing) return d->StopFrames;
    uint64_t played = MCI.Output->RenderedFrames - d->StartFrame;
    return played < d->LengthFrames ? played : d->LengthFrames;
}

DWORD FramesToMs(uint64_t frames) {
    return (DWORD)(frames * 1000 / DMUSIC_SYNTH_RATE);
}

bool SameName(const std::u16string &a, LPCWSTR b) {
    if (!b) return false;
    size_t n = 0;
    while (b[n])
        n++;
    if (n != a.size()) return false;
    for (size_t i = 0; i < n; i++) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = (char16_t)(x + 32);
        if (y >= u'A' && y <= u'Z') y = (char16_t)(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool ReadWholeFile(LPCWSTR path, std::vector<uint8_t> *out) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    bool ok = high == 0 && size != INVALID_FILE_SIZE && size <= 64u << 20;
    if (ok) {
        out->resize(size);
        DWORD got = 0;
        ok = size == 0 || (ReadFile(file, out->data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    return ok;
}

// Lets go of the mixer once no device is open and the last notes have rung out.
void SettleOutput() {
    if (MCI.Device || !MCI.OutputHoldsMixer) return;
    if (MCI.Output && DMusicSynth_IsSounding(MCI.Output)) return;
    DSoundMixer_Release();
    MCI.OutputHoldsMixer = false;
}

void FreeOutput() {
    if (!MCI.Output) return;
    DMusicSynth_Stop(MCI.Output);
    delete MCI.Output;
    MCI.Output = nullptr;
}

// The output, ready to play with the current sound font, holding the mixer.
MCIERROR PrepareOutput() {
    if (!MCI.OutputHoldsMixer) {
        if (!DSoundMixer_Acquire()) return MCIERR_HARDWARE;
        MCI.OutputHoldsMixer = true;
    }
    // A font other than the one named now (a test takes it away, or names
    // another) is given up with the synthesiser that plays it.
    if (MCI.Output && !DMusicSynth_HasCurrentSoundFont(MCI.Output)) FreeOutput();
    if (!MCI.Output) {
        MCI.Output = new (std::nothrow) DMUSIC_SYNTH();
        if (!MCI.Output) return MCIERR_OUT_OF_MEMORY;
        DMusicSynth_Start(MCI.Output);
    }
    if (!DMusicSynth_LoadInstruments(MCI.Output)) {
        FreeOutput();
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    return 0;
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSW *p) {
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (!(flags & MCI_OPEN_ELEMENT) || !p->lpstrElementName) return MCIERR_UNSUPPORTED_FUNCTION;
    // Only the sequencer exists; an element without a type is taken for a MIDI file.
    if ((flags & MCI_OPEN_TYPE) && !SameName(u"sequencer", p->lpstrDeviceType))
        return MCIERR_INVALID_DEVICE_NAME;
    if (MCI.Device) return MCIERR_SEQ_PORT_INUSE;
    std::vector<uint8_t> data;
    if (!ReadWholeFile(p->lpstrElementName, &data)) return MCIERR_FILE_NOT_FOUND;
    MIDI_FILE_INFO info;
    if (!MidiFile_Parse(data.data(), data.size(), &info)) return MCIERR_INVALID_FILE;
    MCI_DEVICE *d = new (std::nothrow) MCI_DEVICE();
    if (!d) return MCIERR_OUT_OF_MEMORY;
    d->Data = std::move(data);
    d->LengthFrames = (uint64_t)((double)info.LengthMicroseconds * DMUSIC_SYNTH_RATE / 1e6 + 0.5);
    if (MCIERROR e = PrepareOutput()) {
        delete d;
        SettleOutput();
        return e;
    }
    DSoundMixer_Lock();
    MCI.Output->OnEnd = OnEnd;
    MCI.Output->OnEndContext = d;
    DSoundMixer_Unlock();
    d->Id = MCI.NextId++;
    if ((flags & MCI_OPEN_ALIAS) && p->lpstrAlias) d->Alias = p->lpstrAlias;
    p->wDeviceID = d->Id;
    MCI.Device = d;
    return 0;
}

MCI_DEVICE *Find(MCIDEVICEID id) {
    return MCI.Device && MCI.Device->Id == id ? MCI.Device : nullptr;
}

// Stops the music where it stands; a pending notify is cut off.
void StopLocked(MCI_DEVICE *d) {
    d->StopFrames = PlayedFrames(d);
    d->Playing = false;
    SendPendingNotify(d, MCI_NOTIFY_ABORTED);
}

MCIERROR Play(MCI_DEVICE *d, DWORD_PTR flags, MCI_PLAY_PARMS *p) {
    if ((flags & (MCI_FROM | MCI_TO | MCI_NOTIFY)) && !p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (flags & MCI_TO) return MCIERR_UNSUPPORTED_FUNCTION;
    DSoundMixer_Lock();
    uint64_t at = PlayedFrames(d);
    DSoundMixer_Unlock();
    bool fromTop = (flags & MCI_FROM) ? p->dwFrom == 0 : (!d->Played || at == 0 || at >= d->LengthFrames);
    if (!fromTop) return (flags & MCI_FROM) ? MCIERR_OUTOFRANGE : MCIERR_UNSUPPORTED_FUNCTION;
    DSoundMixer_Lock();
    d->StopFrames = PlayedFrames(d);
    d->Playing = false;
    SendPendingNotify(d, MCI_NOTIFY_SUPERSEDED);
    DSoundMixer_Unlock();
    if (!DMusicSynth_Play(MCI.Output, d, d->Data.data(), d->Data.size(), d->LengthFrames, 1))
        return MCIERR_HARDWARE;
    DSoundMixer_Lock();
    d->Played = true;
    d->Playing = d->LengthFrames > 0;
    d->StartFrame = MCI.Output->RenderedFrames;
    d->StopFrames = 0;
    if (flags & MCI_NOTIFY) {
        d->NotifyPending = true;
        d->NotifyWindow = (HWND)p->dwCallback;
        d->NotifyThread = GetCurrentThreadId();
        // A file without length has ended as it starts.
        if (!d->Playing) SendPendingNotify(d, MCI_NOTIFY_SUCCESSFUL);
    }
    DSoundMixer_Unlock();
    return 0;
}

MCIERROR QueryStatus(MCI_DEVICE *d, DWORD_PTR flags, MCI_STATUS_PARMS *p) {
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (!(flags & MCI_STATUS_ITEM)) return MCIERR_UNSUPPORTED_FUNCTION;
    DSoundMixer_Lock();
    uint64_t played = PlayedFrames(d);
    bool playing = d->Playing;
    DSoundMixer_Unlock();
    switch (p->dwItem) {
    case MCI_STATUS_POSITION:
        p->dwReturn = FramesToMs(played);
        return 0;
    case MCI_STATUS_LENGTH:
        p->dwReturn = FramesToMs(d->LengthFrames);
        return 0;
    case MCI_STATUS_MODE:
        p->dwReturn = playing ? MCI_MODE_PLAY : MCI_MODE_STOP;
        return 0;
    default:
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

// A play cut short falls silent at once, as a stop does; the last notes of
// a play that reached its end ring out.
void Close(MCI_DEVICE *d) {
    DSoundMixer_Lock();
    bool cut = d->Playing;
    StopLocked(d);
    // No render reaches the device once it is freed.
    MCI.Output->OnEnd = nullptr;
    MCI.Output->OnEndContext = nullptr;
    DSoundMixer_Unlock();
    if (cut)
        DMusicSynth_StopSegment(MCI.Output, d);
    else
        DMusicSynth_ReleaseSegment(MCI.Output, d);
    MCI.Device = nullptr;
    delete d;
    SettleOutput();
}

// The one sequencer is the only device. Asked for, it reads the sound font
// of its output ahead of the first open, which would wait for it otherwise.
// The font is the process's, not the device's: no device state is touched,
// so that a load on another thread may ask while a music plays.
MCIERROR SysInfo(DWORD_PTR flags, MCI_SYSINFO_PARMSW *p) {
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if ((flags & ~(DWORD_PTR)MCI_WAIT) != MCI_SYSINFO_QUANTITY) return MCIERR_UNSUPPORTED_FUNCTION;
    if (!p->lpstrReturn || p->dwRetSize < sizeof(DWORD)) return MCIERR_PARAM_OVERFLOW;
    bool sequencer = p->wDeviceType == MCI_DEVTYPE_SEQUENCER;
    // A font that cannot be read fails the open, which says so.
    if (sequencer) DMusicSynth_LoadSoundFont();
    DWORD count = sequencer ? 1 : 0;
    std::memcpy(p->lpstrReturn, &count, sizeof count);
    return 0;
}

} // namespace
} // namespace mci_sequencer

using namespace mci_sequencer;

MCIERROR WINAPI mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
    // Before the output is settled, which is the device's state.
    if (message == MCI_SYSINFO) return SysInfo(flags, (MCI_SYSINFO_PARMSW *)parameters);
    SettleOutput();
    if (message == MCI_OPEN) return Open(flags, (MCI_OPEN_PARMSW *)parameters);
    MCI_DEVICE *d = Find(device);
    if (!d) return MCIERR_INVALID_DEVICE_ID;
    switch (message) {
    case MCI_PLAY:
        return Play(d, flags, (MCI_PLAY_PARMS *)parameters);
    case MCI_STOP:
        DMusicSynth_StopSegment(MCI.Output, d);
        DSoundMixer_Lock();
        StopLocked(d);
        DSoundMixer_Unlock();
        return 0;
    case MCI_CLOSE:
        Close(d);
        return 0;
    case MCI_STATUS:
        return QueryStatus(d, flags, (MCI_STATUS_PARMS *)parameters);
    case MCI_SET: {
        MCI_SET_PARMS *p = (MCI_SET_PARMS *)parameters;
        if (!(flags & MCI_SET_TIME_FORMAT)) return MCIERR_UNSUPPORTED_FUNCTION;
        if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
        return p->dwTimeFormat == MCI_FORMAT_MILLISECONDS ? 0 : MCIERR_BAD_TIME_FORMAT;
    }
    default:
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

namespace mci_sequencer {
namespace {

std::vector<std::u16string> Words(LPCWSTR text) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool quoted = false;
    for (LPCWSTR c = text; *c; c++) {
        if (*c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (*c == u' ' || *c == u'\t')) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

MCIDEVICEID IdOf(const std::u16string &name) {
    if (!MCI.Device) return 0;
    if (SameName(MCI.Device->Alias, name.c_str())) return MCI.Device->Id;
    std::u16string number;
    for (char c : std::to_string(MCI.Device->Id))
        number += (char16_t)c;
    return name == number ? MCI.Device->Id : 0;
}

void Answer(const std::string &text, LPWSTR out, UINT length) {
    if (!out || length == 0) return;
    UINT i = 0;
    for (; i + 1 < length && i < text.size(); i++)
        out[i] = (WCHAR)text[i];
    out[i] = 0;
}

} // namespace
} // namespace mci_sequencer

MCIERROR WINAPI mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) {
    SettleOutput();
    if (!command) return MCIERR_NULL_PARAMETER_BLOCK;
    if (returnString && returnLength) returnString[0] = 0;
    std::vector<std::u16string> w = Words(command);
    if (w.size() < 2) return MCIERR_UNRECOGNIZED_COMMAND;
    const std::u16string &verb = w[0];
    auto has = [&](const char16_t *word) {
        for (size_t i = 2; i < w.size(); i++)
            if (SameName(w[i], word)) return i;
        return (size_t)0;
    };
    if (SameName(verb, u"open")) {
        MCI_OPEN_PARMSW p{};
        DWORD flags = MCI_OPEN_ELEMENT;
        p.lpstrElementName = w[1].c_str();
        if (size_t t = has(u"type")) {
            if (t + 1 >= w.size()) return MCIERR_UNRECOGNIZED_KEYWORD;
            flags |= MCI_OPEN_TYPE;
            p.lpstrDeviceType = w[t + 1].c_str();
        }
        if (size_t a = has(u"alias")) {
            if (a + 1 >= w.size()) return MCIERR_UNRECOGNIZED_KEYWORD;
            flags |= MCI_OPEN_ALIAS;
            p.lpstrAlias = w[a + 1].c_str();
        }
        MCIERROR e = mciSendCommandW(0, MCI_OPEN, flags, (DWORD_PTR)&p);
        if (e == 0) Answer(std::to_string(p.wDeviceID), returnString, returnLength);
        return e;
    }
    if (SameName(verb, u"close") && SameName(w[1], u"all")) {
        if (MCI.Device) mciSendCommandW(MCI.Device->Id, MCI_CLOSE, 0, 0);
        return 0;
    }
    MCIDEVICEID id = IdOf(w[1]);
    if (!id) return MCIERR_INVALID_DEVICE_NAME;
    if (SameName(verb, u"play")) {
        MCI_PLAY_PARMS p{};
        p.dwCallback = (DWORD_PTR)callback;
        DWORD flags = has(u"notify") ? MCI_NOTIFY : 0;
        if (size_t f = has(u"from")) {
            if (f + 1 >= w.size()) return MCIERR_UNRECOGNIZED_KEYWORD;
            flags |= MCI_FROM;
            std::string digits;
            for (char16_t c : w[f + 1]) {
                if (c < u'0' || c > u'9') return MCIERR_OUTOFRANGE;
                digits += (char)c;
            }
            p.dwFrom = digits.size() > 9 ? 0xFFFFFFFFu : (DWORD)std::stoul(digits);
        }
        return mciSendCommandW(id, MCI_PLAY, flags, (DWORD_PTR)&p);
    }
    if (SameName(verb, u"stop")) return mciSendCommandW(id, MCI_STOP, 0, 0);
    if (SameName(verb, u"close")) return mciSendCommandW(id, MCI_CLOSE, 0, 0);
    if (SameName(verb, u"status")) {
        if (w.size() < 3) return MCIERR_UNRECOGNIZED_KEYWORD;
        MCI_STATUS_PARMS p{};
        if (SameName(w[2], u"position"))
            p.dwItem = MCI_STATUS_POSITION;
        else if (SameName(w[2], u"length"))
            p.dwItem = MCI_STATUS_LENGTH;
        else if (SameName(w[2], u"mode"))
            p.dwItem = MCI_STATUS_MODE;
        else
            return MCIERR_UNRECOGNIZED_KEYWORD;
        MCIERROR e = mciSendCommandW(id, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&p);
        if (e != 0) return e;
        if (p.dwItem == MCI_STATUS_MODE)
            Answer(p.dwReturn == MCI_MODE_PLAY ? "playing" : "stopped", returnString, returnLength);
        else
            Answer(std::to_string(p.dwReturn), returnString, returnLength);
        return 0;
    }
    if (SameName(verb, u"set")) {
        // "set NAME time format milliseconds" (or "ms")
        if (w.size() == 5 && SameName(w[2], u"time") && SameName(w[3], u"format")) {
            MCI_SET_PARMS p{};
            p.dwTimeFormat =
                SameName(w[4], u"milliseconds") || SameName(w[4], u"ms") ? MCI_FORMAT_MILLISECONDS : 0xFFFF;
            return mciSendCommandW(id, MCI_SET, MCI_SET_TIME_FORMAT, (DWORD_PTR)&p);
        }
        return MCIERR_UNRECOGNIZED_KEYWORD;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}
