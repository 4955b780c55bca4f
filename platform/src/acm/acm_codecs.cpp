/*
 * Decodes A-law, mu-law, IMA ADPCM, Microsoft ADPCM and MPEG layer 3 into signed 16-bit PCM.
 * AcmCodec_IsSupported checks a format's fields, and that its extra bytes are present, before
 * AcmCodec_Open copies the format into an ACM_CODEC. The codec also keeps the ADPCM samples per
 * block and coefficient pairs, or an mpg123 handle in feed mode. AcmCodec_Feed then works by the
 * stored tag: the log formats map byte by byte, ADPCM gathers bytes in Pending and decodes only
 * whole nBlockAlign blocks, and MPEG pushes bytes into mpg123 and drains every frame it can give.
 * AcmCodec_Close releases the handle and the codec.
 */
#include "acm/acm_codecs.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

// Per-stream decoder state. Format holds only the fixed WAVEFORMATEX part, so the tag-specific
// values needed later are copied into the fields below at open.
struct ACM_CODEC {
    WAVEFORMATEX Format;
    std::vector<uint8_t> Pending;      // compressed bytes of an unfinished block
    std::vector<int16_t> Coefficients; // Microsoft ADPCM pairs
    // Frames each ADPCM block decodes to, counting the header samples; zero for the other tags.
    int SamplesPerBlock = 0;
    // Set only for MPEG layer 3; freed by AcmCodec_Close.
    mpg123_handle *Mpeg = nullptr;
};

