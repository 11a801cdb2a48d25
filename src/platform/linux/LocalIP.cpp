/*
 * Finds the machine's host name and its IPv4 address through the system resolver. On any failure
 * it returns the fields filled so far, so an empty address means none was found.
 */
#include "platform/LocalIP.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

LocalIP GetLocalIP()
{
    LocalIP result;
    // The name gets 64 bytes and the 65th stays zero, so it is terminated even if cut short.
    char name[65] = {};
    if (gethostname(name, 64) != 0)
        return result;
    result.hostName = name;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return result;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            result.address = text; // the host list's last address wins
    }
    freeaddrinfo(list);
    return result;
}
