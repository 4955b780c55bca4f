// msacm32.dll: streams from a compressed wave format to 16-bit PCM over the
// decoders of acm_codecs.cpp. A conversion takes all of its source bytes and
// hands out as much PCM as the destination holds; the rest waits for the
// next call.
#include "acm/acm_codecs.h"
#include "kernel/modules.h"
#include "win/msacm.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps one decoder and a queue of decoded PCM per stream handle. acmStreamOpen checks the formats
// and opens the codec. Each acmStreamConvert on a prepared header appends the header's decoded
// bytes to the queue, then copies whole destination blocks from the read offset onward. The calls
// run in the order open, prepare, convert as often as needed, unprepare, close. The eight entry
// points are exported by name through the module record at the end.
struct HACMSTREAM__ {
    uint32_t Magic;
    ACM_CODEC *Codec;
    WAVEFORMATEX Source;
    WAVEFORMATEX Destination;
    std::vector<uint8_t> Output; // PCM not yet handed out
    // Byte offset in Output of the first byte not yet copied to a caller; the bytes before it are
    // spent and are dropped once all of them are, or once more than 1 MiB are.
    size_t OutputRead;
};

namespace {

constexpr uint32_t STREAM_MAGIC = 0x4D434153; // "SACM"
// The answer to the largest-format query: room for the 30-byte MPEG layer-3
// format that is the only block sized from it. Compressed WAVE formats are
// read whole from their files and never sized from this answer.
constexpr DWORD MAX_FORMAT_SIZE = 32;

// acmStreamClose zeroes Magic before freeing, so every entry point rejects null and closed handles
// here.
bool ValidStream(HACMSTREAM s) {
    return s && s->Magic == STREAM_MAGIC;
}

// Builds the single PCM format a source decodes to: same channels and rate, 16 bits. For stereo at
// 44100 Hz that gives nBlockAlign 4 and nAvgBytesPerSec 176400. The codec layer judges the source
// together with its cbSize extra bytes.
bool SuggestedOutput(const WAVEFORMATEX *source, WAVEFORMATEX *out) {
    if (!AcmCodec_IsSupported(source, sizeof(WAVEFORMATEX) + source->cbSize)) return false;
    out->wFormatTag = WAVE_FORMAT_PCM;
    out->nChannels = source->nChannels;
    out->nSamplesPerSec = source->nSamplesPerSec;
    out->wBitsPerSample = 16;
    out->nBlockAlign = (WORD)(out->nChannels * 2);
    out->nAvgBytesPerSec = out->nBlockAlign * out->nSamplesPerSec;
    out->cbSize = 0;
    return true;
}

} // namespace

