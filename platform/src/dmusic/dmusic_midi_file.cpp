// Standard MIDI File reading. The synthesiser trusts what it is given, so
// everything that could take it outside the image or into a malformed event
// is refused here first.
#include "dmusic/dmusic_midi_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t DEFAULT_TEMPO = 500000; // microseconds per quarter note (120 bpm)

struct TEMPO_CHANGE {
    int64_t Tick;
    uint32_t MicrosecondsPerQuarter;
};

uint32_t Read32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint16_t Read16(const uint8_t *p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}

// A variable-length quantity of at most four bytes inside [p, end).
bool ReadVarLen(const uint8_t *&p, const uint8_t *end, uint32_t *value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        if (p >= end) return false;
        uint8_t b = *p++;
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Walks one track's events; returns false on a malformed one. endTick gets
// the tick of its last event (its end-of-track event when it has one).
bool ReadTrack(const uint8_t *p, const uint8_t *end, std::vector<TEMPO_CHANGE> *tempos, int64_t *endTick) {
    int64_t tick = 0;
    uint8_t running = 0;
    while (p < end) {
        uint32_t delta;
        if (!ReadVarLen(p, end, &delta)) return false;
        tick += delta;
        if (p >= end) return false;
        uint8_t status = *p;
        if (status & 0x80) {
            p++;
        } else {
            if (!running) return false; // data byte without a status to run on
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            int dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2; // program change and channel pressure take one
            if (end - p < dataBytes) return false;
            for (int i = 0; i < dataBytes; i++)
                if (p[i] & 0x80) return false;
            p += dataBytes;
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            uint32_t length;
            if (!ReadVarLen(p, end, &length) || (size_t)(end - p) < length) return false;
            p += length;
        } else if (status == 0xFF) {
            running = 0;
            if (p >= end) return false;
            uint8_t type = *p++;
            uint32_t length;
            if (!ReadVarLen(p, end, &length) || (size_t)(end - p) < length) return false;
            if (type == 0x51) {
                if (length != 3) return false;
                uint32_t tempo = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                if (tempo == 0) return false;
                tempos->push_back({tick, tempo});
            }
            p += length;
            if (type == 0x2F) break; // end of track: whatever follows is ignored
        } else {
            return false; // real-time and system-common messages do not belong in a file
        }
    }
    *endTick = tick;
    return true;
}

} // namespace

bool MidiFile_Parse(const uint8_t *data, size_t size, MIDI_FILE_INFO *info) {
    if (!data || size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
    uint32_t headerLength = Read32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) return false;
    int format = Read16(data + 8);
    int tracks = Read16(data + 10);
    int division = Read16(data + 12);
    if (format > 2 || tracks == 0 || (format == 0 && tracks != 1)) return false;
    double ticksPerSecond = 0;
    if (division & 0x8000) {
        int fps = -(int8_t)(division >> 8);
        int perFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) return false;
        ticksPerSecond = (fps == 29 ? 29.97 : fps) * perFrame;
    } else if (division == 0) {
        return false;
    }

    std::vector<TEMPO_CHANGE> tempos;
    int64_t length = 0;
    int found = 0;
    size_t at = 8 + (size_t)headerLength;
    while (found < tracks) {
        if (size - at < 8) return false; // a track the header announced is missing
        uint32_t chunkLength = Read32(data + at + 4);
        if (chunkLength > size - at - 8) return false;
        const uint8_t *body = data + at + 8;
        if (std::memcmp(data + at, "MTrk", 4) == 0) {
            int64_t endTick = 0;
            if (!ReadTrack(body, body + chunkLength, &tempos, &endTick)) return false;
            length = std::max(length, endTick);
            found++;
        }
        at += 8 + (size_t)chunkLength;
    }

    // Huge deltas at the slowest tempo outlast what 64 bits count: such a
    // length is clamped, never converted out of range.
    auto whole = [](double us) { return !(us > 0) ? 0 : us >= 0x1p63 ? INT64_MAX : (int64_t)us; };
    int64_t microseconds = 0;
    if (ticksPerSecond > 0) {
        microseconds = whole((double)length * 1e6 / ticksPerSecond);
    } else {
        std::stable_sort(tempos.begin(), tempos.end(),
                         [](const TEMPO_CHANGE &a, const TEMPO_CHANGE &b) { return a.Tick < b.Tick; });
        double us = 0;
        int64_t last = 0;
        uint32_t tempo = DEFAULT_TEMPO;
        for (const TEMPO_CHANGE &t : tempos) {
            if (t.Tick >= length) break;
            us += (double)(t.Tick - last) * tempo / division;
            last = t.Tick;
            tempo = t.MicrosecondsPerQuarter;
        }
        us += (double)(length - last) * tempo / division;
        microseconds = whole(us);
    }
    if (info) {
        info->Format = format;
        info->TrackCount = found;
        info->Division = division;
        info->LengthTicks = length;
        info->LengthMicroseconds = microseconds;
    }
    return true;
}
