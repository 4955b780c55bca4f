// The creators of the filter graph manager and of the filters the graph
// makes itself, registered with CoCreateInstance or used by Render.
#pragma once

#include "win/dshow.h"

HRESULT FilterGraph_CreateInstance(REFIID riid, void **out);
// False when DERAV_PLATFORM_NO_DSHOW=1 takes DirectShow away.
bool FilterGraph_IsAvailable(void);
// The Null Renderer (CLSID_NullRenderer): takes any media type and drops
// every sample, ending its stream like any renderer.
HRESULT NullRenderer_CreateInstance(REFIID riid, void **out);
// The default audio renderer Render ends PCM in (one reference).
HRESULT AudioRenderer_Create(IBaseFilter **out);
// The splitter and decoder of MPEG audio read from an IAsyncReader output
// pin (one reference); its output is 16-bit PCM.
HRESULT MpegAudioDecoder_Create(IBaseFilter **out);
// The rate a clock the graph handed its filters runs at (1 for any other).
double DShow_ClockRate(IReferenceClock *clock);

// Posted by a renderer to its graph's event sink as it takes a sample to
// render, before it renders it, with the sample as the first parameter; the
// renderer's state lock is held, so that a flush that follows comes after
// it. A graph counts its picture as shown from then on; no program sees the
// event.
#define EC_DSHOW_SAMPLE_TAKEN 0x7F01
