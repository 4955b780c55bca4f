// DeRav: the engine's public interface. A game includes this header only.
// Each subsystem's public functions stand in their own header below, which
// can be read top to bottom as that subsystem's manual.
#pragma once

#include "derav/types.h"
#include "derav/image.h"
#include "derav/core.h"
#include "derav/file.h"
#include "derav/graphics.h"
#include "derav/shader.h"
#include "derav/filter.h"
#include "derav/font.h"
#include "derav/window.h"
#include "derav/sound.h"
#include "derav/movie.h"
#include "derav/network.h"
#include "derav/input.h"
