// The Audio Compression Manager of msacm32.dll: streams that convert a
// compressed wave format into integer PCM. The engine loads the DLL at run
// time and takes these eight entry points from it.
#pragma once

#include "win/mmreg.h"
#include "win/mmsystem.h"

// Each handle is a pointer to its own incomplete struct, so a stream handle cannot be passed where
// a driver or object handle is expected without a cast.
struct HACMDRIVER__;
struct HACMSTREAM__;
struct HACMOBJ__;
typedef HACMDRIVER__ *HACMDRIVER;
typedef HACMSTREAM__ *HACMSTREAM;
typedef HACMOBJ__ *HACMOBJ;
typedef HACMSTREAM *LPHACMSTREAM;

// These are the MMRESULT values the calls return: zero is success, and the errors specific to the
// compression manager start at 512.
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define ACMERR_NOTPOSSIBLE 512u
#define ACMERR_BUSY 513u
#define ACMERR_UNPREPARED 514u

// Given to acmMetrics with a null object, this metric writes a DWORD holding the largest format
// size any driver uses, which sizes the destination buffer for acmFormatSuggest.
#define ACM_METRIC_MAX_SIZE_FORMAT 50

// Each flag makes acmFormatSuggest keep the destination field of that name as the caller filled it
// in, instead of choosing it.
#define ACM_FORMATSUGGESTF_WFORMATTAG 0x00010000
#define ACM_FORMATSUGGESTF_NCHANNELS 0x00020000
#define ACM_FORMATSUGGESTF_NSAMPLESPERSEC 0x00040000
#define ACM_FORMATSUGGESTF_WBITSPERSAMPLE 0x00080000

// With QUERY, acmStreamOpen only reports whether the conversion is possible and opens no stream.
#define ACM_STREAMOPENF_QUERY 0x00000001
#define ACM_STREAMOPENF_ASYNC 0x00000002
#define ACM_STREAMOPENF_NONREALTIME 0x00000004

// START marks a stream's first conversion and END its last, so the codec can flush what it holds;
// BLOCKALIGN converts only whole source blocks.
#define ACM_STREAMCONVERTF_BLOCKALIGN 0x00000004
#define ACM_STREAMCONVERTF_START 0x00000010
#define ACM_STREAMCONVERTF_END 0x00000020

// SOURCE asks for the destination bytes a given source length needs; DESTINATION asks the reverse.
#define ACM_STREAMSIZEF_SOURCE 0x00000000
#define ACM_STREAMSIZEF_DESTINATION 0x00000001

#define ACMSTREAMHEADER_STATUSF_DONE 0x00010000
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000
#define ACMSTREAMHEADER_STATUSF_INQUEUE 0x00100000

// cbStruct must hold the record's size before the header is prepared. After a conversion, the Used
// fields give the source bytes consumed and the output bytes written, and source bytes not
// consumed must be supplied again at the next call.
struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    BYTE *pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    BYTE *pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    // These words belong to the driver while the header is prepared.
    DWORD dwReservedDriver[15];
};

// These pointer types match the declarations below, for entry points fetched with GetProcAddress.
typedef MMRESULT(WINAPI *ACMFORMATSUGGEST)(HACMDRIVER had, WAVEFORMATEX *source, WAVEFORMATEX *destination,
                                           DWORD destinationBytes, DWORD flags);
typedef MMRESULT(WINAPI *ACMSTREAMOPEN)(LPHACMSTREAM stream, HACMDRIVER had, WAVEFORMATEX *source,
                                        WAVEFORMATEX *destination, void *filter, DWORD_PTR callback,
                                        DWORD_PTR instance, DWORD flags);
typedef MMRESULT(WINAPI *ACMSTREAMCLOSE)(HACMSTREAM stream, DWORD flags);
typedef MMRESULT(WINAPI *ACMMETRICS)(HACMOBJ object, UINT metric, void *value);
typedef MMRESULT(WINAPI *ACMSTREAMPREPAREHEADER)(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD flags);
typedef MMRESULT(WINAPI *ACMSTREAMCONVERT)(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD flags);
typedef MMRESULT(WINAPI *ACMSTREAMUNPREPAREHEADER)(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD flags);
typedef MMRESULT(WINAPI *ACMSTREAMSIZE)(HACMSTREAM stream, DWORD inputBytes, DWORD *outputBytes, DWORD flags);

MMRESULT WINAPI acmFormatSuggest(HACMDRIVER had, WAVEFORMATEX *source, WAVEFORMATEX *destination,
                                 DWORD destinationBytes, DWORD flags);
// The calls go in this order: open, prepare a header over the buffers, convert as often as needed,
// unprepare, then close.
MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER had, WAVEFORMATEX *source,
                              WAVEFORMATEX *destination, void *filter, DWORD_PTR callback, DWORD_PTR instance,
                              DWORD flags);
MMRESULT WINAPI acmStreamClose(HACMSTREAM stream, DWORD flags);
MMRESULT WINAPI acmMetrics(HACMOBJ object, UINT metric, void *value);
MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD flags);
MMRESULT WINAPI acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD flags);
MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER *header, DWORD flags);
MMRESULT WINAPI acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD *outputBytes, DWORD flags);
