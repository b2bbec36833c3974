#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Veltrane takes no arguments but the two every GNU program answers, which
// need no display. When the command line asks for no window (--help,
// --version, or something Veltrane does not take), prints the answer to out
// or the complaint to err and returns the exit status; nothing when the
// window should open. `arguments` leaves out the program's name.
std::optional<int> AnswerCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                     std::ostream& err);
