// The host half's socket table, shared by the calls (host_socket.cpp) and
// the notification (async_select.cpp). One mutex guards the table; a thread
// that waits for changes waits without it and re-finds each socket by id after.
#pragma once

#include "net/net_internal.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

enum NETSOCK_STATE {
    NETSOCK_STATE_IDLE,       // created or bound
    NETSOCK_STATE_CONNECTING, // a non-blocking connect is under way
    NETSOCK_STATE_CONNECTED,  // a stream socket that can carry data
    NETSOCK_STATE_LISTENING,
    NETSOCK_STATE_FAILED, // its connect failed
};

// A look left for later: none, left since the last look at a queue, or left
// before it (made at the next).
enum { NETSOCK_LOOK_NONE, NETSOCK_LOOK_FRESH, NETSOCK_LOOK_AGED };

struct NETSOCK_ENTRY {
    NETSOCK_ID Id = 0;
    int Fd = -1;
    int Type = NETSOCK_STREAM;
    int Family = 4;
    NETSOCK_STATE State = NETSOCK_STATE_IDLE;
    bool NonBlocking = false;
    // Notification: the window, its message and the events asked for.
    void *Window = nullptr;
    unsigned Message = 0;
    long Events = 0;
    // Events that may be posted now. Posting one disarms it; the call that
    // the platform names re-arms it (recv for FD_READ, a blocked send for
    // FD_WRITE, accept for FD_ACCEPT), so each condition is told once.
    long Armed = 0;
    bool ClosePosted = false; // FD_CLOSE goes out once
    bool CloseWait = false;   // the peer has closed; unread data comes first
    bool Watched = false;     // in the notification's epoll set
    // The thread of the window: a receive on that thread that may have left
    // data behind leaves the look for it to that thread's next look at its
    // queue (see NetSock_LookLaterLocked).
    unsigned long WindowThread = 0;
    int LookDue = 0; // NETSOCK_LOOK_*
};

struct NETSOCK_TABLE {
    std::mutex Lock;
    int StartCount = 0;
    NETSOCK_ID NextId = 0x100;
    std::map<NETSOCK_ID, std::unique_ptr<NETSOCK_ENTRY>> Sockets;
    // Sockets whose look is left to the next look at a queue (LookDue set).
    std::vector<NETSOCK_ID> LooksDue;
};

extern NETSOCK_TABLE g_NetSock;

// With the table locked.
NETSOCK_ENTRY *NetSock_FindLocked(NETSOCK_ID id);
// Puts the socket into the notification's set, or takes it out when
// it has no window, after its window or events changed.
void NetSock_WatchLocked(NETSOCK_ENTRY *e);
// Posts at once what holds now of the events that are armed: the caller
// that re-armed an event looks for itself, as the set tells only changes.
void NetSock_CheckLocked(NETSOCK_ENTRY *e);
// Sets up the notification at the first start: 0, or -1.
int NetSock_StartNotifyLocked(void);
// Takes the outcome of a non-blocking connect: 0 or the negated error.
int NetSock_FinishConnectLocked(NETSOCK_ENTRY *e);
// FD_READ re-armed after a receive that filled what it asked for, so that
// data may remain: the look that tells it is left to the next time the
// window's thread looks at or waits for its queue when this is that thread
// (a program that goes on receiving makes the look needless), made now
// otherwise.
void NetSock_LookLaterLocked(NETSOCK_ENTRY *e);
// The thread that owns a window (0 for none).
unsigned long NetSock_WindowThread(void *window);
// At the last end, before every socket is closed.
void NetSock_UnwatchAllLocked(void);
