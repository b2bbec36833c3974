#pragma once

#include <string>

#include "download/result.h"
#include "vcl/login_dialog.h"

// What the login dialog says when a server or a proxy asks for a user name
// and password: who asks and for what, whether the last ones were refused,
// and whether the password would cross the network unencrypted. user is
// the user name the person gave last, if any.
vcl::LoginQuestion LoginQuestionFor(const download::LoginAsked& asked, bool refused,
                                    const std::string& user);
