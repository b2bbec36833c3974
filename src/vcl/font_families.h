#pragma once

#include <QString>

namespace vcl {

// The family a font named by a window description is drawn with: the named
// one when it is installed, else a metric-compatible or close stand-in for the
// families classic windows name.
//
// Qt would find the stand-in itself through QFont's substitutes, but only
// after failing to find the named family, and that failure costs a sorted
// list of every installed font from fontconfig (FcFontSort), once per family
// and again for the stand-in, before the first window can show. Naming the
// family to draw with spares those lists; Qt still builds them the first time
// a text needs a character the family lacks.
QString DrawnFamily(const QString& named);

}  // namespace vcl
