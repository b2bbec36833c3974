#pragma once

#include <optional>
#include <string>

namespace vcl {

class TForm;

// What a login dialog says and starts with.
struct LoginQuestion {
    std::string caption;
    std::string text;  // above the fields: who asks, and for what
    std::string user;  // the user name the field starts with
};

struct LoginAnswer {
    std::string user;
    std::string password;
};

// Asks for a user name and a password in a modal dialog over owner; nothing
// when the person cancels. The password is typed unseen.
std::optional<LoginAnswer> AskForLogin(TForm* owner, const LoginQuestion& question);

}  // namespace vcl
