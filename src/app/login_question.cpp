/*
 * Puts the login question into words, choosing by who asked and whether the last answer was
 * refused.
 */
#include "login_question.h"

vcl::LoginQuestion LoginQuestionFor(const download::LoginAsked& asked, bool refused,
                                    const std::string& user) {
    const std::string who = (asked.proxy ? "The proxy server " : "The server ") + asked.server;
    // The realm is named only when nothing was refused; an empty realm just closes the sentence
    // after "password".
    std::string text = refused
                           ? who + " did not accept the user name and password. Type them again."
                           : who + " asks for a user name and password" +
                                 (asked.realm.empty() ? "." : " for \"" + asked.realm + "\".");
    // A proxy is reached in the clear whatever the address says.
    if (!asked.proxy && asked.address.starts_with("http://")) {
        text +=
            "\n\nThe address does not begin with https://, so the password may cross the "
            "network unencrypted.";
    }
    return {"Veltrane", text, user};
}
