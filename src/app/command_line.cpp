#include "command_line.h"

#include "identity.h"

namespace {

// Usage errors end with 2, as GNU's own tools do.
constexpr int kUsageError = 2;

void PrintHelp(std::ostream& out) {
    out << "Usage: veltrane [OPTION]\n"
           "Download one file from the web into a folder.\n"
           "\n"
           "Veltrane opens a window: type or paste the address of a file, the folder to\n"
           "save it in (your download folder at first) and, if you like, the name to give\n"
           "it, then press the picture button.\n"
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

}  // namespace

std::optional<int> AnswerCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                     std::ostream& err) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    const std::string& first = arguments.front();
    if (first == "--help") {
        PrintHelp(out);
        return 0;
    }
    if (first == "--version") {
        PrintVersion(out);
        return 0;
    }
    err << "veltrane: "
        << (first.rfind('-', 0) == 0 ? "unrecognized option '" : "unexpected argument '") << first
        << "'\n"
        << "Try 'veltrane --help' for more information.\n";
    return kUsageError;
}
