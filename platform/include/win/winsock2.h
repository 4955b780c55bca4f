// WinSock 2: sockets, their address records and the window-message
// notification. Values and record layouts are the platform's own, since the
// engine stores peer addresses as the records hold them.
//
// The records keep their platform names, so a file that includes this header
// must not include the host's socket headers as well. The functions are
// reached through the engine's table of system functions loaded at run time,
// so only their types are declared here.
#pragma once

#include "win/windef.h"

// The platform's u_char, u_short and u_long appear as BYTE, USHORT and
// ULONG, since the host's own headers give those names other sizes.
typedef UINT_PTR SOCKET;

#define INVALID_SOCKET ((SOCKET) ~(SOCKET)0)
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_INET AF_INET
#define PF_INET6 AF_INET6

#define SOCK_STREAM 1
#define SOCK_DGRAM 2

#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41

#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK ((ULONG)0x7f000001)
#define INADDR_BROADCAST ((ULONG)0xffffffff)
#define INADDR_NONE 0xffffffff

#define MSG_PEEK 0x2

#define SOL_SOCKET 0xffff
#define SO_REUSEADDR 0x0004
#define SO_BROADCAST 0x0020
#define IPV6_V6ONLY 27
#define TCP_NODELAY 0x0001

#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define SOMAXCONN 0x7fffffff

// Events of WSAAsyncSelect: the low word of the message's LPARAM holds the
// event, the high word the error code.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAMAKESELECTREPLY(event, error) ((LPARAM)(((DWORD)(WORD)(event)) | ((DWORD)(WORD)(error) << 16)))
#define WSAGETSELECTEVENT(lParam) ((WORD)((DWORD_PTR)(lParam)&0xffff))
#define WSAGETSELECTERROR(lParam) ((WORD)(((DWORD_PTR)(lParam) >> 16) & 0xffff))

// Error numbers given by WSAGetLastError.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSATYPE_NOT_FOUND 10109
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
#define WSA_NOT_ENOUGH_MEMORY 8

#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))

struct in_addr {
    union {
        struct {
            BYTE s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            USHORT s_w1, s_w2;
        } S_un_w;
        ULONG S_addr;
    } S_un;
};
#define s_addr S_un.S_addr

struct sockaddr {
    USHORT sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    USHORT sin_port; // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};

struct in6_addr {
    union {
        BYTE Byte[16];
        USHORT Word[8];
    } u;
};

struct sockaddr_in6 {
    short sin6_family;
    USHORT sin6_port; // network byte order
    ULONG sin6_flowinfo;
    in6_addr sin6_addr;
    ULONG sin6_scope_id;
};

struct sockaddr_storage {
    short ss_family;
    char ss_pad1[6];
    int64_t ss_align;
    char ss_pad2[112];
};

struct hostent {
    char *h_name;
    char **h_aliases;
    short h_addrtype;
    short h_length;
    char **h_addr_list;
};
#define h_addr h_addr_list[0]

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

// The 64-bit order: the two counts and the vendor pointer come before the texts.
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char *lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
typedef WSADATA *LPWSADATA;

// One piece of a gather write (WSASend) or a scatter read (WSARecv).
struct WSABUF {
    ULONG len;
    char *buf;
};
typedef WSABUF *LPWSABUF;
// Overlapped sends and receives are not offered: the argument must be null.
struct WSAOVERLAPPED;
typedef WSAOVERLAPPED *LPWSAOVERLAPPED;
typedef void(CALLBACK *LPWSAOVERLAPPED_COMPLETION_ROUTINE)(DWORD, DWORD, LPWSAOVERLAPPED, DWORD);

static_assert(sizeof(WSABUF) == 16, "WSABUF is a 32-bit length and a pointer");
static_assert(sizeof(in_addr) == 4, "in_addr is 4 bytes");
static_assert(sizeof(sockaddr) == 16, "sockaddr is 16 bytes");
static_assert(sizeof(sockaddr_in) == 16, "sockaddr_in is 16 bytes");
static_assert(sizeof(in6_addr) == 16, "in6_addr is 16 bytes");
static_assert(sizeof(sockaddr_in6) == 28, "sockaddr_in6 is 28 bytes");
static_assert(sizeof(sockaddr_storage) == 128, "sockaddr_storage is 128 bytes");
static_assert(offsetof(sockaddr_in6, sin6_addr) == 8, "sockaddr_in6 address at byte 8");
static_assert(offsetof(WSADATA, szDescription) == 16, "WSADATA texts after the vendor pointer");

// The types of the entry points, as the engine's table calls them.
typedef int(WINAPI *LPFN_WSAGETLASTERROR)(void);
typedef int(WINAPI *LPFN_WSASTARTUP)(WORD, LPWSADATA);
typedef int(WINAPI *LPFN_WSACLEANUP)(void);
typedef int(WINAPI *LPFN_WSAASYNCSELECT)(SOCKET, HWND, UINT, LONG);
typedef SOCKET(WINAPI *LPFN_SOCKET)(int, int, int);
typedef int(WINAPI *LPFN_CONNECT)(SOCKET, const sockaddr *, int);
typedef int(WINAPI *LPFN_BIND)(SOCKET, const sockaddr *, int);
typedef int(WINAPI *LPFN_LISTEN)(SOCKET, int);
typedef SOCKET(WINAPI *LPFN_ACCEPT)(SOCKET, sockaddr *, int *);
typedef int(WINAPI *LPFN_SEND)(SOCKET, const char *, int, int);
typedef int(WINAPI *LPFN_RECV)(SOCKET, char *, int, int);
typedef int(WINAPI *LPFN_WSASEND)(SOCKET, LPWSABUF, DWORD, DWORD *, DWORD, LPWSAOVERLAPPED,
                                  LPWSAOVERLAPPED_COMPLETION_ROUTINE);
typedef int(WINAPI *LPFN_WSARECV)(SOCKET, LPWSABUF, DWORD, DWORD *, DWORD *, LPWSAOVERLAPPED,
                                  LPWSAOVERLAPPED_COMPLETION_ROUTINE);
typedef int(WINAPI *LPFN_SETSOCKOPT)(SOCKET, int, int, const char *, int);
typedef int(WINAPI *LPFN_GETSOCKOPT)(SOCKET, int, int, char *, int *);
typedef int(WINAPI *LPFN_SENDTO)(SOCKET, const char *, int, int, const sockaddr *, int);
typedef int(WINAPI *LPFN_RECVFROM)(SOCKET, char *, int, int, sockaddr *, int *);
typedef int(WINAPI *LPFN_CLOSESOCKET)(SOCKET);
typedef int(WINAPI *LPFN_SHUTDOWN)(SOCKET, int);
typedef hostent *(WINAPI *LPFN_GETHOSTBYNAME)(const char *);
typedef hostent *(WINAPI *LPFN_GETHOSTBYADDR)(const char *, int, int);
typedef int(WINAPI *LPFN_GETHOSTNAME)(char *, int);
typedef USHORT(WINAPI *LPFN_HTONS)(USHORT);
typedef USHORT(WINAPI *LPFN_NTOHS)(USHORT);
typedef ULONG(WINAPI *LPFN_INET_ADDR)(const char *);
