// Engine core: clocks, dates, random numbers, the log switch, asynchronous
// loading, and the matrix and vector types with their math. A null pointer
// where a call writes its answer is refused with -1, and nothing is written.
#pragma once

#include "derav/types.h"

#include <cstdint>

// ---- Time and date -----------------------------------------------------------

struct LOCAL_DATE_TIME {
    int32_t Year, Mon, Day, Hour, Min, Sec;
};

// Milliseconds of the multimedia timer, 0 to 2^31 - 1 (wraps after about 24.8
// days); -1 when the timer is not available.
int GetMillisecondCount(void);
// Microseconds: the performance counter when start-up chose it, else the
// millisecond timer times 1000; (uint64_t)-1 when neither is available.
uint64_t GetMicrosecondCount(void);
int GetLocalDateTime(LOCAL_DATE_TIME *out);

// ---- Random numbers ------------------------------------------------------------

// An int from 0 to maximum inclusive (maximum + 1 .. -1 for a maximum below -1).
int GetRandomUpTo(int maximum);

// ---- Log ---------------------------------------------------------------------

// 0 switches the log file off (made before start-up); any other value on.
int SetLogFileOutput(int flag);

// ---- Handles -------------------------------------------------------------------
// Graphs, sounds, music, fonts, masks, shaders, network connections and the
// other things the engine makes are reached through int handles: -1 means none
// (a failed creation answers -1), and a handle's value names its kind, its slot
// and a check number, so a deleted handle stays invalid even after its slot is
// reused. A handle lives until it is deleted or the engine ends; each kind
// holds a fixed number at once (fonts 40, the default font among them).

// Deletes a handle of any kind (sound, music, graph, font, mask, ...) and what
// it holds; 0, or -1 for a handle that is not valid. Kinds with calls of their
// own (DeleteGraph) take this one too.
int DeleteAnyHandle(int handle);

// ---- Asynchronous loading -------------------------------------------------------

// Non-zero makes later loads queue their work and return the handle at once.
int SetAsyncLoadByDefault(int flag);
int GetAsyncLoadByDefault(void);
// Loads still queued or running.
int GetPendingLoadCount(void);
// 1 while the handle's asynchronous load runs, 0 when ready, -1 when invalid.
int IsHandleLoading(int handle);

// ---- Matrices and vectors ---------------------------------------------------------
// Row-major, row vectors multiplied from the left (v' = v x M), translation in
// the last row, left-handed view space.

struct VECTOR {
    float x, y, z;
};
struct VECTOR_D {
    double x, y, z;
};
struct MATRIX {
    float m[4][4];
};
struct MATRIX_D {
    double m[4][4];
};
// Compact transposed form of a MATRIX whose fourth column is (0, 0, 0, 1):
// m[r][c] = M[c][r].
struct MATRIX_3X4 {
    float m[3][4];
};
struct MATRIX_3X4_D {
    double m[3][4];
};
// Unit normal (a, b, c) and d = -(normal . point on the plane).
struct PLANE_D {
    double a, b, c, d;
};
