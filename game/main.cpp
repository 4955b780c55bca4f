// ひかりのパズル: the program's entry. Start-up, the loading screen and the
// main loop are in game_main.cpp.
int Game_WinMain(void);

int main() {
    return Game_WinMain();
}
