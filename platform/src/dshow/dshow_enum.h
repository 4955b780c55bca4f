// Enumerators over a snapshot: the pins of a filter, the filters of a graph,
// the media types of a pin, each taken when the enumerator is made.
#pragma once

#include "win/dshow.h"

#include <vector>

// Each takes over one reference per pin or filter, or the owned format
// blocks of the types, also when it fails (E_OUTOFMEMORY).
HRESULT DShow_NewPinEnum(std::vector<IPin *> pins, IEnumPins **out);
HRESULT DShow_NewFilterEnum(std::vector<IBaseFilter *> filters, IEnumFilters **out);
HRESULT DShow_NewTypeEnum(std::vector<AM_MEDIA_TYPE> types, IEnumMediaTypes **out);
