#pragma once

#include <QImage>
#include <string>

namespace vcl {

// The picture ":/pictures/<name>": .jpg through TJPEGImage, .bmp as a bitmap.
// Throws std::runtime_error saying what is wrong with it.
QImage LoadPictureResource(const std::string& name);

// bytes decoded as the picture kind that name's extension says; path names
// the picture in messages. Throws std::runtime_error as above.
QImage DecodePicture(const QByteArray& bytes, const std::string& name, const std::string& path);

}  // namespace vcl
