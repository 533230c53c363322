/*
 * Shows one field on a page in the form its state calls for: a signature that can be selected, an
 * envelope level with verify and extract buttons, or a field still to be signed that can be moved,
 * resized, restyled and removed. The constructor makes the child controls for that state, and
 * redraw places them around the box again after each change. The box is kept in zoomed view units;
 * store divides by the zoom before writing it to the handle. Drags pass through withPageSize to
 * moveBy or resizeBy, which need the page's limits, while the other actions leave as events for
 * the OmniBloc.
 */
#include "omni/view/binding/resizeble_field.h"

#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/signature_preference.h"
#include "core/models/signer.h"
#include "core/utils.h"
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/view/binding/manipulating_draw.h"
#include "omni/view/binding/multidoc_viewers.h"
#include "omni/view/binding/signing_field.h"
#include "platform/bloc/state_follower.h"
#include "platform/pdfview/pdf_page_view.h"
#include "theme/theme_roles.h"
#include "widgets/focus_ring.h"

#include <QColor>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const Logger& logger() {
    static const Logger log(QStringLiteral("SigningField   "));
    return log;
}

const QColor kGreen = QColor(0xFF2E7D32);
const QColor kGrey = QColor(0xFF9E9E9E);
const QColor kBlueHalf = QColor::fromRgba(0x801565C0);
const QColor kGreyHalf = QColor::fromRgba(0x80808080);
// The order in which the appearance square steps through the preferences; nextPreference wraps
// from the last to the first.
const QStringList kPreferenceCycle = {QStringLiteral("def-a"), QStringLiteral("def-b"), QStringLiteral("def-c"),
                                      QStringLiteral("def-d"), QStringLiteral("def-e")};

// boundsOnPage and layoutParts both use these distances and must agree: a child placed outside the
// widget's bounds would be cut off and get no mouse events there.
constexpr double kHandleMargin = 30;
constexpr int kResizeIconSize = 60;
constexpr double kResizeOffset = 25;
constexpr double kStripWidth = 32;
constexpr double kSquare = 32;
constexpr double kChipAbove = 54;
constexpr double kToolbarAbove = 27;
constexpr double kToolbarButton = 26;

}  // namespace

using field_colors::kDarkRed;
using field_colors::kLevelGreen;

ResizebleField::ResizebleField(std::shared_ptr<PdfFieldHandle> handle, QWidget* parent)
    : QWidget(parent), pdfFieldHandle(std::move(handle)) {
    // The box is copied once from the handle. From then on drags change this copy, and store
    // writes it back.
    fieldToView = pdfFieldHandle->getFieldToView();
    top = fieldToView._top;
    left = fieldToView._left;
    width = fieldToView._width;
    height = fieldToView._height;
    type = pdfFieldHandle->state;
    // Only the children of this state are created, so later code must branch on the same type
    // before touching them.
    switch (type) {
        case MySignState::signed_:
            buildSigned();
            break;
        case MySignState::cmd:
            buildMatrioska();
            break;
        case MySignState::added:
            buildToSign();
            break;
    }
    // Comes last because the layout uses the children made above.
    redraw();
}

// The factor is set on the handle when the page overlays are built; until then the box counts as
// unscaled.
double ResizebleField::zoom() const { return pdfFieldHandle->zoomFactor.value_or(1.0); }

bool ResizebleField::isSelectedToSign() const {
    const auto selected = FieldsService::instance().getFieldSigningSelected();
    // Fields are matched by key, so a different handle object for the same field still counts as
    // selected.
    return selected && selected->key == pdfFieldHandle->key;
}

void ResizebleField::send(std::shared_ptr<const DashEvent> event) {
    // With no bloc to be found from this widget, the event is dropped.
    if (OmniBloc* bloc = OmniBloc::of(this))
        bloc->add(std::move(event));
}

void ResizebleField::buildSigned() {
    tapArea = new FieldHoverArea(FieldHoverArea::Kind::tap, this);
    tapArea->setObjectName(QStringLiteral("field.signed.tap"));
    tapArea->onTapUp = [this] { send(std::make_shared<const OnSignedSelectEvent>(pdfFieldHandle->key, true)); };
    // The same function serves the mouse and the keyboard, so the two cannot drift apart.
    keyControl(tapArea, tapArea->onTapUp);
}

