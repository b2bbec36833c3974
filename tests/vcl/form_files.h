#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "vcl/classes.h"

// A window description written to a real file, as a form reads it.
class DescriptionFile {
  public:
    explicit DescriptionFile(const std::string& text)
        : path_(dir_.filePath(QStringLiteral("Test.dfm")).toStdString()) {
        QFile file(QString::fromStdString(path_));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.data(), static_cast<qint64>(text.size()));
        }
    }

    const std::string& Path() const { return path_; }

  private:
    QTemporaryDir dir_;
    std::string path_;
};

// Counts the clicks its handler receives.
struct ClickCounter {
    int clicks = 0;
    void Clicked(vcl::TObject*) { ++clicks; }
};
