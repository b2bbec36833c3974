/*
 * Turns the program's arguments into either an exit status or an address for the window.
 * ReadCommandLine takes them in order, and the first that settles the outcome ends the reading:
 * help and version text go to out with status 0, a refusal goes to err with status 2. When none
 * does, the status stays unset, and main goes on to open the window.
 */
#include "command_line.h"

#include "identity.h"

namespace {

// Usage errors end with 2, as GNU's own tools do.
constexpr int kUsageError = 2;

void PrintHelp(std::ostream& out) {
    out << "Usage: veltrane [OPTION] [ADDRESS]\n"
           "Download one file from the web into a folder.\n"
           "\n"
           "Veltrane opens a window: type or paste the address of a file, the folder to\n"
           "save it in (your download folder at first) and, if you like, the name to give\n"
           "it, then press the download button. An ADDRESS given here (or a local file's\n"
           "path) fills the address in; nothing is fetched until the button is pressed.\n"
           "\n"
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "\n"
           "Without a graphical display, veltrane says so and exits with status 1.\n"
           "'man veltrane' tells more.\n";
}

void PrintVersion(std::ostream& out) {
    out << "veltrane (" << veltrane::kProductName << ") " << veltrane::kVersion << "\n"
        << "Made by " << veltrane::kMaker << ".\n"
        << "License MIT: this is free software, and you may change and share it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// A local path, as a file manager hands one, becomes the address of that file.
std::string AddressOf(const std::string& argument) {
    return argument.rfind('/', 0) == 0 ? "file://" + argument : argument;
}

int Refuse(const std::string& argument, std::ostream& err) {
    err << "veltrane: "
        << (argument.rfind('-', 0) == 0 ? "unrecognized option '" : "unexpected argument '")
        << argument << "'\n"
        << "Try 'veltrane --help' for more information.\n";
    return kUsageError;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                            std::ostream& err) {
    CommandLine line;
    for (const std::string& argument : arguments) {
        // Order matters: "--help --bogus" prints the help and succeeds, while "--bogus --help" is
        // refused at its first word.
        if (argument == "--help") {
            PrintHelp(out);
            return {0, {}};
        }
        if (argument == "--version") {
            PrintVersion(out);
            return {0, {}};
        }
        // One address at most: the window downloads one file at a time.
        if (argument.rfind('-', 0) == 0 || argument.empty() || !line.address.empty()) {
            // An empty argument is refused too; stored, it would look like no address at all and
            // let another one follow. An address read earlier is dropped.
            return {Refuse(argument, err), {}};
        }
        line.address = AddressOf(argument);
    }
    return line;
}
