// The event side of the network: the socket-event dispatcher, accepting,
// the block-framed receive and send through the two rings, the per-frame
// step, the log and shut-down. Every length that a peer sends is checked
// against the block limit before it sizes anything.
#include "text/format.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/winapi.h"
#include "network/network_internal.h"

#include <cstdarg>
#include <cstring>

NETWORK_STATE NETWORK;

namespace {

HANDLE_TYPE_RECORD &TypeRecord() {
    return HandleManageArray[DR_HANDLE_TYPE_NETWORK];
}

void Lock() {
    CRITICALSECTION_LOCK(&TypeRecord().CriticalSection);
}

void Unlock() {
    CriticalSection_Unlock(&TypeRecord().CriticalSection);
}

int WSAError() {
    return WinAPI.WSAGetLastErrorFunc ? WinSock_Entry<LPFN_WSAGETLASTERROR>(WinAPI.WSAGetLastErrorFunc)() : 0;
}

int Recv(SOCKET s, void *buffer, int length, int flags) {
    return WinSock_Entry<LPFN_RECV>(WinAPI.recvFunc)(s, (char *)buffer, length, flags);
}

int Send(SOCKET s, const void *data, int length) {
    return WinSock_Entry<LPFN_SEND>(WinAPI.sendFunc)(s, (const char *)data, length, 0);
}

void PumpWindow() {
    MSG msg;
    while (PeekMessageW(&msg, NETWORK.Window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Ends a connection the engine gives up on (a peer that broke the framing,
// a ring that cannot grow): no more of its data is read, its socket goes,
// and the program is told of the loss once, as of any other.
void Network_CloseForError(NETWORK_HANDLE_DATA *data) {
    data->ErrorState = 1;
    if (data->Socket != INVALID_SOCKET && WinAPI.closesocketFunc) {
        WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(data->Socket);
        data->Socket = INVALID_SOCKET;
    }
    if (data->Connected || data->Connecting) {
        data->Connected = 0;
        data->Connecting = 0;
        data->LostReported = 0;
    }
}

// A send that failed other than for a full socket: the connection carries
// nothing more, so what waits is dropped (and the handle can go once its
// loss is told).
void Network_SendFailed(NETWORK_HANDLE_DATA *data) {
    RINGBUFFER *ring = &data->SendBuffer;
    if (ring->DataSize > 0)
        Network_Log(u"送信に失敗したため送信待ちのデータ %d byte を破棄しました", ring->DataSize);
    ring->ReadOffset = ring->WriteOffset = ring->DataSize = 0;
    data->SendRemain = data->SendPrefixRemain = 0;
    data->SendBroken = 1;
}

// A block's length has come whole (RecvLength): the block begins. -1 when
// the length passes the block limit, which closes the connection before the
// length sizes anything.
int Network_BeginBlock(NETWORK_HANDLE_DATA *data) {
    data->RecvLengthHave = 0;
    // Little-endian on the wire, whatever the host's order.
    const uint8_t *length = data->RecvLength;
    uint32_t size = (uint32_t)length[0] | (uint32_t)length[1] << 8 | (uint32_t)length[2] << 16 |
                    (uint32_t)length[3] << 24;
    if (size > (uint32_t)NETWORK.MaxBlockSize) {
        Network_Log(u"受信したブロックの長さ %u byte が上限 %d byte を超えているため接続を閉じます", size,
                    NETWORK.MaxBlockSize);
        Network_CloseForError(data);
        return -1;
    }
    data->RecvRemain = data->RecvBlockSize = (int)size;
    return 0;
}

void Network_LogRingFailure(NETWORK_HANDLE_DATA *data) {
    Log_PrintfUTF16(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                    data->RecvBlockSize);
}

// Stores received bytes of the stream: lengths (kept across receives when
// one arrives in pieces) and the contents of blocks, into the ring. -1 when
// the connection was closed for a bad length or a ring that cannot grow.
int Network_TakeStream(NETWORK_HANDLE_DATA *data, const uint8_t *bytes, int count) {
    RINGBUFFER *ring = &data->RecvBuffer;
    for (int at = 0; at < count;) {
        if (data->RecvRemain == 0) {
            while (data->RecvLengthHave < 4 && at < count)
                data->RecvLength[data->RecvLengthHave++] = bytes[at++];
            if (data->RecvLengthHave < 4) break;
            if (Network_BeginBlock(data) != 0) return -1;
            if (data->RecvRemain == 0) continue; // an empty block adds nothing
        }
        int take = count - at < data->RecvRemain ? count - at : data->RecvRemain;
        if (RingBuffer_Reserve(ring, take) != 0) {
            Network_LogRingFailure(data);
            Network_CloseForError(data);
            return -1;
        }
        RingBuffer_Write(ring, bytes + at, take);
        at += take;
        data->RecvRemain -= take;
        if (data->RecvRemain == 0) data->RecvCompleteSize += data->RecvBlockSize;
    }
    return 0;
}

// Stores received bytes of the stream that already lie in the receive ring,
// count of them from its write offset: block contents stay where they are
// when no length lies between them, and are moved back over the lengths
// otherwise, which costs less than a receive for each block. -1 when the
// connection was closed for a bad length.
int Network_TakeInRing(NETWORK_HANDLE_DATA *data, int count) {
    RINGBUFFER *ring = &data->RecvBuffer;
    uint8_t *bytes = ring->Buffer + ring->WriteOffset;
    int kept = 0, result = 0;
    for (int at = 0; at < count;) {
        if (data->RecvRemain == 0) {
            while (data->RecvLengthHave < 4 && at < count)
                data->RecvLength[data->RecvLengthHave++] = bytes[at++];
            if (data->RecvLengthHave < 4) break;
            if (Network_BeginBlock(data) != 0) {
                result = -1;
                break;
            }
            continue;
        }
        int take = count - at < data->RecvRemain ? count - at : data->RecvRemain;
        if (kept != at) std::memmove(bytes + kept, bytes + at, (size_t)take);
        kept += take;
        at += take;
        data->RecvRemain -= take;
        if (data->RecvRemain == 0) data->RecvCompleteSize += data->RecvBlockSize;
    }
    // The whole blocks before a bad length stay readable.
    ring->WriteOffset += kept;
    ring->DataSize += kept;
    return result;
}

// A scatter read laid out for what is likely to come: the rest of the block
// into the ring, its successor's length aside, and then, as long as the room
// goes, blocks of the same length into the ring with their lengths aside. A
// stream of equal blocks then lands where it belongs, with no length to
// take out and nothing moved.
struct NETWORK_RECV_LAYOUT {
    WSABUF Pieces[16];
    int Count;
    int Asked;
    uint8_t Lengths[8][4];
};

void Network_LayOutReceive(NETWORK_HANDLE_DATA *data, uint8_t *at, int region, NETWORK_RECV_LAYOUT *layout) {
    int n = 0, inRing = region < data->RecvRemain ? region : data->RecvRemain, lengths = 0;
    layout->Pieces[n++] = WSABUF{(ULONG)inRing, (char *)at};
    // Only a read that may end the block asks for what follows it; the next
    // length comes even where the ring has no room left.
    if (inRing == data->RecvRemain) {
        layout->Pieces[n++] = WSABUF{4, (char *)layout->Lengths[lengths++]};
        int guess = data->RecvBlockSize;
        while (guess > 0 && inRing < region && n + 2 <= 16 && lengths < 8) {
            int piece = region - inRing < guess ? region - inRing : guess;
            layout->Pieces[n++] = WSABUF{(ULONG)piece, (char *)at + inRing};
            inRing += piece;
            if (piece < guess) break;
            layout->Pieces[n++] = WSABUF{4, (char *)layout->Lengths[lengths++]};
        }
    }
    layout->Count = n;
    layout->Asked = inRing + 4 * lengths;
}

// Takes count bytes that a laid-out read brought. While every length that
// came is the one guessed, the contents are in place. From the first that is
// not, what came after it lies where another length would have put it, and
// goes through the stream path from a copy. -1 when the connection was
// closed (a bad length, or no memory for the copy).
int Network_TakeLaidOut(NETWORK_HANDLE_DATA *data, const NETWORK_RECV_LAYOUT *layout, int count) {
    RINGBUFFER *ring = &data->RecvBuffer;
    int left = count;
    for (int i = 0; i < layout->Count && left > 0; i++) {
        int piece = (int)layout->Pieces[i].len < left ? (int)layout->Pieces[i].len : left;
        left -= piece;
        // Pieces alternate: contents in the ring, then a length aside.
        if (i % 2 == 0) {
            ring->WriteOffset += piece;
            ring->DataSize += piece;
            data->RecvRemain -= piece;
            if (data->RecvRemain == 0) data->RecvCompleteSize += data->RecvBlockSize;
            continue;
        }
        std::memcpy(data->RecvLength + data->RecvLengthHave, layout->Pieces[i].buf, (size_t)piece);
        data->RecvLengthHave += piece;
        if (data->RecvLengthHave < 4) break;
        int guessed = data->RecvBlockSize;
        if (Network_BeginBlock(data) != 0) return -1;
        if (data->RecvBlockSize == guessed || left == 0) continue;
        // The rest in the order it came, then through the stream path into
        // the ring (where the first of it lay).
        bool large = left > NETWORK_WORK_BUFFER_SIZE;
        uint8_t *copy = large ? (uint8_t *)Memory_Alloc((size_t)left, "DrNetwork", __LINE__)
                              : (uint8_t *)NETWORK.WorkBuffer;
        if (!copy) {
            Network_LogRingFailure(data);
            Network_CloseForError(data);
            return -1;
        }
        int copied = 0;
        for (int j = i + 1; j < layout->Count && copied < left; j++) {
            int part =
                (int)layout->Pieces[j].len < left - copied ? (int)layout->Pieces[j].len : left - copied;
            std::memcpy(copy + copied, layout->Pieces[j].buf, (size_t)part);
            copied += part;
        }
        int result = Network_TakeStream(data, copy, copied);
        if (large) Memory_Free(copy);
        return result;
    }
    return 0;
}

// Room in the receive ring for wanted more bytes. While the stored bytes do
// not wrap, the ring's storage is grown where it lies when the heap has free
// space after it: nothing is copied, and no memory is touched before data
// lands in it (touching fresh memory costs more than receiving into it).
// Otherwise it moves, as any ring grows. The new size leaves room for as
// much again as the ring holds, so a long block is moved only a few times.
int Network_GrowRecvRing(RINGBUFFER *ring, int wanted) {
    Network_RingBufferWrapOffsets(ring);
    if ((int64_t)ring->Capacity - ring->DataSize >= wanted) return 0;
    bool flat = ring->DataSize == 0 || ring->ReadOffset + ring->DataSize <= ring->Capacity;
    int64_t capacity = (int64_t)ring->DataSize * 3 / 2 + wanted + 1000;
    if (!flat || capacity > INT32_MAX) return RingBuffer_Reserve(ring, wanted);
    uint8_t *storage = (uint8_t *)Memory_Realloc(ring->Buffer, (size_t)capacity, "DrRingBuffer", __LINE__);
    if (!storage) return RingBuffer_Reserve(ring, wanted);
    ring->Buffer = storage;
    if (ring->DataSize == 0) ring->ReadOffset = 0;
    ring->WriteOffset = ring->ReadOffset + ring->DataSize;
    ring->Capacity = (int32_t)capacity;
    return 0;
}

// Step 4 of the receive: what waits in the socket into the receive ring, as
// blocks with their lengths removed. Between small blocks one receive into
// the work buffer takes the next lengths and small blocks whole (every
// receive is a system call, and every one that leaves data behind is told
// again). The rest of a block goes straight into the ring, and the same
// receive takes what follows it into the free room behind it (the scatter
// read puts the lengths aside, the plain receive has them taken out in the
// ring), so a stream of long blocks costs one receive for as many blocks as
// the pass allows: every receive is a system call, and on loopback it also
// carries the window update that the peer handles. The ring grows with what
// arrives rather than by the length the peer announced.
int Network_ReceiveBlocks(NETWORK_HANDLE_DATA *data) {
    RINGBUFFER *ring = &data->RecvBuffer;
    for (int taken = 0;;) {
        // A notification's receive stops while enough whole blocks wait
        // unread; the per-frame step's takes a bounded amount more, so a
        // program that waits for more than that still gets it.
        if ((data->RecvFramePass ? taken : data->RecvCompleteSize) >= NETWORK_RECV_PASS_LIMIT) {
            data->RecvDeferred = 1;
            return 0;
        }
        // No block begins while whole blocks worth the block limit wait.
        bool blockBegins = data->RecvRemain == 0 || data->RecvRemain == data->RecvBlockSize;
        if (blockBegins && ring->DataSize >= NETWORK.MaxBlockSize) {
            data->RecvThrottled = 1;
            return 0;
        }
        int count, asked;
        if (data->RecvRemain == 0) {
            uint8_t *stage = (uint8_t *)NETWORK.WorkBuffer;
            // After a long block, likely another: only its length, so that
            // its contents go straight into the ring and not through here.
            asked = data->RecvBlockSize >= NETWORK_LONG_BLOCK ? 4 - data->RecvLengthHave
                                                              : NETWORK_WORK_BUFFER_SIZE;
            count = Recv(data->Socket, stage, asked, 0);
            // 0 is the peer's end, which FD_CLOSE tells.
            if (count <= 0) return 0;
            if (Network_TakeStream(data, stage, count) != 0) return -1;
        } else {
            // Past the block's rest the same receive takes what follows it
            // (lengths and the next blocks), within what is left of the
            // pass and of the block limit.
            int pass = NETWORK_RECV_PASS_LIMIT - (data->RecvFramePass ? taken : data->RecvCompleteSize);
            int64_t beyond = (int64_t)NETWORK.MaxBlockSize - ring->DataSize - data->RecvRemain;
            int64_t extra = pass - data->RecvRemain < beyond ? pass - data->RecvRemain : beyond;
            int64_t want = data->RecvRemain + (extra > 0 ? extra : 0);
            int step = ring->DataSize > NETWORK_RECV_GROW_STEP ? ring->DataSize : NETWORK_RECV_GROW_STEP;
            if (Network_GrowRecvRing(ring, want < step ? (int)want : step) != 0) {
                Network_LogRingFailure(data);
                Network_CloseForError(data);
                return -1;
            }
            Network_RingBufferWrapOffsets(ring);
            // The free room that lies in one piece at the write offset (what
            // lies beyond the ring's end comes in the next pass).
            bool wrapped = ring->WriteOffset < ring->ReadOffset ||
                           (ring->WriteOffset == ring->ReadOffset && ring->DataSize > 0);
            int room = (wrapped ? ring->ReadOffset : ring->Capacity) - ring->WriteOffset;
            int region = want < room ? (int)want : room;
            uint8_t *at = ring->Buffer + ring->WriteOffset;
            if (NETWORK.WSARecvFunc) {
                NETWORK_RECV_LAYOUT layout;
                Network_LayOutReceive(data, at, region, &layout);
                asked = layout.Asked;
                DWORD got = 0, flags = 0;
                if (WinSock_Entry<LPFN_WSARECV>(NETWORK.WSARecvFunc)(data->Socket, layout.Pieces,
                                                                     (DWORD)layout.Count, &got, &flags,
                                                                     nullptr, nullptr) != 0 ||
                    got == 0)
                    return 0;
                count = (int)got;
                if (Network_TakeLaidOut(data, &layout, count) != 0) return -1;
            } else {
                asked = region;
                count = Recv(data->Socket, at, region, 0);
                if (count <= 0) return 0;
                if (Network_TakeInRing(data, count) != 0) return -1;
            }
        }
        taken += count;
        Network_ProcessMessages(0);
        // A receive that took all it asked for may have left more waiting.
        if (!(count > 0 && count == asked)) return 0;
    }
}

// The pieces in order as one gather write; without WSASend, one send after
// another until one falls short. The count that went, or -1.
int SendPieces(SOCKET socket, WSABUF *pieces, int count) {
    if (NETWORK.WSASendFunc) {
        DWORD sent = 0;
        if (WinSock_Entry<LPFN_WSASEND>(NETWORK.WSASendFunc)(socket, pieces, (DWORD)count, &sent, 0, nullptr,
                                                             nullptr) != 0)
            return -1;
        return (int)sent;
    }
    int total = 0;
    for (int i = 0; i < count; i++) {
        int sent = Send(socket, pieces[i].buf, (int)pieces[i].len);
        if (sent < 0) return total > 0 ? total : -1;
        total += sent;
        if (sent < (int)pieces[i].len) break;
    }
    return total;
}

// Step 4 of the send: the queued bytes as blocks into the socket, each
// block's length and contents (in one or two pieces of the ring) in one
// call, so that a small block leaves as one segment.
void Network_SendBlocks(NETWORK_HANDLE_DATA *data) {
    RINGBUFFER *ring = &data->SendBuffer;
    for (;;) {
        if (data->SendRemain == 0 && data->SendPrefixRemain == 0) {
            // A new block carries everything queued at this moment.
            data->SendRemain = ring->DataSize;
            data->SendPrefixRemain = 4;
        }
        WSABUF pieces[3];
        int count = 0, asked = 0;
        uint8_t length[4];
        if (data->SendPrefixRemain > 0) {
            // No byte of the contents goes before the whole length.
            uint32_t size = (uint32_t)data->SendRemain;
            for (int i = 0; i < 4; i++)
                length[i] = (uint8_t)(size >> (8 * i));
            pieces[count++] =
                WSABUF{(ULONG)data->SendPrefixRemain, (char *)length + 4 - data->SendPrefixRemain};
            asked += data->SendPrefixRemain;
        }
        Network_RingBufferWrapOffsets(ring);
        int tail = ring->Capacity - ring->ReadOffset;
        int first = data->SendRemain < tail ? data->SendRemain : tail;
        int second = data->SendRemain - first;
        if (first > 0) pieces[count++] = WSABUF{(ULONG)first, (char *)ring->Buffer + ring->ReadOffset};
        if (second > 0) pieces[count++] = WSABUF{(ULONG)second, (char *)ring->Buffer};
        asked += first + second;
        int sent = SendPieces(data->Socket, pieces, count);
        if (sent < 0) {
            if (WSAError() != WSAEWOULDBLOCK) {
                Network_SendFailed(data);
            } else if (data->SendPrefixRemain == 4) {
                // Nothing of the block went: the next pass starts it afresh
                // with whatever is queued by then.
                data->SendRemain = data->SendPrefixRemain = 0;
            }
            return;
        }
        int prefixSent = sent < data->SendPrefixRemain ? sent : data->SendPrefixRemain;
        data->SendPrefixRemain -= prefixSent;
        int dataSent = sent - prefixSent;
        if (second > 0 && dataSent >= first)
            ring->ReadOffset = dataSent - first;
        else
            ring->ReadOffset += dataSent;
        ring->DataSize -= dataSent;
        data->SendRemain -= dataSent;
        Network_ProcessMessages(0);
        if (!(sent == asked && ring->DataSize > 0)) return;
    }
}

} // namespace

int Network_SendNow(NETWORK_HANDLE_DATA *data, const void *bytes, int length) {
    RINGBUFFER *ring = &data->SendBuffer;
    // Room for what the socket may leave before anything goes: a block that
    // has begun on the wire cannot be taken back. The empty ring starts
    // again at its start, in memory already touched.
    ring->ReadOffset = ring->WriteOffset = 0;
    if (RingBuffer_Reserve(ring, length) != 0) return -1;
    uint8_t prefix[4];
    for (int i = 0; i < 4; i++)
        prefix[i] = (uint8_t)((uint32_t)length >> (8 * i));
    WSABUF pieces[2] = {WSABUF{4, (char *)prefix}, WSABUF{(ULONG)length, (char *)bytes}};
    int sent = SendPieces(data->Socket, pieces, 2);
    if (sent < 0) {
        if (WSAError() != WSAEWOULDBLOCK) {
            // As a queued block whose send failed: nothing more goes.
            Network_SendFailed(data);
            return 0;
        }
        sent = 0;
    }
    int prefixSent = sent < 4 ? sent : 4, dataSent = sent - prefixSent;
    if (dataSent == length) return 0;
    RingBuffer_Write(ring, (const uint8_t *)bytes + dataSent, length - dataSent);
    // A block that began goes on from here at the next FD_WRITE; one that
    // did not begins afresh then, with whatever is queued by then.
    if (sent > 0) {
        data->SendPrefixRemain = 4 - prefixSent;
        data->SendRemain = length - dataSent;
    }
    return 0;
}

NETWORK_HANDLE_DATA *Network_GetHandleData(int NetHandle) {
    if (NetHandle < 0 || (NetHandle & DR_HANDLE_TYPEBITS_MASK) != DR_HANDLE_TYPE_NETWORK
                                                                      << DR_HANDLE_TYPE_SHIFT)
        return nullptr;
    HANDLE_HEADER *header;
    if (!Handle_CheckValid(NetHandle, &header) || header->ASyncLoadCount != 0) return nullptr;
    return (NETWORK_HANDLE_DATA *)header;
}

int Network_RingBufferWrapOffsets(RINGBUFFER *ring) {
    if (ring->ReadOffset == ring->Capacity) ring->ReadOffset = 0;
    if (ring->WriteOffset == ring->Capacity) ring->WriteOffset = 0;
    return 0;
}

int Network_Log(const char16_t *format, ...) {
    char16_t text[512];
    va_list args;
    va_start(args, format);
    if (CharCode_GetDefaultCharFormat() == 0 || CharCode_GetDefaultWCharFormat() == 0)
        CharCode_SetupDefaultFormats();
    text[0] = 0;
    CharCode_vsnprintf(CHARCODE_UTF16LE, 1, CharCode_GetDefaultCharFormat(), CharCode_GetDefaultWCharFormat(),
                       text, 512, format, args);
    va_end(args);
    Log_PrintfUTF16(u"ネットワークログ。%s[%d]", text, WSAError());
    return -1;
}

LRESULT Network_HandleSocketEvent(HWND, UINT, WPARAM wParam, LPARAM lParam) {
    // Without type 10 no handle can hold the socket.
    bool registered = TypeRecord().InitializeFlag != 0;
    if (registered) Lock();
    NETWORK_HANDLE_DATA *data = nullptr;
    for (HANDLE_LIST_NODE *node = registered ? TypeRecord().ListFirst.Next : nullptr; node && node->Next;
         node = node->Next) {
        NETWORK_HANDLE_DATA *candidate = (NETWORK_HANDLE_DATA *)node->Data;
        if (candidate && candidate->Socket == (SOCKET)wParam) {
            data = candidate;
            break;
        }
    }
    if (!data) {
        if (registered) Unlock();
        Log_WriteUTF16(u"通信エラー No.1\n");
        return 0;
    }
    int event = WSAGETSELECTEVENT(lParam), error = WSAGETSELECTERROR(lParam);
    LRESULT result = 1;
    if (data->EventsDeferred) {
        if (event == FD_READ) data->ReadPending = 1;
        if (event == FD_WRITE) data->WritePending = 1;
    } else {
        switch (event) {
        case FD_READ:
            RecvSocket(data->Header.Handle);
            break;
        case FD_WRITE:
            SendSocket(data->Header.Handle);
            break;
        case FD_ACCEPT:
            result = AcceptNetWork();
            break;
        case FD_CONNECT:
            if (error == 0) {
                data->Connected = 1;
                data->Connecting = 0;
            } else {
                data->ConnectError = error;
            }
            break;
        case FD_CLOSE:
            // Lost for the program; what it still answers goes out while
            // the socket takes it.
            if (data->Connected) data->LostReported = 0;
            data->Connected = 0;
            data->PeerClosed = 1;
            break;
        default:
            break;
        }
    }
    Unlock();
    return result;
}

int AcceptNetWork(void) {
    if (!NETWORK.Initialized) return -1;
    Lock();
    Network_ProcessMessages(0);
    int result = -1;
    NETWORK_HANDLE_DATA *listen = Network_GetHandleData(NETWORK.ListenHandle);
    if (listen) {
        sockaddr_in6 address6{};
        sockaddr_in address4{};
        int length = listen->IsIPv6 ? (int)sizeof address6 : (int)sizeof address4;
        sockaddr *address = listen->IsIPv6 ? (sockaddr *)&address6 : (sockaddr *)&address4;
        SOCKET socket = WinSock_Entry<LPFN_ACCEPT>(WinAPI.acceptFunc)(listen->Socket, address, &length);
        if (socket == INVALID_SOCKET) {
            Network_Log(u"acceptに失敗しました");
        } else {
            int handle = Network_CreateSocketHandle(socket, listen->IsIPv6);
            NETWORK_HANDLE_DATA *data = Network_GetHandleData(handle);
            if (!data) {
                // The record could not be made: the connection goes again.
                WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(socket);
                Log_WriteUTF16(u"accept 用のハンドル作成に失敗しました \n");
            } else {
                Network_SetNoDelay(socket);
                data->Connected = 1;
                data->AcceptedFlag = 1;
                data->AcceptReported = 0; // news for GetNewAcceptNetWork
                if (listen->IsIPv6) {
                    std::memcpy(data->IPv6Address, &address6.sin6_addr, 16);
                    data->ScopeId = address6.sin6_scope_id;
                    data->Port = address6.sin6_port;
                } else {
                    std::memcpy(data->IPv4Address, &address4.sin_addr, 4);
                    data->Port = address4.sin_port;
                }
                if (WinSock_Entry<LPFN_WSAASYNCSELECT>(WinAPI.WSAAsyncSelectFunc)(
                        socket, NETWORK.Window, NETWORK_SOCKET_MESSAGE, FD_READ | FD_WRITE | FD_CLOSE) ==
                    -1) {
                    Network_Log(u"WSAAsyncSelectのエラー in AcceptNetWork");
                    Handle_Delete(handle);
                } else {
                    result = 1;
                }
            }
        }
    }
    Unlock();
    return result;
}

int RecvSocket(int NetHandle) {
    if (!NETWORK.Initialized) return -1;
    Lock();
    int result = -1;
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NetHandle);
    if (data && data->RecvInProgress) {
        // Served once the running receive of this handle returns.
        data->ReadPending = 1;
        data = nullptr;
    }
    if (!data || data->EventsDeferred) {
        Unlock();
        return -1;
    }
    do {
        data->ReadPending = 0;
        data->RecvInProgress = 1;
        Network_ProcessMessages(0);
        if (!data->IsValid) {
            Log_WriteUTF16(u"有効なネットワークハンドルではありません in RecvSocket\n");
            result = -1;
        } else if (data->ErrorState) {
            Log_WriteUTF16(u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
            result = -1;
        } else if (!data->MessageMode) {
            result = 0;
        } else {
            result = Network_ReceiveBlocks(data);
        }
        data->RecvInProgress = 0;
        // A receive that left the rest for later is not run again for the
        // notifications that came meanwhile.
    } while (data->ReadPending && result == 0 && !data->EventsDeferred && !data->RecvDeferred);
    Unlock();
    return result < 0 ? -1 : 0;
}

int SendSocket(int NetHandle) {
    if (!NETWORK.Initialized) return -1;
    Lock();
    int result = -1;
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NetHandle);
    if (data && data->SendInProgress) {
        data->WritePending = 1;
        data = nullptr;
    }
    if (!data || data->EventsDeferred) {
        Unlock();
        return -1;
    }
    do {
        data->WritePending = 0;
        data->SendInProgress = 1;
        Network_ProcessMessages(0);
        result = 0;
        if (!data->IsValid) {
            Log_WriteUTF16(u"有効なネットワークハンドルではありません in SendSocket\n");
            result = -1;
        } else if (data->ErrorState) {
            Log_WriteUTF16(u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
            result = -1;
        } else if (data->MessageMode && data->SendBuffer.DataSize > 0) {
            Network_SendBlocks(data);
        }
        data->SendInProgress = 0;
    } while (data->WritePending && result == 0 && !data->EventsDeferred);
    Unlock();
    return result < 0 ? -1 : 0;
}

namespace {

// The per-frame step's receives: those left for it by a receive that
// stopped at the pass limit. Handles are collected first and each found
// again, as a receive pumps the window.
void ReceiveDeferred() {
    int handles[64], count = 0;
    for (HANDLE_LIST_NODE *node = TypeRecord().ListFirst.Next; node && node->Next && count < 64;
         node = node->Next) {
        NETWORK_HANDLE_DATA *data = (NETWORK_HANDLE_DATA *)node->Data;
        if (data && data->RecvDeferred && !data->RecvInProgress) handles[count++] = node->Handle;
    }
    for (int i = 0; i < count; i++) {
        NETWORK_HANDLE_DATA *data = Network_GetHandleData(handles[i]);
        if (!data || !data->RecvDeferred) continue;
        if (data->RecvReadSinceFrame) {
            data->RecvReadSinceFrame = 0;
            continue;
        }
        data->RecvDeferred = 0;
        data->RecvFramePass = 1;
        RecvSocket(handles[i]);
        data->RecvFramePass = 0;
    }
}

} // namespace

int Network_ProcessMessages(int DeleteLost) {
    if (!NETWORK.Initialized) return 0;
    // Without a window (scripted sockets) only the deferred receives run.
    if (!NETWORK.Window) {
        if (DeleteLost != 1) return 0;
        Lock();
        ReceiveDeferred();
        Unlock();
        return 0;
    }
    Lock();
    if (DeleteLost == 1) {
        HANDLE_LIST_NODE *node = TypeRecord().ListFirst.Next;
        while (node && node->Next) {
            HANDLE_LIST_NODE *next = node->Next;
            NETWORK_HANDLE_DATA *data = (NETWORK_HANDLE_DATA *)node->Data;
            // A handle being served further up the stack stays until it returns.
            // A lost connection goes once the program has been told, and
            // once what it answered has left (or can no longer leave).
            bool told = data && !data->Connected && data->LostReported;
            bool flushed = data && (data->SendBuffer.DataSize == 0 || data->ErrorState || data->SendBroken);
            if (told && flushed && data->IsValid && !data->RecvInProgress && !data->SendInProgress &&
                (data->AutoDeleteLost || data->ErrorState))
                Handle_Delete(node->Handle);
            node = next;
        }
    }
    PumpWindow();
    if (DeleteLost == 1) ReceiveDeferred();
    Unlock();
    return 0;
}

int Network_HasNews(void) {
    if (!NETWORK.Initialized || !TypeRecord().InitializeFlag) return 0;
    Lock();
    int news = 0;
    for (HANDLE_LIST_NODE *node = TypeRecord().ListFirst.Next; node && node->Next && !news;
         node = node->Next) {
        const NETWORK_HANDLE_DATA *data = (const NETWORK_HANDLE_DATA *)node->Data;
        if (!data || !data->IsValid || node->Handle == NETWORK.ListenHandle) continue;
        if (data->AcceptedFlag && !data->AcceptReported)
            news = 1;
        else if (!data->IsUDP && !data->Connected && !data->Connecting && !data->LostReported)
            news = 1;
        else if (data->MessageMode)
            news = data->RecvCompleteSize > 0 || data->RecvDeferred || data->RecvThrottled;
        else if (data->Socket != INVALID_SOCKET && (data->Connected || data->IsUDP)) {
            // Outside block mode the bytes wait in the socket, told once.
            char byte;
            int got = Recv(data->Socket, &byte, 1, MSG_PEEK);
            news = got >= 0 || WSAError() == WSAEMSGSIZE;
        }
    }
    Unlock();
    return news;
}

int Network_Terminate(void) {
    if (!NETWORK.Initialized) return 0;
    Network_Log(u"ネットワーク関連の終了処理を行います \n");
    if (NETWORK.Thread) {
        NETWORK.ThreadEndRequest = 1;
        while (!NETWORK.ThreadEnded)
            Thread_Sleep(1);
        CloseHandle(NETWORK.Thread);
        NETWORK.Thread = nullptr;
    }
    Handle_TerminateType(DR_HANDLE_TYPE_NETWORK);
    if (NETWORK.WorkBuffer) {
        Memory_Free(NETWORK.WorkBuffer);
        NETWORK.WorkBuffer = nullptr;
    }
    if (NETWORK.Window) {
        PostMessageW(NETWORK.Window, WM_CLOSE, 0, 0);
        if (!NETWORK.WindowPumpedElsewhere) PumpWindow();
    }
    std::memset(&NETWORK, 0, sizeof NETWORK);
    if (WinAPI.WSACleanupFunc) WinSock_Entry<LPFN_WSACLEANUP>(WinAPI.WSACleanupFunc)();
    Network_Log(u"ネットワーク関連の終了処理は完了しました\n");
    return 0;
}