namespace {

// Step-index change for each 4-bit code. The sign bit (8) has no effect on it, so both halves of
// the table are equal.
const int kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// 89 step sizes, which is why every step index is clamped to 0..88.
const int kImaStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Microsoft ADPCM delta scale per 4-bit code, in 256ths: code 0 gives 230/256 and shrinks the
// delta, while code 8 gives 768/256 and triples it.
const int kMsAdaptTable[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                               768, 614, 512, 409, 307, 230, 230, 230};

// Saturates to the int16 range instead of wrapping.
inline int16_t Clamp16(int v) {
    return (int16_t)std::clamp(v, -32768, 32767);
}
inline int16_t Read16(const uint8_t *p) {
    return (int16_t)(p[0] | p[1] << 8);
}
inline void Put16(std::vector<uint8_t> *out, int16_t v) {
    out->push_back((uint8_t)(v & 0xFF));
    out->push_back((uint8_t)((uint16_t)v >> 8));
}

// After the even bits are flipped with 0x55, bits 4-6 pick the segment and bits 0-3 the step.
// Segment 0 is linear, higher segments shift left by seg-1, and a set bit 7 means positive.
// Example: 0xD5 becomes 0x80, which is segment 0 and gives +8.
int16_t DecodeALaw(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return (int16_t)((a & 0x80) ? t : -t);
}

// The byte is stored inverted. The mantissa plus the 0x84 bias is shifted by bits 4-6, then the
// bias is removed; bit 7 set after inversion means negative. Example: 0xFF inverts to 0 and gives
// 0x84 - 0x84 = 0.
int16_t DecodeMuLaw(uint8_t u) {
    u = (uint8_t)~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (int16_t)((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// One IMA ADPCM block: per channel a 4-byte header (first sample, step
// index), then groups of 4 bytes per channel, 8 samples each, low nibble first.
void DecodeImaBlock(const ACM_CODEC *c, const uint8_t *block, std::vector<uint8_t> *out) {
    // AcmCodec_IsSupported allows at most two channels, which the two-entry arrays below rely on.
    int ch = c->Format.nChannels;
    int samples = c->SamplesPerBlock;
    int predictor[2], index[2];
    for (int i = 0; i < ch; i++) {
        predictor[i] = Read16(block + 4 * i);
        // Header byte 2 is the step index. It is clamped so that a damaged header cannot index
        // past the step table.
        index[i] = std::clamp((int)block[4 * i + 2], 0, 88);
    }
    size_t base = out->size();
    // The output grows by the whole block at once, SamplesPerBlock frames of ch samples, and is
    // then filled in place with the channels interleaved.
    out->resize(base + (size_t)samples * ch * 2);
    int16_t *pcm = (int16_t *)(out->data() + base);
    for (int i = 0; i < ch; i++)
        pcm[i] = (int16_t)predictor[i];
    const uint8_t *p = block + 4 * ch;
    // Each group gives 8 samples per channel after the header one. Mono with nBlockAlign 36 has 65
    // samples per block, so groups 0..7 cover samples 1..64.
    for (int group = 0; 1 + group * 8 < samples; group++) {
        for (int i = 0; i < ch; i++) {
            for (int k = 0; k < 8; k++) {
                int n = 1 + group * 8 + k;
                // Within a group each channel owns 4 consecutive bytes, and byte k/2 holds samples
                // k and k+1.
                uint8_t byte = p[(group * ch + i) * 4 + k / 2];
                int nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
                int step = kImaStepTable[index[i]];
                // diff is step/8, plus step/4, step/2 and step for code bits 0..2; bit 3 negates
                // it. Example: step 7 with code 5 gives 0 + 1 + 7 = 8.
                int diff = step >> 3;
                if (nibble & 1) diff += step >> 2;
                if (nibble & 2) diff += step >> 1;
                if (nibble & 4) diff += step;
                if (nibble & 8) diff = -diff;
                predictor[i] = Clamp16(predictor[i] + diff);
                index[i] = std::clamp(index[i] + kImaIndexTable[nibble], 0, 88);
                // This keeps writes within the frames reserved above; the predictor is still
                // updated either way.
                if (n < samples) pcm[n * ch + i] = (int16_t)predictor[i];
            }
        }
    }
}

// One Microsoft ADPCM block: per channel a predictor index, the delta and
// two history samples; then nibbles, high first, alternating channels.
bool DecodeMsBlock(const ACM_CODEC *c, const uint8_t *block, std::vector<uint8_t> *out) {
    // IsSupported limits this to two channels, matching the arrays.
    int ch = c->Format.nChannels;
    int coefCount = (int)c->Coefficients.size() / 2;
    int predictor[2], delta[2], s1[2], s2[2];
    for (int i = 0; i < ch; i++) {
        // Each header field is grouped across the channels: ch predictor bytes, then ch deltas,
        // then ch newer history samples, then ch older ones, which is 7 bytes per channel.
        predictor[i] = block[i];
        // A predictor beyond the format's coefficient pairs cannot be decoded, and AcmCodec_Feed
        // then fails.
        if (predictor[i] >= coefCount) return false;
        delta[i] = Read16(block + ch + 2 * i);
        s1[i] = Read16(block + 3 * ch + 2 * i);
        s2[i] = Read16(block + 5 * ch + 2 * i);
    }
    // The two history samples come out oldest first and before any nibble, so the block yields
    // SamplesPerBlock frames in all.
    for (int i = 0; i < ch; i++)
        Put16(out, (int16_t)s2[i]);
    for (int i = 0; i < ch; i++)
        Put16(out, (int16_t)s1[i]);
    const uint8_t *p = block + 7 * ch;
    // The other SamplesPerBlock - 2 frames take one nibble per channel each; IsSupported checked
    // that they fit in the block.
    int nibbles = (c->SamplesPerBlock - 2) * ch;
    for (int n = 0; n < nibbles; n++) {
        int i = n % ch;
        uint8_t byte = p[n / 2];
        // Even n takes the high nibble and odd n the low one. With stereo the channels alternate,
        // so each byte holds one sample of each channel.
        int nibble = (n & 1) ? byte & 0x0F : byte >> 4;
        // Codes 8..15 become -8..-1.
        int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        // The coefficients are in 256ths, hence the division by 256 below.
        int c1 = c->Coefficients[2 * predictor[i]], c2 = c->Coefficients[2 * predictor[i] + 1];
        // Damaged coefficients and deltas can be large: work in 64 bits.
        const long long predicted =
            ((long long)s1[i] * c1 + (long long)s2[i] * c2) / 256 + (long long)signedNibble * delta[i];
        int16_t sample = Clamp16((int)std::max<long long>(-32768, std::min<long long>(32767, predicted)));
        s2[i] = s1[i];
        s1[i] = sample;
        // The delta is scaled by the adapt entry for the raw code and kept within 16..2^24.
        // Example: delta 100 with code 8 becomes 100*768/256 = 300.
        delta[i] = (int)std::max<long long>(
            16, std::min<long long>(1 << 24, (long long)delta[i] * kMsAdaptTable[nibble] / 256));
        Put16(out, sample);
    }
    return true;
}

// call_once runs mpg123_init a single time, even when several codecs open at once, before any
// handle is made.
void MpegInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

int AcmCodec_ExtraBytes(const WAVEFORMATEX *f) {
    switch (f->wFormatTag) {
    case WAVE_FORMAT_MPEGLAYER3:
        return MPEGLAYER3_WFX_EXTRA_BYTES;
    case WAVE_FORMAT_IMA_ADPCM:
        return 2;
    case WAVE_FORMAT_ADPCM:
        return 4; // at least the samples per block and the coefficient count
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return 0;
    default:
        return -1;
    }
}

// The size checks make sure the extra bytes that AcmCodec_Open reads are present. The tag checks
// keep the block decoders' channel arrays and offsets inside one block.
bool AcmCodec_IsSupported(const WAVEFORMATEX *f, size_t formatBytes) {
    if (!f || formatBytes < sizeof(WAVEFORMATEX)) return false;
    int extra = AcmCodec_ExtraBytes(f);
    // cbSize must reach the tag's minimum, and all of its bytes must lie within formatBytes.
    if (extra < 0 || f->cbSize < extra || formatBytes < sizeof(WAVEFORMATEX) + f->cbSize) return false;
    if (f->nChannels < 1 || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000) return false;
    switch (f->wFormatTag) {
    case WAVE_FORMAT_MPEGLAYER3:
        return f->nChannels <= 2;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        // One byte per sample per channel, so a block is a single frame.
        return f->nChannels <= 8 && f->nBlockAlign == f->nChannels;
    case WAVE_FORMAT_IMA_ADPCM: {
        const IMAADPCMWAVEFORMAT *ima = (const IMAADPCMWAVEFORMAT *)f;
        int ch = f->nChannels;
        if (ch > 2 || f->wBitsPerSample != 4 || f->nBlockAlign < 4 * ch + 4 * ch) return false;
        if ((f->nBlockAlign - 4 * ch) % (4 * ch) != 0) return false;
        // Each channel needs a 4-byte header and at least one 4-byte group, and the data must be
        // whole groups. Example: stereo with nBlockAlign 2048 needs (2048-8)*8/8+1 = 2041 samples
        // per block.
        return ima->wSamplesPerBlock == (f->nBlockAlign - 4 * ch) * 8 / (4 * ch) + 1;
    }
    case WAVE_FORMAT_ADPCM: {
        const ADPCMWAVEFORMAT *ms = (const ADPCMWAVEFORMAT *)f;
        int ch = f->nChannels;
        if (ch > 2 || f->wBitsPerSample != 4 || f->nBlockAlign < 7 * ch) return false;
        // The 4-byte coefficient pairs must fit in cbSize after the 4 fixed bytes. Their count is
        // also the bound that DecodeMsBlock checks predictors against.
        if (ms->wNumCoef < 1 || ms->wNumCoef > 256 || f->cbSize < 4 + 4 * ms->wNumCoef) return false;
        if (ms->wSamplesPerBlock < 2) return false;
        // The block must hold the nibbles of its samples.
        return (size_t)(ms->wSamplesPerBlock - 2) * ch <= (size_t)(f->nBlockAlign - 7 * ch) * 2;
    }
    }
    return false;
}

// Expects a format that passed AcmCodec_IsSupported, because it reads the tag's extra fields
// without checking cbSize. It returns nullptr only when mpg123 cannot be set up.
ACM_CODEC *AcmCodec_Open(const WAVEFORMATEX *f) {
    ACM_CODEC *c = new ACM_CODEC();
    c->Format = *f;
    if (f->wFormatTag == WAVE_FORMAT_IMA_ADPCM)
        c->SamplesPerBlock = ((const IMAADPCMWAVEFORMAT *)f)->wSamplesPerBlock;
    if (f->wFormatTag == WAVE_FORMAT_ADPCM) {
        const ADPCMWAVEFORMAT *ms = (const ADPCMWAVEFORMAT *)f;
        c->SamplesPerBlock = ms->wSamplesPerBlock;
        for (int i = 0; i < ms->wNumCoef; i++) {
            ADPCMCOEFSET set;
            // memcpy reads the pair without depending on the alignment of the caller's buffer.
            std::memcpy(&set, (const uint8_t *)ms->aCoef + 4 * i, 4);
            c->Coefficients.push_back(set.iCoef1);
            c->Coefficients.push_back(set.iCoef2);
        }
    }
    if (f->wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
        MpegInitOnce();
        int err = 0;
        c->Mpeg = mpg123_new(nullptr, &err);
        if (!c->Mpeg) {
            delete c;
            return nullptr;
        }
        // A stream whose first frame carries the encoder's delay and padding
        // (the LAME tag) decodes to exactly the samples that were encoded, so
        // loops join without a gap; other streams give every frame whole.
        mpg123_param(c->Mpeg, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);
        mpg123_param(c->Mpeg, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // After clearing every output format, only the declared rate and channel layout as signed
        // 16-bit remain allowed.
        mpg123_format_none(c->Mpeg);
        if (mpg123_format(c->Mpeg, (long)f->nSamplesPerSec, f->nChannels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_open_feed(c->Mpeg) != MPG123_OK) {
            mpg123_delete(c->Mpeg);
            delete c;
            return nullptr;
        }
    }
    return c;
}

void AcmCodec_Close(ACM_CODEC *c) {
    if (!c) return;
    if (c->Mpeg) {
        mpg123_close(c->Mpeg);
        mpg123_delete(c->Mpeg);
    }
    delete c;
}

// Callers may split input anywhere: partial ADPCM blocks wait in Pending, and mpg123 buffers
// partial frames. Zero bytes is allowed.
bool AcmCodec_Feed(ACM_CODEC *c, const uint8_t *data, size_t bytes, std::vector<uint8_t> *out) {
    switch (c->Format.wFormatTag) {
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        for (size_t i = 0; i < bytes; i++)
            Put16(out, c->Format.wFormatTag == WAVE_FORMAT_ALAW ? DecodeALaw(data[i]) : DecodeMuLaw(data[i]));
        return true;
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM: {
        c->Pending.insert(c->Pending.end(), data, data + bytes);
        size_t align = c->Format.nBlockAlign, used = 0;
        // Blocks are decoded at an offset and the buffer is shifted once at the end. Example: with
        // nBlockAlign 36 and 100 pending bytes, two blocks decode and 28 bytes stay.
        while (c->Pending.size() - used >= align) {
            if (c->Format.wFormatTag == WAVE_FORMAT_IMA_ADPCM)
                DecodeImaBlock(c, c->Pending.data() + used, out);
            else if (!DecodeMsBlock(c, c->Pending.data() + used, out))
                return false;
            used += align;
        }
        c->Pending.erase(c->Pending.begin(), c->Pending.begin() + (ptrdiff_t)used);
        return true;
    }
    case WAVE_FORMAT_MPEGLAYER3: {
        // A call with no bytes skips the feed and only drains output that is already buffered.
        if (bytes > 0 && mpg123_feed(c->Mpeg, data, bytes) != MPG123_OK) return false;
        unsigned char chunk[16384];
        for (;;) {
            size_t done = 0;
            int r = mpg123_read(c->Mpeg, chunk, sizeof(chunk), &done);
            out->insert(out->end(), chunk, chunk + done);
            // A format notice or a full read means more may follow, so reading goes on until
            // mpg123 needs input or is done.
            if (r == MPG123_NEW_FORMAT || r == MPG123_OK) continue;
            if (r == MPG123_NEED_MORE || r == MPG123_DONE) return true;
            // Any other result is an error, and it counts as success only if this last read still
            // gave bytes.
            return done > 0;
        }
    }
    }
    return false;
}

// ADPCM rounds down to whole blocks. MPEG scales by PCM bytes per second over the declared average
// input rate, and gives 0 when that rate is 0. Example: 16000 bytes/s at 44100 Hz stereo turns
// 16000 bytes into 176400. The result saturates at 0xFFFFFFFF.
uint32_t AcmCodec_EstimateOutput(const WAVEFORMATEX *f, uint32_t inputBytes) {
    uint64_t out = 0;
    switch (f->wFormatTag) {
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        out = (uint64_t)inputBytes * 2;
        break;
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM: {
        int spb = f->wFormatTag == WAVE_FORMAT_IMA_ADPCM ? ((const IMAADPCMWAVEFORMAT *)f)->wSamplesPerBlock
                                                         : ((const ADPCMWAVEFORMAT *)f)->wSamplesPerBlock;
        out = (uint64_t)(inputBytes / f->nBlockAlign) * spb * f->nChannels * 2;
        break;
    }
    case WAVE_FORMAT_MPEGLAYER3:
        if (f->nAvgBytesPerSec)
            out = (uint64_t)inputBytes * f->nSamplesPerSec * f->nChannels * 2 / f->nAvgBytesPerSec;
        break;
    }
    return (uint32_t)std::min<uint64_t>(out, 0xFFFFFFFFu);
}
