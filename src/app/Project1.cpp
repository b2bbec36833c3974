#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "startup.h"
#include "vcl/vcl.h"

int main(int argc, char** argv) {
    // --help and --version are answered before any window, so they work
    // without a display too.
    const CommandLine line =
        ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    if (line.exitStatus) {
        return *line.exitStatus;
    }
    try {
        CreateVeltrane();
        HandOver(line.address);
        return vcl::Application->Run();
    } catch (const std::exception& error) {
        // A broken window description is a build fault: say which line.
        std::cerr << "veltrane: " << error.what() << '\n';
        return 1;
    }
}
