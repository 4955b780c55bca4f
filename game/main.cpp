// ひかりのパズル: the program's entry. Start-up, the loading screen and the
// main loop are in game_main.cpp.
#include "game_main.h"

int main() {
    return Game_WinMain();
}
