#pragma once

#include "core/models/signature_layout.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// One appearance of the user's visible signature, and the renderer of its PNG picture: the
// uploaded picture or the signer's name drawn in a script font, with text lines built from a
// template, arranged by the layout.
//
// The renderings are QCoro tasks so callers can start them without waiting, but they never
// suspend: each runs to its end on the caller's event loop, so a preference cannot be freed in
// the middle of drawing itself, and two renderings never interleave their writes.
class SignaturePreference {
public:
    static constexpr quint32 kDefaultColor = 0xFF1F1F1F;

    SignatureLayout layout = SignatureLayout::EMPTY;
    QByteArray image;          // uploaded picture, PNG or JPEG file bytes
    QByteArray builtImage;     // PNG of the signer name (createBuiltSignatureImage)
    QByteArray completeImage;  // PNG of the appearance in layout
    QString imgKey;            // key of the uploaded picture in the settings document
    QString signerName;        // drawn as the name picture
    QString name;              // %n
    QString surname;           // %s
    QString text;              // template with %n %s %d %r %b
    QString date;              // pattern of %d, e.g. "dd-MM-yyyy"
    QString reasonText;        // %r
    QString fontFamily;        // one of SignatureFonts::names(), for the name picture
    int fontSize = 12;         // base size of the text lines
    bool scale = false;
    double ratio = 1.0;                    // height / width of completeImage
    quint32 textColor = kDefaultColor;     // ARGB
    quint32 graphicColor = kDefaultColor;  // ARGB

    // "RIGHT", "TOP", "BOTTOM", "FULL", "TEXT" select that layout, anything else LEFT; the ratio
    // becomes the layout's initial one.
    void setLayout(const std::optional<QString>& layoutName);
    // Integer texts, decimal or "0x" hexadecimal, taken modulo 2^32 as ARGB; empty or missing
    // gives the default colour. Throws std::invalid_argument for a text that is not an integer,
    // leaving both colours unchanged.
    void setColor(const std::optional<QString>& text, const std::optional<QString>& graphic);
    // signerName := the stored name when not empty, otherwise given name, a blank and surname.
    void setSignerName(const std::optional<QString>& stored, const std::optional<QString>& givenName,
                       const std::optional<QString>& surname);

    // Takes the picture (when base64 is given), renders completeImage in layout and refreshes the
    // ratio. Never fails: what was set before a failure stays.
    QCoro::Task<> initImage(std::optional<QString> key, std::optional<QString> base64);
    // ratio := height / width of completeImage; logs and keeps the ratio when it does not decode.
    QCoro::Task<> refreshRation();

    // The text lines: the template with its placeholders filled, split at line breaks.
    QStringList parseWetSignatureTextAndSplit() const;

    // Draws signerName into builtImage, cropped to its ink.
    QCoro::Task<> createBuiltSignatureImage();
    // The PNG of the appearance in a layout (for FULL the picture file itself); not stored.
    // Never fails: a failure is logged and gives the picture obtained so far.
    QCoro::Task<QByteArray> createCompleteSignatureImage(SignatureLayout layout);
    // The same drawing as a plain call, for a worker drawing on its own copy of the preference.
    QByteArray completeSignatureImage(SignatureLayout layout);
    // The same appearance as pixels, for the PDF writer to encode once; null when not even the
    // picture could be read.
    QImage completeSignatureRaster(SignatureLayout layout);

    // Parses one colour text as setColor does.
    static quint32 parseColor(const std::optional<QString>& text);

private:
    QByteArray renderBuilt() const;
    // The picture a layout shows beside its text (for FULL, the whole appearance), as a file.
    QByteArray picturePartOf(SignatureLayout layout);
    QImage renderComplete(SignatureLayout layout, const QByteArray& picturePart);
    // The appearance of a layout drawn (FULL only with drawFull: it is the picture itself), with
    // the picture part it was drawn from; a failure is logged and leaves that part alone.
    std::optional<QImage> drawComplete(SignatureLayout layout, QByteArray& picturePart, bool drawFull);
};
