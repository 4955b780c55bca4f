// The game's six pictures, drawn from code.
#pragma once

#include "canvas.h"

Canvas MakeJewelSheet(void);    // Parts.dds: cell 0 empty, kinds 1..5, the roulette jewel
Canvas MakeFrame(void);         // Frame.dds: 800 x 600 with the board window left open
Canvas MakeCheckTile(void);     // Check.dds: the 64 x 64 background tile
Canvas MakeTitle(void);         // Title.dds: the name over a veil, a panel for the menu
Canvas MakeCursors(void);       // Cursor.dds: arrow and pointing hand
Canvas MakeRouletteFrame(void); // Rouletteframe.dds: the window and, below it, the pointer
Canvas MakeIcon(void);          // the window icon: one jewel at 32 x 32
