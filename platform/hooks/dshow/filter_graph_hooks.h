// What tests may change in the DirectShow stand-in's filter graph.
#pragma once

#include "win/dshow.h"

// Called on a graph's streaming thread each time its picture renderer has
// given a picture back (start and end in 100 ns of media time), before the
// graph goes on with it.
typedef void (*FILTER_GRAPH_PICTURE_GIVEN_BACK)(REFERENCE_TIME start, REFERENCE_TIME end);

// Every graph calls 'given' from now on (null: nothing), so a test can hold
// the streaming thread where a busy machine may stall it.
void FilterGraph_SetPictureGivenBackHook(FILTER_GRAPH_PICTURE_GIVEN_BACK given);
