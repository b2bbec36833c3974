#pragma once

#include <QIcon>
#include <QImage>
#include <future>
#include <string>

namespace vcl {

// The picture ":/pictures/<name>": .jpg through TJPEGImage, .bmp as a bitmap.
// Throws std::runtime_error saying what is wrong with it.
QImage LoadPictureResource(const std::string& name);

// bytes decoded as the picture kind that name's extension says; path names
// the picture in messages. Throws std::runtime_error as above.
QImage DecodePicture(const QByteArray& bytes, const std::string& name, const std::string& path);

// The bytes of the picture ":/pictures/<name>", undecoded. Throws as above.
QByteArray ReadPictureResource(const std::string& name);

// What a control of size `shown` shows of a picture: for a JPEG only its
// top-left region is decoded (the rest costs little), a bitmap whole.
struct ShownPicture {
    QImage image;  // at least the shown region, where the picture has it
    QSize size;    // of the whole picture
};
ShownPicture DecodePictureRegion(const QByteArray& bytes, const std::string& name,
                                 const QSize& shown);

// DecodePictureRegion on another thread for a JPEG, whose header is read
// first: its size is known at once, and what the header shows wrong is
// thrown here. The region's get() throws for damage found further on.
struct PictureDecoding {
    QSize size;  // of the whole picture
    std::future<ShownPicture> region;
};
PictureDecoding StartDecodingPictureRegion(const QByteArray& bytes, const std::string& name,
                                           const QSize& shown);

// The icon file at path (a resource): its bitmaps at each size they come
// in. An empty icon when there is none or it holds no bitmap.
QIcon LoadIconResource(const QString& path);

}  // namespace vcl
