// How often the process has tried to start video (to open the window system
// for its windows and display queries), for tests: a start that failed is
// remembered and never tried again, so a display that refuses the program
// is asked once.
#pragma once

int Platform_VideoStartAttempts(void);
