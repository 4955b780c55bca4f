// The Standard MIDI File reader of the DirectMusic stand-in: it checks a
// file image whole before the synthesiser sees it, and measures its length.
#pragma once

#include <cstddef>
#include <cstdint>

struct MIDI_FILE_INFO {
    int Format;          // 0, 1 or 2
    int TrackCount;      // MTrk chunks read
    int Division;        // ticks per quarter note, or the SMPTE word (top bit set)
    int64_t LengthTicks; // end of the longest track
    int64_t LengthMicroseconds;
};

// True when the image is a complete Standard MIDI File: header, every track
// it announces, events that stay inside their chunk with valid data bytes.
// Fills info (may be null) with the length through the file's tempo map.
bool MidiFile_Parse(const uint8_t *data, size_t size, MIDI_FILE_INFO *info);