void ResizebleField::buildMatrioska() {
    levelChip = new QLabel(this);
    levelChip->setTextFormat(Qt::PlainText);
    // The brand green does not carry small white text; the kit's primary does, in either theme.
    const QRgb fill = ThemeRoles::color(ColorRole::primary);
    levelChip->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; "
                       "padding: 2px 8px; font-size: 11px; }")
            .arg(QColor::fromRgba(fill).name(), QColor::fromRgba(ThemeRoles::textOn(fill)).name()));
    verifyButton = new FieldHoverArea(FieldHoverArea::Kind::verify, this);
    verifyButton->setObjectName(QStringLiteral("field.level.verify"));
    verifyButton->onTapUp = [this] { send(std::make_shared<const OnSignedSelectEvent>(pdfFieldHandle->key, true)); };
    extractButton = new FieldHoverArea(FieldHoverArea::Kind::extract, this);
    extractButton->setObjectName(QStringLiteral("field.level.extract"));
    extractButton->onTapUp = [this] {
        // The level goes along with the key, because the levels of one envelope are extracted one
        // at a time.
        send(std::make_shared<const OnP7mExtractEvent>(pdfFieldHandle->key, pdfFieldHandle->level));
    };
    keyControl(verifyButton, verifyButton->onTapUp);
    keyControl(extractButton, extractButton->onTapUp);
}

void ResizebleField::buildToSign() {
    moveHandle = new ManipulatingDraw(this);
    moveHandle->setCursor(Qt::PointingHandCursor);
    moveHandle->onTap = [this] {
        // While this flag is set, MultidocViewers ignores pointer moves, so handling a field is
        // not taken for a swipe between documents.
        MultidocService::instance().fieldManipulating = true;
        if (isSelectedToSign())
            return;
        redraw();
        send(std::make_shared<const OnFieldSelectEvent>(pdfFieldHandle->key));
    };
    moveHandle->onDrag = [this](double dx, double dy) {
        MultidocService::instance().fieldManipulating = true;
        // Dragging a field that is not selected also selects it, so no separate tap is needed
        // first.
        if (!isSelectedToSign())
            send(std::make_shared<const OnFieldSelectEvent>(pdfFieldHandle->key));
        // The page size may arrive later, when this widget has already been replaced by a new
        // overlay build; the QPointer is null by then and the step is dropped.
        QPointer<ResizebleField> self(this);
        withPageSize([self, dx, dy](double w, double h) {
            if (self)
                self->moveBy(dx, dy, w, h);
        });
    };
    // Letting go of a moved field gives the pointer back to the document swipe.
    moveHandle->onDragEnd = [] { MultidocService::instance().fieldManipulating = false; };

    resizeHandle = new ManipulatingDraw(this);
    resizeHandle->icon = ManipulatingDraw::Icon::chevronDown;
    resizeHandle->iconSize = kResizeIconSize;
    resizeHandle->iconColor = kDarkRed;
    resizeHandle->angle = 45;
    resizeHandle->onDrag = [this](double dx, double dy) {
        MultidocService::instance().fieldManipulating = true;
        QPointer<ResizebleField> self(this);
        withPageSize([self, dx, dy](double w, double h) {
            if (self)
                self->resizeBy(dx, dy, w, h);
        });
    };
    resizeHandle->onDragEnd = [] { MultidocService::instance().fieldManipulating = true; };

    deleteStrip = new FieldHoverArea(FieldHoverArea::Kind::remove, this);
    deleteStrip->onHover = [this](bool inside) {
        // Hovering only asks for the button: redraw clears the flag again at once when the box is
        // too small for it.
        deleteShown = inside;
        redraw();
    };
    // Only a shown button deletes: a click on a field too small for its buttons never does.
    deleteStrip->onTapUp = [this] {
        if (!deleteShown)
            return;
        logger().finest(QStringLiteral("ON.FIELD.CONFIRM.ACTION "));
        send(std::make_shared<const OnFieldRemoveEvent>(pdfFieldHandle->key));
    };

    appearanceSquare = new FieldHoverArea(FieldHoverArea::Kind::appearance, this);
    appearanceSquare->onHover = [this](bool inside) {
        appearanceShown = inside;
        redraw();
    };
    appearanceSquare->onTapUp = [this] {
        // As with the strip, a click counts only while the square is shown.
        if (appearanceShown)
            cycleAppearance();
    };
}