// Only the largest-format metric is answered; every other metric is refused.
MMRESULT WINAPI acmMetrics(HACMOBJ, UINT metric, void *value) {
    if (!value) return MMSYSERR_INVALPARAM;
    if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
    *(DWORD *)value = MAX_FORMAT_SIZE;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmFormatSuggest(HACMDRIVER, WAVEFORMATEX *source, WAVEFORMATEX *destination,
                                 DWORD destinationBytes, DWORD flags) {
    // At least 16 bytes, the fields up to wBitsPerSample, must fit; the copy below is cut to
    // destinationBytes, so cbSize is written only when all 18 bytes fit.
    if (!source || !destination || destinationBytes < 16) return MMSYSERR_INVALPARAM;
    WAVEFORMATEX out{};
    if (!SuggestedOutput(source, &out)) return ACMERR_NOTPOSSIBLE;
    // Each flag pins a field the caller filled in destination, and the suggestion fails unless
    // that field already matches.
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM)
        return ACMERR_NOTPOSSIBLE;
    if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) && destination->nChannels != out.nChannels)
        return ACMERR_NOTPOSSIBLE;
    if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && destination->nSamplesPerSec != out.nSamplesPerSec)
        return ACMERR_NOTPOSSIBLE;
    if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && destination->wBitsPerSample != 16)
        return ACMERR_NOTPOSSIBLE;
    std::memcpy(destination, &out, std::min<DWORD>(destinationBytes, sizeof(WAVEFORMATEX)));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER, WAVEFORMATEX *source,
                              WAVEFORMATEX *destination, void *filter, DWORD_PTR callback, DWORD_PTR,
                              DWORD flags) {
    if (!source || !destination) return MMSYSERR_INVALPARAM;
    // Only synchronous conversion with no filter and no callback is offered.
    if (filter || callback || (flags & ACM_STREAMOPENF_ASYNC)) return MMSYSERR_INVALFLAG;
    WAVEFORMATEX expected{};
    if (!SuggestedOutput(source, &expected)) return ACMERR_NOTPOSSIBLE;
    // The destination must match the suggested format; nAvgBytesPerSec and cbSize are not checked.
    if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->nChannels != expected.nChannels ||
        destination->nSamplesPerSec != expected.nSamplesPerSec || destination->wBitsPerSample != 16 ||
        destination->nBlockAlign != expected.nBlockAlign)
        return ACMERR_NOTPOSSIBLE;
    // A query only checks the formats, so stream may be null here.
    if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
    if (!stream) return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    ACM_CODEC *codec = AcmCodec_Open(source);
    if (!codec) return MMSYSERR_NOMEM;
    HACMSTREAM s = new (std::nothrow) HACMSTREAM__();
    if (!s) {
        AcmCodec_Close(codec);
        return MMSYSERR_NOMEM;
    }
    s->Magic = STREAM_MAGIC;
    s->Codec = codec;
    s->Source = *source;
    // The stream keeps the derived format, not the caller's record, so block alignment comes from
    // its own values.
    s->Destination = expected;
    s->OutputRead = 0;
    *stream = s;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamClose(HACMSTREAM stream, DWORD) {
    if (!ValidStream(stream)) return MMSYSERR_INVALHANDLE;
    stream->Magic = 0;
    AcmCodec_Close(stream->Codec);
    delete stream;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD) {
    if (!ValidStream(stream)) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst)
        return MMSYSERR_INVALPARAM;
    // Preparing only checks that both buffers are given and sets the flag that unprepare and
    // convert require.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD) {
    if (!ValidStream(stream)) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~(DWORD)ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD) {
    if (!ValidStream(stream)) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    // The used counts are reset first, so a failed feed reports no bytes taken or given.
    header->fdwStatus &= ~(DWORD)ACMSTREAMHEADER_STATUSF_DONE;
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    std::vector<uint8_t> &out = stream->Output;
    // When every queued byte has been handed out, the queue is emptied before new PCM is appended.
    if (stream->OutputRead > 0 && stream->OutputRead == out.size()) {
        out.clear();
        stream->OutputRead = 0;
    }
    if (!AcmCodec_Feed(stream->Codec, header->pbSrc, header->cbSrcLength, &out)) {
        header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
        return ACMERR_NOTPOSSIBLE;
    }
    // Every call takes all of its source bytes, even when the destination holds only part of the
    // result.
    header->cbSrcLengthUsed = header->cbSrcLength;
    size_t align = stream->Destination.nBlockAlign;
    // The room is rounded down to whole blocks: with 1023 bytes and 4-byte blocks, 1020 bytes are
    // given at most.
    size_t room = header->cbDstLength / align * align;
    size_t give = std::min(room, out.size() - stream->OutputRead);
    if (give) std::memcpy(header->pbDst, out.data() + stream->OutputRead, give);
    stream->OutputRead += give;
    header->cbDstLengthUsed = (DWORD)give;
    // Spent bytes are erased only past 1 MiB, which keeps the queue bounded without moving data on
    // every call.
    if (stream->OutputRead > (1u << 20)) {
        out.erase(out.begin(), out.begin() + (ptrdiff_t)stream->OutputRead);
        stream->OutputRead = 0;
    }
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

// Only the source-to-output estimate is offered, and the codec layer computes it from the source
// format.
MMRESULT WINAPI acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD *outputBytes, DWORD flags) {
    if (!ValidStream(stream)) return MMSYSERR_INVALHANDLE;
    if (!outputBytes) return MMSYSERR_INVALPARAM;
    if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_NOTSUPPORTED;
    *outputBytes = AcmCodec_EstimateOutput(&stream->Source, inputBytes);
    return MMSYSERR_NOERROR;
}

namespace {

// Pairs each exported name, as a string, with the address of the function of that name.
#define PROC(name)                                                                                           \
    { #name, Platform_ProcAddress(&name) }

const PLATFORM_PROC kMsacm32Procs[] = {
    PROC(acmFormatSuggest),       PROC(acmStreamOpen),    PROC(acmStreamClose),           PROC(acmMetrics),
    PROC(acmStreamPrepareHeader), PROC(acmStreamConvert), PROC(acmStreamUnprepareHeader), PROC(acmStreamSize),
};

#undef PROC

} // namespace

// The count is derived from the table, so adding an entry to kMsacm32Procs needs no other change.
extern const PLATFORM_MODULE g_Msacm32Module = {
    "msacm32.dll", kMsacm32Procs, (int)(sizeof(kMsacm32Procs) / sizeof(kMsacm32Procs[0])), nullptr};
