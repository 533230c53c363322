#pragma once

#include "core/models/pdf_field_handle.h"
#include "omni/view/binding/field_hover_area.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class ManipulatingDraw;
class StateFollower;
class QLabel;

// Draws one field on its page and lets the user select, move, resize and delete a field to sign
// and change its appearance; opens the details of an existing signature; shows the verify and
// extract buttons of an envelope level. Lives until its page's overlays are built again.
class ResizebleField : public QWidget {
public:
    explicit ResizebleField(std::shared_ptr<PdfFieldHandle> handle, QWidget* parent = nullptr);

    // Lays out and paints again from the current rectangle.
    void redraw();
    // One drag step of the move and the resize handles, with the page's size in page units.
    void moveBy(double dx, double dy, double pageWidth, double pageHeight);
    void resizeBy(double dx, double dy, double pageWidth, double pageHeight);
    // The next appearance of the cycle "def-a" .. "def-e"; any other key goes to "def-a".
    static QString nextPreference(const QString& prefKey);
    void cycleAppearance();

    // Where the parts are, in the page's view units.
    QRectF fieldRect() const { return {left, top, width, height}; }
    QRectF boundsOnPage() const;

    std::shared_ptr<PdfFieldHandle> pdfFieldHandle;
    PdfFieldToView fieldToView;
    double top = 0;
    double left = 0;
    double width = 0;
    double height = 0;
    MySignState type;
    bool deleteShown = false;
    bool appearanceShown = false;

    ManipulatingDraw* moveHandle = nullptr;
    ManipulatingDraw* resizeHandle = nullptr;
    FieldHoverArea* deleteStrip = nullptr;
    FieldHoverArea* appearanceSquare = nullptr;
    FieldHoverArea* tapArea = nullptr;
    FieldHoverArea* verifyButton = nullptr;
    FieldHoverArea* extractButton = nullptr;
    QLabel* levelChip = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildToSign();
    void buildSigned();
    void buildMatrioska();
    void layoutParts();
    void place(QWidget* widget, const QRectF& onPage);
    void send(std::shared_ptr<const struct DashEvent> event);
    bool isSelectedToSign() const;
    void store();
    // Runs fn with the width and height of the field's page, from the viewer's document.
    void withPageSize(std::function<void(double w, double h)> fn);
    double zoom() const;

    QByteArray pictureBytes_;
    QImage picture_;
    QPointF origin_;  // page position of this widget's top-left corner
    StateFollower* follower_ = nullptr;
};
