// WinSock 2 name resolution for both address families. The record keeps the
// platform's field order (the canonical name before the address).
#pragma once

#include "win/winsock2.h"

#define AI_PASSIVE 0x01
#define AI_CANONNAME 0x02
#define AI_NUMERICHOST 0x04

#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT

struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char *ai_canonname;
    sockaddr *ai_addr;
    addrinfo *ai_next;
};
typedef addrinfo ADDRINFOA;

static_assert(sizeof(addrinfo) == 48 && offsetof(addrinfo, ai_canonname) == 24 &&
                  offsetof(addrinfo, ai_addr) == 32,
              "addrinfo keeps the platform's field order");

typedef int(WINAPI *LPFN_GETADDRINFO)(const char *, const char *, const addrinfo *, addrinfo **);
typedef void(WINAPI *LPFN_FREEADDRINFO)(addrinfo *);
