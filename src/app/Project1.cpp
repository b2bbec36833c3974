#include <exception>
#include <iostream>

#include "startup.h"
#include "vcl/vcl.h"

int main() {
    try {
        CreateVeltrane();
        return vcl::Application->Run();
    } catch (const std::exception& error) {
        // A broken window description is a build fault: say which line.
        std::cerr << "veltrane: " << error.what() << '\n';
        return 1;
    }
}
