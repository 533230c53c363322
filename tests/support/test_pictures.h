#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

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

// How far two pictures are apart over a rectangle of both: the mean difference of the colour
// channels (0-255), and the share of pixels that differ by more than a trace in any channel.
struct PictureDifference {
    double mean = 0;
    double offShare = 0;
};

inline PictureDifference pictureDifference(const QImage& a, const QImage& b, const QRect& area, int trace = 48) {
    PictureDifference d;
    const QRect r = area & a.rect() & b.rect();
    if (r.isEmpty())
        return {255, 1};
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int off = 0;
    for (int row = r.top(); row <= r.bottom(); ++row) {
        for (int col = r.left(); col <= r.right(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            const int dr = std::abs(qRed(p) - qRed(q)), dg = std::abs(qGreen(p) - qGreen(q)),
                      db = std::abs(qBlue(p) - qBlue(q));
            sum += dr + dg + db;
            off += std::max({dr, dg, db}) > trace ? 1 : 0;
        }
    }
    const double pixels = double(r.width()) * r.height();
    d.mean = sum / (3 * pixels);
    d.offShare = off / pixels;
    return d;
}

// Whether every pixel of the picture has one colour.
inline bool isPlain(const QImage& image) {
    const QImage x = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if (x.pixel(col, row) != x.pixel(0, 0))
                return false;
    return true;
}

// The least difference between an area of a and an area of b of the same size, b's area moved by
// up to `shift` pixels each way: two renderers may place the same edge a pixel apart. With
// smoothing above 1 both are first scaled down by that factor, so that the renderers' ways of
// sampling a picture onto pixels do not count as differences.
inline PictureDifference alignedDifference(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB,
                                           int shift = 1, int smoothing = 1) {
    const auto smooth = [smoothing](const QImage& image) {
        return smoothing > 1 ? image.scaled(image.size() / smoothing, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             : image;
    };
    const QImage part = smooth(a.copy(inA));
    PictureDifference best{255, 1};
    for (int dy = -shift; dy <= shift; ++dy) {
        for (int dx = -shift; dx <= shift; ++dx) {
            const PictureDifference d = pictureDifference(part, smooth(b.copy(inB.translated(dx, dy))), part.rect());
            if (d.mean < best.mean)
                best = d;
        }
    }
    return best;
}
