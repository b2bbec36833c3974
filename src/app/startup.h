#pragma once

// The start-up sequence, in this order: the application object, its title
// (before any window exists) and identity, then the windows of the creation
// list, hidden. The first window created is the main window.
// Throws vcl::FormError when a window description is faulty.
void CreateVeltrane();
