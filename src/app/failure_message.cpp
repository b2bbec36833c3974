#include "failure_message.h"

std::string FailureMessage(const download::Result& result, const std::string& address,
                           const std::string& destination) {
    std::string text = "The download of " +
                       (address.empty() ? std::string("(no address)") : address) + " failed.\n\n" +
                       result.message() + "\n\n";
    text += "Nothing was saved to " +
            (destination.empty() ? std::string("(no destination)") : destination) +
            ", and any file already there was left as it was.";
    return text;
}
