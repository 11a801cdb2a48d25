#pragma once

#include <string>

class TOrnSMTP;
struct Settings;
struct TPOPAcc;

// Points the SMTP client at the outgoing server of the settings, with its
// protection and, when asked for, the login of the sending account (its
// own SMTP login when it has one). Every sender (the command-line tool, the
// composer) goes through here, so they all speak to the server alike.
// Empty when the client is ready to connect; otherwise why the settings
// cannot be used, and nothing may be sent.
std::string SetUpSmtp(TOrnSMTP& smtp, const Settings& settings, const TPOPAcc& sender);
