#pragma once

#include <string>

// The start-up sequence, in this order: the application object, its title
// (before any window exists) and identity, then the windows of the creation
// list, hidden. The first window created is the main window.
// Throws vcl::FormError when a window description is faulty.
void CreateVeltrane();

// An address handed to the program (on its command line) waits in the main
// window's URL field for the person to press the button.
void HandOver(const std::string& address);
