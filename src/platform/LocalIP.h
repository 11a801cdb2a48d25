#pragma once

#include <string>

struct LocalIP {
    std::string hostName;
    std::string address; // dotted decimal IPv4; empty when the name does not resolve
};

// This machine's host name and the last IPv4 address that name resolves to.
LocalIP GetLocalIP();
