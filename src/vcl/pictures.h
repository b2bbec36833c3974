#pragma once

#include <QImage>
#include <string>

namespace vcl {

// The picture ":/pictures/<name>": .jpg through TJPEGImage, .bmp as a bitmap.
// Throws std::runtime_error saying what is wrong with it.
QImage LoadPictureResource(const std::string& name);

}  // namespace vcl
