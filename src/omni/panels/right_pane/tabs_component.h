#pragma once

#include <QImage>
#include <QPointer>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class MultidocDocument;
class OmniServices;
class QVBoxLayout;

// A page of a document drawn by the viewer component's pictures, fitted into its box, asked for
// only once the box is shown; a 2-pixel frame when it has a frame colour, else the viewer's
// 1-pixel page edge. A tap calls onTap.
class PagePicture : public QWidget {
    Q_OBJECT
public:
    PagePicture(std::shared_ptr<MultidocDocument> document, int page, QSize size, QRgb frame,
                std::function<void()> onTap, QWidget* parent = nullptr);

    bool hasPicture() const { return !image_.isNull(); }
    QRgb frameColor() const { return frame_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The room between the box's edge and the page: the frame's, or the page edge's.
    int inset() const;

    std::shared_ptr<MultidocDocument> document_;
    int page_;
    QRgb frame_;
    std::function<void()> onTap_;
    QImage image_;
    bool asked_ = false;
};

// The preference view has a TabsComponent of its own: this one lives in the workspace's namespace.
namespace omni {

// The lists inside the right pane's three boxes: the documents with their first page, the
// signing fields by document, and the thumbnails of every page. Built afresh from the document
// list, the field registry and the selection; they change the workspace only through the page's
// machine, except that a thumbnail of the selected document moves its viewer.
class TabsComponent {
public:
    static TabsComponent& instance();
    static void resetInstance();

    QWidget* buildPrimePagine(QWidget* parent);
    QWidget* buildSigningFields(QWidget* parent);
    QWidget* buildThumbnailDocs(QWidget* parent);

    // What each list shows, as a text: a list is built again only when its text changes.
    static QString primePagineKey(const OmniServices& services);
    static QString signingFieldsKey(const OmniServices& services);
    static QString thumbnailsKey(const OmniServices& services);

    // The row under a document's tile: its action, its name and its remove icon. Inert rows
    // (a document still loading) take no taps.
    QWidget* tabFileNameFirstPageNew(const QString& name, bool selected, bool signedUnsaved,
                                     std::function<void()> onAction, std::function<void()> onRemove, QWidget* parent);
    QWidget* signedFileName(const MultidocDocument& document, QWidget* parent);
    void documentSignedFieldsList(QVBoxLayout* into, QWidget* parent, const MultidocDocument& document);
    void documentToSignFieldsList(QVBoxLayout* into, QWidget* parent, const MultidocDocument& document);

    static constexpr QSize kTile{155, 215};
    static constexpr int kThumbHeight = 220;

private:
    TabsComponent() = default;
};

}  // namespace omni
