#include "failure_message.h"

#include "mistakes.h"

std::string FailureMessage(const download::Result& result, const std::string& address,
                           const std::string& destination, const std::string& note) {
    // Once the engine knows the file's name (a folder's file named by the
    // server, say), the message names the file rather than the folder.
    const std::string target = !result.file().empty() ? result.file().string() : destination;
    std::string text = "The download of " +
                       (address.empty() ? std::string("(no address)") : address) + " failed.\n\n" +
                       result.message() + "\n\n";
    for (const std::string& part : {note, FolderAdvice(result.kind())}) {
        if (!part.empty()) {
            text += part + "\n\n";
        }
    }
    // What was kept, and how to continue it, the engine's message says.
    text += "Nothing was saved to " + (target.empty() ? std::string("(no destination)") : target) +
            ", and any file already there was left as it was.";
    return text;
}
