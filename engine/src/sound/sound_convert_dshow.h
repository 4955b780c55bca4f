// MP3 decoded whole through a DirectShow graph: the helpers the decoder and
// its tests share.
#pragma once

#include "sound/sound_convert.h"
#include "win/dshow.h"

// The sample grabber's callback: appends the sample's bytes to the
// converter's PCM block, which grows in 1 MiB steps. Always 0.
HRESULT SoundConvert_DirectShowMP3_OnSample(IMediaSample *pSample, REFERENCE_TIME *StartTime,
                                            REFERENCE_TIME *StopTime, BOOL TypeChanged, void *UserData);
// The filter's first pin of the direction (0 input, 1 output), one
// reference held by the caller; null when it has none.
IPin *DirectShow_GetFilterPin(IBaseFilter *filter, int direction);
// 1 when the 16 bytes differ, else 0.
int IsDifferentGUID(const GUID &first, const GUID &second);
