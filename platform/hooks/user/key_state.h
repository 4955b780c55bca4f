// The key state that GetKeyState and GetKeyboardState report, set as the user
// stand-in sets it when SDL reports a key. Tests use this hook to press keys
// without a keyboard.
#pragma once

void User_SetKeyState(int vk, bool down);
