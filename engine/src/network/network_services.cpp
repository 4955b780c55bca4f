/*
 * Shutdown only writes a log line; message processing and socket-event handling do nothing and
 * return 0.
 */
#include "network/network.h"
#include "core/log.h"

int Network_Terminate(void) {
    Log_WriteUTF16(u"ネットワーク関連の終了処理を行います \n");
    return 0;
}

int Network_ProcessMessages(int) {
    return 0;
}
LRESULT Network_HandleSocketEvent(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}
