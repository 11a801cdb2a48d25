#pragma once

#include "config/TPOPAcc.h"

#include <memory>
#include <string>

namespace mirla::test {

// A POP3 account on a loopback test server, as ReadAccounts hands it out
// (last_count -2: not checked yet).
inline std::unique_ptr<TPOPAcc> LoopbackAccount(const std::string& name, const std::string& user,
                                                const std::string& password, int port, bool inactive = false)
{
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = name;
    a->host_name = "127.0.0.1";
    a->user_name = user;
    a->password = password;
    a->port_number = port;
    a->inactive = inactive;
    a->last_count = -2;
    return a;
}

} // namespace mirla::test
