// Decoders behind the Audio Compression Manager stand-in: MPEG layer 3
// (through libmpg123), IMA and Microsoft ADPCM, A-law and mu-law. Each turns
// whatever compressed bytes it is fed into 16-bit PCM, keeping incomplete
// blocks and frames for the next feed.
#pragma once

#include "win/mmreg.h"

#include <cstdint>
#include <vector>

struct ACM_CODEC;

// True when the format can be decoded: a known tag with consistent fields.
// formatBytes is the size of the block that holds the format and its extra bytes.
bool AcmCodec_IsSupported(const WAVEFORMATEX *format, size_t formatBytes);
ACM_CODEC *AcmCodec_Open(const WAVEFORMATEX *format);
void AcmCodec_Close(ACM_CODEC *codec);
// Decodes the bytes and appends the PCM to out. False on a decoder error.
bool AcmCodec_Feed(ACM_CODEC *codec, const uint8_t *data, size_t bytes, std::vector<uint8_t> *out);
// The PCM bytes that so many compressed bytes give, an estimate.
uint32_t AcmCodec_EstimateOutput(const WAVEFORMATEX *format, uint32_t inputBytes);
// Extra bytes after WAVEFORMATEX that a tag needs, or -1 for an unknown tag.
int AcmCodec_ExtraBytes(const WAVEFORMATEX *format);
