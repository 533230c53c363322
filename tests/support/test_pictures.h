#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

// Encodes an image the way an upload would arrive: the file bytes of the format.
inline QByteArray encodedPicture(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An opaque picture of one colour.
inline QByteArray solidPicture(int w, int h, QColor color = QColor(20, 90, 200), const char* format = "PNG") {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return encodedPicture(image, format);
}