// Hands fn the unscaled size of the field's page. With a viewer, fn runs only if the page, counted
// from 1, is in the loaded document; without one, the size stored on the handle is used, and if
// that is missing too fn is not called.
void ResizebleField::withPageSize(std::function<void(double w, double h)> fn) {
    const int page = pdfFieldHandle->position._page;
    const auto controller = MultidocViewers::instance().getViewerSelectedController();
    if (controller && controller->view()) {
        controller->useDocument([page, fn = std::move(fn)](const std::vector<PdfViewPage>& pages) {
            if (page >= 1 && page <= static_cast<int>(pages.size()))
                fn(pages[static_cast<std::size_t>(page - 1)].width, pages[static_cast<std::size_t>(page - 1)].height);
        });
        return;
    }
    // No viewer to ask: the page size seen at the last overlay build.
    if (pdfFieldHandle->pageW && pdfFieldHandle->pageH)
        fn(*pdfFieldHandle->pageW, *pdfFieldHandle->pageH);
}

void ResizebleField::store() {
    // Dividing by the zoom makes the stored box independent of the view: a width of 150 at zoom
    // 1.5 is stored as 100.
    const double z = zoom();
    pdfFieldHandle->position.setLTWH(top / z, left / z, width / z, height / z);
}

void ResizebleField::moveBy(double dx, double dy, double pageWidth, double pageHeight) {
    const double z = zoom();
    const double t = top + dy;
    const double l = left + dx;
    // The two axes are tested apart, so a field held by one edge can still slide along it. A step
    // that would go too far is dropped whole, not shortened, so the box may stop a little before
    // the edge.
    if (dy < 0 && t > 2)
        top = t;
    if (dy > 0 && t + height < pageHeight * z)
        top = t;
    // Page limits are unscaled, so the right edge is divided by the zoom. On a page 600 wide at
    // zoom 1.5, a box 150 wide may go to left 740 (593.3) but not to 760 (606.7).
    if (l > 0 && (l + width) / z < pageWidth)
        left = l;
    // redraw runs before store because it may raise the height to its minimum, and the raised
    // value is the one to be stored.
    redraw();
    store();
}

void ResizebleField::resizeBy(double dx, double dy, double pageWidth, double pageHeight) {
    const double z = zoom();
    // The box changes by twice the drag while its top left corner stays put: 10 to the right makes
    // it 20 wider.
    const double w = width + 2 * dx;
    const double h = height + 2 * dy;
    // Ten page units are the least in either direction, which is 15 at zoom 1.5. If one side would
    // fall below that, the whole step is refused.
    if (h < 10 * z || w < 10 * z)
        return;
    if ((left + w) / z < pageWidth)
        width = std::max(w, 5.0);
    if ((top + h) / z <= pageHeight) {
        height = std::max(h, 5.0);
        redraw();
        store();
    }
}

QString ResizebleField::nextPreference(const QString& prefKey) {
    const qsizetype i = kPreferenceCycle.indexOf(prefKey);
    // An unknown key starts at the front. The last one, at index 4, gives (4 + 1) % 5 = 0 and so
    // returns to "def-a".
    return i < 0 ? kPreferenceCycle.front() : kPreferenceCycle[(i + 1) % kPreferenceCycle.size()];
}

void ResizebleField::cycleAppearance() {
    // The handle changes before the event goes out, so whoever handles the event already finds the
    // new preference.
    pdfFieldHandle->changePreference(nextPreference(pdfFieldHandle->fieldSettings.prefKey));
    redraw();
    send(sharedEvent<OnFieldAppearanceChangedEvent>());
}

QRectF ResizebleField::boundsOnPage() const {
    const QRectF box = fieldRect();
    switch (type) {
        // The widget must cover the handles as well as the box. With left 100 and width 200, the
        // move handle spans 70 to 330 and the resize handle 275 to 335, so the union is needed on
        // the right.
        case MySignState::added:
            return box.adjusted(-kHandleMargin, -kHandleMargin, kHandleMargin, kHandleMargin)
                .united(QRectF(left + width - kResizeOffset, top + height - kResizeOffset, kResizeIconSize,
                               kResizeIconSize));
        case MySignState::signed_:
            return box;
        case MySignState::cmd: {
            // A level past the envelope's own has no frame and takes no room. layoutParts and
            // paintEvent use the same test, and the three must stay in step.
            if (pdfFieldHandle->level >= pdfFieldHandle->levels + 1)
                return {};
            const double chipWidth = levelChip ? levelChip->sizeHint().width() : 0;
            // Two buttons of 26 with a gap of 9 need 61, so a narrower chip still leaves room for
            // them.
            return box.united(QRectF(left, top - kChipAbove, std::max(chipWidth, 2 * kToolbarButton + 9), kChipAbove));
        }
    }
    return box;
}

