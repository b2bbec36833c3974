#pragma once

#include <QByteArray>
#include <QImage>
#include <vector>

namespace vcl {

// Windows device-independent bitmaps, as .bmp files and .ico icons hold them:
// uncompressed, 1, 4, 8, 24 or 32 bits per pixel, and the icons' masks.
// Read here rather than by Qt's image reader, whose first use looks through
// every image format plugin installed: 2.2 ms of the start-up, for the
// button's picture and the window icon, the only pictures read then.

// A .bmp file; a null image when it is not one of those. Never reads past
// the bytes, whatever they claim.
QImage DecodeBmpFile(const QByteArray& bytes);

// The images of a .ico file that hold bitmaps, transparent where their masks
// say, one of each size: the one with the most colours. Images of other
// kinds are skipped. Empty when it is no icon file.
std::vector<QImage> DecodeIcoFile(const QByteArray& bytes);

}  // namespace vcl
