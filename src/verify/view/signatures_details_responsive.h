#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class LayerFocus;
class MultidocDocument;
class OmniServices;
class PdfFieldHandle;
class QVBoxLayout;
struct CertChain;
struct DocumentSignature;

// The texts of one signature's report that are worked out from its records rather than shown
// as they stand.
struct SignatureReportTexts {
    // "PAdES,  PAdES" and the like, the level, and the algorithms.
    static QString signatureType(const DocumentSignature& signature);
    // The issuer's common name: the issuer element's own, else the CN of the signer element's
    // issuer DN (blanks trimmed, escaped commas kept), else empty.
    static QString issuerCommonName(const std::optional<CertChain>& issuer, const CertChain& signer);
    // A certificate date without its trailing "Z", followed by " (UTC)"; empty when absent.
    static QString certificateDate(const std::optional<QString>& date);
    // The time of the report, "yyyy-MM-ddTHH:mm:ss (UTC)".
    static QString verifiedAt(qint64 atMs);
};

// The content builders of the report of one existing signature: the title row, the list of the
// signatures that share its envelope level, and the report itself.
class SiganturesDetailsState {
public:
    SiganturesDetailsState(std::shared_ptr<const PdfFieldHandle> field, std::shared_ptr<MultidocDocument> document,
                           const OmniServices& services);

    QWidget* headerSignatures(QWidget* parent) const;
    // Nothing when the signature does not share its level.
    QWidget* buildListSignatures(QWidget* parent) const;
    void documentSignedFields(QVBoxLayout* into, QWidget* parent) const;
    // Nothing when the field carries no analysed signature.
    QWidget* buildDetailSignaure(QWidget* parent) const;

    bool multiple() const { return multiple_; }
    int level() const { return level_; }

private:
    std::shared_ptr<const PdfFieldHandle> field_;
    std::shared_ptr<MultidocDocument> document_;
    const OmniServices& services_;
    int level_ = -1;
    bool multiple_ = false;
};

// The signature details view: a veil over the whole page and a card with the report of the
// selected existing signature, shown while the latest workspace state asks for it and no field
// to sign is selected. With siblings at the same envelope level it lists them beside the report
// when the body is at least 600 wide, above it otherwise.
class SignaturesDetailsResponsive : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySideWidth = 600;

    explicit SignaturesDetailsResponsive(QWidget* parent = nullptr);

    // The card's frame in a window of that size.
    static QRect cardRect(QSize window);

    bool isOpen() const { return card_ != nullptr; }
    QWidget* card() const { return card_; }
    bool sideBySide() const { return sideBySide_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void buildBody();

    std::unique_ptr<SiganturesDetailsState> state_;
    QWidget* card_ = nullptr;
    QWidget* body_ = nullptr;
    bool sideBySide_ = false;
    LayerFocus* keys_;
};
