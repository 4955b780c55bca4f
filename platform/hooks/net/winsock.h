// The entry points of the WinSock stand-in under names of their own; the
// engine reaches them as "ws2_32.dll" through GetProcAddress, tests directly.
#pragma once

#include "win/winsock2.h"
#include "win/ws2tcpip.h"

// Declares the WinSock calls under a WS2_ prefix, each with the WinSock signature and the WINAPI
// convention, so that an address looked up for the plain name can be cast to the WinSock function
// type and called. As in WinSock, WSAStartup comes before any other socket call, and each start
// that succeeds is matched by a WSACleanup. A call that fails returns SOCKET_ERROR or
// INVALID_SOCKET and leaves its code for WSAGetLastError.
int WINAPI WS2_WSAGetLastError(void);
void WINAPI WS2_WSASetLastError(int error);
int WINAPI WS2_WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WINAPI WS2_WSACleanup(void);
int WINAPI WS2_WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, LONG lEvent);
SOCKET WINAPI WS2_socket(int af, int type, int protocol);
int WINAPI WS2_closesocket(SOCKET s);
int WINAPI WS2_connect(SOCKET s, const sockaddr *name, int namelen);
int WINAPI WS2_bind(SOCKET s, const sockaddr *name, int namelen);
int WINAPI WS2_listen(SOCKET s, int backlog);
SOCKET WINAPI WS2_accept(SOCKET s, sockaddr *addr, int *addrlen);
int WINAPI WS2_send(SOCKET s, const char *buf, int len, int flags);
// The dwBufferCount WSABUF entries go out in order as one run of bytes, and the count sent is
// written to *lpNumberOfBytesSent.
int WINAPI WS2_WSASend(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, DWORD *lpNumberOfBytesSent,
                       DWORD dwFlags, LPWSAOVERLAPPED lpOverlapped,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
int WINAPI WS2_recv(SOCKET s, char *buf, int len, int flags);
int WINAPI WS2_WSARecv(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, DWORD *lpNumberOfBytesRecvd,
                       DWORD *lpFlags, LPWSAOVERLAPPED lpOverlapped,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
int WINAPI WS2_sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen);
int WINAPI WS2_recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen);
int WINAPI WS2_shutdown(SOCKET s, int how);
int WINAPI WS2_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen);
int WINAPI WS2_getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen);
int WINAPI WS2_getsockname(SOCKET s, sockaddr *name, int *namelen);
USHORT WINAPI WS2_htons(USHORT hostshort);
USHORT WINAPI WS2_ntohs(USHORT netshort);
ULONG WINAPI WS2_htonl(ULONG hostlong);
ULONG WINAPI WS2_ntohl(ULONG netlong);
ULONG WINAPI WS2_inet_addr(const char *cp);
// On success *res holds a list that is released only through WS2_freeaddrinfo.
int WINAPI WS2_getaddrinfo(const char *nodename, const char *servname, const addrinfo *hints, addrinfo **res);
void WINAPI WS2_freeaddrinfo(addrinfo *ai);
// As in WinSock, the returned hostent lives in storage of the library that the next such call
// overwrites, and the caller never frees it.
hostent *WINAPI WS2_gethostbyname(const char *name);
hostent *WINAPI WS2_gethostbyaddr(const char *addr, int len, int type);
int WINAPI WS2_gethostname(char *name, int namelen);
