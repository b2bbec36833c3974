#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What the command line asks of Veltrane: besides the two options every GNU
// program answers, which need no display, one address that a browser, a file
// manager's "Open with" or a person hands it, for the window's URL field.
struct CommandLine {
    // Set when the command line asks for no window (--help, --version, or
    // something Veltrane does not take): the status to exit with, once the
    // answer or the complaint is printed.
    std::optional<int> exitStatus;
    // The address handed over, as the URL field shows it; a local path
    // becomes a file:// address. Empty when none was.
    std::string address;
};

// `arguments` leaves out the program's name.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                            std::ostream& err);