void ResizebleField::place(QWidget* widget, const QRectF& onPage) {
    // Turns page coordinates into the widget's own by taking off origin_, which layoutParts must
    // have set first.
    widget->setGeometry(QRectF(onPage.topLeft() - origin_, onPage.size()).toRect());
}

void ResizebleField::layoutParts() {
    // Rounds outwards, so fractional positions still lie wholly inside the widget.
    const QRect bounds = boundsOnPage().toAlignedRect();
    origin_ = bounds.topLeft();
    // Inside a SigningField the holder takes the place on the page, shifted by the page's offset
    // in the view, and this widget fills it from 0, 0. With another parent it places itself, and
    // with none it only takes the size.
    if (auto* holder = dynamic_cast<SigningField*>(parent())) {
        holder->setGeometry(bounds.translated(PdfPageView::pageOffsetIn(holder->parentWidget())));
        setGeometry(0, 0, bounds.width(), bounds.height());
    } else if (parentWidget()) {
        setGeometry(bounds);
    } else {
        resize(bounds.size());
    }
    switch (type) {
        case MySignState::added: {
            moveHandle->setBox(left - kHandleMargin - origin_.x(), top - kHandleMargin - origin_.y(),
                               width + 2 * kHandleMargin, height + 2 * kHandleMargin);
            resizeHandle->setBox(left + width - kResizeOffset - origin_.x(), top + height - kResizeOffset - origin_.y(),
                                 kResizeIconSize, kResizeIconSize);
            // Only the selected field offers resizing.
            resizeHandle->setVisible(pdfFieldHandle->isSelected());
            place(deleteStrip, QRectF(left + width - 31, top, kStripWidth, std::max(0.0, height - 2)));
            deleteStrip->shown = deleteShown;
            // With a single signature setting there is nothing to switch between, so the square is
            // hidden.
            const bool many = Signer::instance().signatureSettings.size() > 1;
            appearanceSquare->setVisible(many);
            place(appearanceSquare, QRectF(left, top + height - kSquare, kSquare, kSquare));
            appearanceSquare->shown = appearanceShown && many;
            deleteStrip->update();
            appearanceSquare->update();
            break;
        }
        case MySignState::signed_:
            place(tapArea, fieldRect());
            // A signature drawn nowhere (no widget on the page, an envelope's) is no stop either.
            tapArea->setFocusPolicy(tapArea->size().isEmpty() ? Qt::NoFocus : Qt::TabFocus);
            break;
        case MySignState::cmd: {
            const int n = pdfFieldHandle->level;
            const int levels = pdfFieldHandle->levels;
            const bool drawn = n < levels + 1;
            levelChip->setVisible(drawn);
            verifyButton->setVisible(drawn);
            extractButton->setVisible(drawn);
            if (!drawn)
                break;
            const auto document = DocumentsStack::instance().getByKey(pdfFieldHandle->getDocKey());
            const QString base =
                Utils::removeExtensions(document ? document->fileName : QString(), QStringLiteral("p7m"));
            // One ".p7m" for each envelope still around this level. With levels 2, level 1
            // verifies base.p7m.p7m and extracts base.p7m; level 2 verifies base.p7m and extracts
            // the bare base.
            const QString envelope = base + QStringLiteral(".p7m").repeated(levels + 1 - n);
            const QString content = base + QStringLiteral(".p7m").repeated(std::max(0, levels - n));
            LocaleService& l10n = LocaleService::instance();
            // The total shown is levels + 1, so with levels 2 the first chip carries the numbers 1
            // and 3.
            levelChip->setText(l10n.translate(QStringLiteral("verify.p7m.preview.level.1")) + QString::number(n) +
                               l10n.translate(QStringLiteral("verify.p7m.preview.level.2")) +
                               QString::number(levels + 1));
            levelChip->adjustSize();
            place(levelChip, QRectF(QPointF(left, top - kChipAbove), QSizeF(levelChip->sizeHint())));
            place(verifyButton, QRectF(left, top - kToolbarAbove, kToolbarButton, kToolbarButton - 2));
            place(extractButton,
                  QRectF(left + kToolbarButton + 9, top - kToolbarAbove, kToolbarButton, kToolbarButton - 2));
            verifyButton->badge = FieldsService::instance().numSignedDocLevel(pdfFieldHandle->getDocKey(), n);
            // The tooltip is rich text, so the file name is escaped; a name containing < or & is
            // shown as written and not read as markup.
            verifyButton->setToolTip(l10n.translate(QStringLiteral("verify.p7m.preview.verify.1")) +
                                     QStringLiteral("<b><font color=\"#1565C0\">") + envelope.toHtmlEscaped() +
                                     QStringLiteral("</font></b>") +
                                     l10n.translate(QStringLiteral("verify.p7m.preview.verify.2")));
            extractButton->setToolTip(l10n.translate(QStringLiteral("verify.p7m.preview.extract.1")) +
                                      content.toHtmlEscaped() +
                                      l10n.translate(QStringLiteral("verify.p7m.preview.extract.2")));
            verifyButton->update();
            break;
        }
    }
}

