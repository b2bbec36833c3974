#pragma once

namespace vcl {

// Creates the QApplication. Where no display can be opened, Qt would abort
// with a page of plugin advice and a core dump; instead one line says that
// program needs a graphical display, and the process ends with status 1.
// Qt's other messages meanwhile are printed once it has started.
void StartWindowSystem(int& argc, char** argv);

}  // namespace vcl
