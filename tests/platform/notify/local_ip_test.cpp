/*
 * Checks that GetLocalIP gives the same host name as gethostname and, whenever it gives an
 * address, that the address parses as IPv4.
 */
#include "platform/LocalIP.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

TEST(GetLocalIP, GivesTheHostNameAndAnIPv4AddressOrNothing)
{
    char name[65] = {};
    ASSERT_EQ(gethostname(name, 64), 0);
    const LocalIP ip = GetLocalIP();
    EXPECT_EQ(ip.hostName, name);
    if (!ip.address.empty()) {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, ip.address.c_str(), &parsed), 1) << ip.address;
    }
}
