// What tests may ask of the DirectMusic stand-in beyond the interface itself.
#pragma once

// Faults a test can make the stand-in report, each for the given number of
// calls from now on (0 ends it): CoCreateInstance of the DirectMusic loader
// or of the performance fails with REGDB_E_CLASSNOTREG, as on a system
// without DirectMusic.
enum DMUSIC_FAULT { DMUSIC_FAULT_CREATE_LOADER, DMUSIC_FAULT_CREATE_PERFORMANCE };
void DirectMusic_InjectFault(DMUSIC_FAULT fault, int count);

// How many times a sound font file has been read since the process began:
// a font is read once and then shared by every synthesiser that plays it.
int DirectMusic_SoundFontReads(void);