void ResizebleField::redraw() {
    if (type == MySignState::added) {
        // Raised before the layout, so the children are placed around the corrected height.
        height = std::max(height, 10.0);
        // Small boxes never show their buttons.
        if (height < 30 || width < 60)
            deleteShown = appearanceShown = false;
    }
    // The layout comes before the repaint because painting relies on the origin_ it sets.
    layoutParts();
    update();
}

void ResizebleField::showEvent(QShowEvent*) {
    // The state is followed once, however often the widget is shown. If no bloc is found this
    // time, the next show tries again.
    if (follower_)
        return;
    // The bloc is looked up on show rather than in the constructor, when the widget may not yet
    // have its place in the window. Each state change then lays the field out again.
    if (OmniBloc* bloc = OmniBloc::of(this))
        follower_ = new StateFollower(bloc, this, [this] { redraw(); });
}

void ResizebleField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // After this shift the drawing uses the same page coordinates as the layout.
    p.translate(-origin_);
    const QRectF box = fieldRect();
    switch (type) {
        case MySignState::signed_:
            p.setPen(QPen(pdfFieldHandle->isSelected() ? kBlueHalf : kGreyHalf, 2));
            p.setBrush(Qt::NoBrush);
            // Half of the 2 wide pen falls outside its path, so the outline is drawn 1 further in
            // and stays within the box.
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
            break;
        case MySignState::cmd: {
            if (pdfFieldHandle->level >= pdfFieldHandle->levels + 1)
                break;
            QPen pen(kLevelGreen, 1.5);
            // Qt counts dashes in pen widths, so dividing by 1.5 gives dashes of 5 and gaps of 4.
            pen.setDashPattern({5 / 1.5, 4 / 1.5});
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
            // The toolbar behind the verify and extract buttons.
            const QRectF bar(left - 3, top - kToolbarAbove - 2, 2 * kToolbarButton + 15, kToolbarButton + 2);
            // The bar is 67 wide and starts 3 before the first button, which leaves 3 free after
            // the second one, ending at left + 61.
            p.setPen(QPen(QColor(0xFFDDDDDD), 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(bar, 6, 6);
            // The divider at left + 30 lies in the gap between the buttons, which runs from 26 to
            // 35.
            p.drawLine(QPointF(left + kToolbarButton + 4, bar.top() + 4),
                       QPointF(left + kToolbarButton + 4, bar.bottom() - 4));
            break;
        }
        case MySignState::added: {
            const bool strong = pdfFieldHandle->isSelected() || pdfFieldHandle->isLastAdded();
            const QRectF inner = box.adjusted(1.5, 1.5, -1.5, -1.5);
            p.setPen(QPen(strong ? kGreen : kGrey, 3));
            p.setBrush(QColor::fromRgba(0x33FFFFFF));
            p.drawRoundedRect(inner, 5, 5);
            const auto& preference = pdfFieldHandle->fieldSettings.preference;
            if (preference && !preference->completeImage.isEmpty()) {
                // The picture is decoded only when its bytes change, not on each repaint. Bytes
                // that do not decode leave a null image, which is skipped below and not tried
                // again until they change.
                if (preference->completeImage != pictureBytes_) {
                    pictureBytes_ = preference->completeImage;
                    picture_ = QImage::fromData(pictureBytes_);
                }
                if (!picture_.isNull())
                    p.drawImage(inner.adjusted(1.5, 1.5, -1.5, -1.5), picture_);
            }
            break;
        }
    }
}
