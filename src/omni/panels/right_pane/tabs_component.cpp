/*
 * Builds the three lists of the right pane from the present state of the workspace services:
 * documents with their first page, signature fields grouped by document, and page thumbnails. For
 * each list a key function condenses the state behind it into a string, so a caller can compare
 * two keys to learn whether the list is out of date. The builders keep nothing of what they make;
 * taps find the bloc through a guarded pointer to the list and send it events, except that a
 * thumbnail of the selected document moves the viewer directly. Page images are fetched
 * asynchronously, when their widget is first shown.
 */
#include "omni/panels/right_pane/tabs_component.h"

#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/document_signature.h"
#include "core/models/multidoc_document.h"
#include "core/models/pdf_field_handle.h"
#include "core/models/signer.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "omni/panels/field_popup/field_settings_popup.h"
#include "omni/panels/right_pane/field_rows.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "platform/bloc/bloc.h"
#include "platform/pdfview/pdf_page_view.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/custom_tooltip.h"
#include "widgets/doc_title_pill.h"
#include "widgets/focus_ring.h"
#include "widgets/my_container.h"
#include "widgets/my_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"
#include "widgets/ql_html_ring.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {

// The one place that holds the component, shared by instance() and resetInstance(); a function's
// static is set up on first use, not at program start.
std::unique_ptr<omni::TabsComponent>& holder() {
    static std::unique_ptr<omni::TabsComponent> component;
    return component;
}

const Logger& logger() {
    static const Logger log = Logger::padded(QStringLiteral("TabsComponent"));
    return log;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString tr(const char* key) { return LocaleService::instance().translate(QLatin1String(key)); }

void send(QWidget* from, DashEventPtr event) {
    // Without a bloc to be found from the widget the event is dropped silently.
    if (OmniBloc* bloc = OmniBloc::of(from))
        bloc->add(std::move(event));
}

// The viewer binding's page count; none without a viewer document.
std::optional<int> viewerPages(QWidget* from, const MultidocDocument& document) {
    OmniBloc* bloc = OmniBloc::of(from);
    // No bloc, no viewer and a document unknown to the viewer all end in an empty result, and the
    // builders then leave the document out.
    WorkspaceViewer* viewer = bloc ? bloc->services().viewer() : nullptr;
    return viewer ? viewer->documentPages(document.key) : std::nullopt;
}

QVBoxLayout* column(QWidget* box, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return layout;
}

// The null test comes first, so callers can pass the entries of the document list unchecked.
bool isActive(const std::shared_ptr<MultidocDocument>& d) { return d && d->isReal && !d->isRemoved; }

// An icon that calls onTap, or none when it is inert.
QWidget* iconCommand(const IconGlyph& glyph, int size, QRgb color, const QString& tooltipKey,
                     std::function<void()> onTap, QWidget* parent, const char* name) {
    MyContainerOptions o;
    o.padding = QMargins();
    o.color = 0x00000000;
    o.onTap = std::move(onTap);
    auto* command = new MyContainer(new MyIcon(glyph, size, color), o, parent);
    command->setObjectName(QLatin1String(name));
    customTooltipNew(command, tooltipKey, BrandColor::instance().primary);
    return command;
}

QWidget* separator(QWidget* parent) { return new MyDivider(10, 1, BrandColor::instance().divider, 0, parent); }

QWidget* documentName(const QString& name, double size, QWidget* parent) {
    MyText::Options t;
    t.type = MyTextType::labelMedium;
    t.fontSize = size;
    t.color = BrandColor::instance().primary;
    t.maxLines = 3;
    return new MyText(name, t, parent);
}

// The arguments are taken by value because the coroutine outlives the call that started it, and
// references would dangle after the first suspension. The picture may be deleted during the wait,
// so it is held by a guarded pointer and tested again before done runs.
QCoro::Task<> fetch(QPointer<PagePicture> picture, std::shared_ptr<MultidocDocument> document, int page, QSize size,
                    std::function<void(PagePicture&, QImage)> done) {
    const QImage image = co_await OmniBloc::servicesOf(picture).pageImage(std::move(document), page, size);
    if (picture)
        done(*picture, image);
}

}  // namespace

PagePicture::PagePicture(std::shared_ptr<MultidocDocument> document, int page, QSize size, QRgb frame,
                         std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), document_(std::move(document)), page_(page), frame_(frame), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("page.picture"));
    setFixedSize(size);
    // Without a callback the picture is inert: no hand cursor, no keyboard control, and
    // mouseReleaseEvent ignores the click.
    if (onTap_) {
        setCursor(Qt::PointingHandCursor);
        keyControl(this, onTap_);
    }
}

void PagePicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (asked_)
        return;
    // Set before the request goes out, so hiding and showing the widget while the image is on its
    // way does not ask twice. One request is made in the widget's life, whatever comes back.
    asked_ = true;
    const int inset = this->inset();
    // Asks for device pixels so that the page stays sharp on dense screens: a widget of 300 by 200
    // with an inset of 1 leaves 298 by 198, which at a ratio of 2 becomes 596 by 396.
    const QSize inner = size().shrunkBy(QMargins(inset, inset, inset, inset)) * devicePixelRatioF();
    runDetached(fetch(this, document_, page_, inner,
                      [](PagePicture& self, QImage image) {
                          // Marks the image with the screen's ratio, so that 596 pixels count as
                          // 298 again; paintEvent relies on this when it asks for the
                          // device-independent size.
                          image.setDevicePixelRatio(self.devicePixelRatioF());
                          self.image_ = std::move(image);
                          self.update();
                      }),
                logger());
}

void PagePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int inset = this->inset();
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Until the image has arrived nothing is painted, neither the frame nor the page edge.
    if (image_.isNull())
        return;
    // Fits the image into the box without distorting it and centres it: a square image in a box of
    // 298 by 198 is drawn at 198 by 198, with 50 free on the left and on the right.
    QSizeF shown = image_.deviceIndependentSize();
    shown.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF page(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    p.drawImage(page, image_);
    p.setBrush(Qt::NoBrush);
    if (qAlpha(frame_)) {
        p.setPen(QPen(argb(frame_), 2));
        // The pen of 2 drawn 1 inside the edge fills exactly the strip that inset() keeps free, so
        // the frame does not cover the page.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    } else {
        // As the viewer draws a page: a flat edge just outside it, so that a white page shows on
        // the white pane.
        p.setPen(QPen(PdfViewerParams().pageEdgeColor, 1));
        // Half a pixel outward puts the pen of 1 on the ring just around the page, for which
        // inset() leaves 1.
        p.drawRect(page.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
}

// The strip kept free for the edge: 2 for a coloured frame, 1 for the thin page edge. showEvent
// and paintEvent both go by it, which keeps the requested image the size of the box it is painted
// in.
int PagePicture::inset() const { return qAlpha(frame_) ? 2 : 1; }

void PagePicture::mouseReleaseEvent(QMouseEvent* event) {
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onTap_();
}

namespace omni {

// Creates the component on the first call, and anew on the first call after resetInstance(). A
// reference kept across a reset dangles, so it should be fetched again each time.
TabsComponent& TabsComponent::instance() {
    auto& component = holder();
    if (!component)
        component.reset(new TabsComponent());
    return *component;
}

void TabsComponent::resetInstance() { holder().reset(); }

// The selection is part of this key because it decides an entry's frame and its tour targets; the
// two flags decide between picture and loading ring and between save and folder. Whatever
// buildPrimePagine comes to show beyond this has to be added here, or the key will not change with
// it.
QString TabsComponent::primePagineKey(const OmniServices& services) {
    QString key = services.selectedDocKey();
    for (const auto& d : services.documentList()) {
        if (isActive(d))
            key +=
                QStringLiteral("|%1:%2:%3:%4").arg(d->key, d->outputName()).arg(d->isRendered).arg(d->isSignedUnsaved);
    }
    return key;
}

QString TabsComponent::signingFieldsKey(const OmniServices& services) {
    // The account's timestamps decide the rows' switches. The selection is not part of it: the
    // rows show it in place, and a row kept across a tap keeps the popup that tap opened.
    SignerPerm perm = Signer::instance().perm;
    // Both the account's timestamp value and whether one more is available go in, since the
    // switch's colour, cursor and tooltip depend on the latter.
    QString key = perm.timestamp + QString::number(perm.availableTimestmap(1));
    for (const auto& d : services.documentList()) {
        if (isActive(d))
            key += QLatin1Char('|') + d->key + QLatin1Char(':') + d->outputName();
    }
    for (const auto& h : services.fieldsToSign())
        key +=
            QStringLiteral("|%1:%2:%3:%4").arg(h->key).arg(h->fieldSettings.tsp).arg(h->position._page).arg(h->iField);
    // A signed field gets a row only once its signature is there, so the key notes whether it is
    // present.
    for (const auto& h : services.signedFields())
        key += QStringLiteral("|%1:%2").arg(h->key).arg(h->documentSignature != nullptr);
    return key;
}

QString TabsComponent::thumbnailsKey(const OmniServices& services) {
    QString key;
    for (const auto& d : services.documentList()) {
        // The same documents that buildThumbnailDocs considers: active, PDF and rendered. A change
        // to one test belongs in the other as well.
        if (isActive(d) && d->isPdf && d->isRendered)
            key += QLatin1Char('|') + d->key + QLatin1Char(':') + d->viewName;
    }
    return key;
}

// One flag shapes both icons: a signed document not saved yet offers saving instead of its folder,
// and its remove icon gets no callback, so onRemove is dropped. The stretches at both ends centre
// the group in the row.
QWidget* TabsComponent::tabFileNameFirstPageNew(const QString& name, bool selected, bool signedUnsaved,
                                                std::function<void()> onAction, std::function<void()> onRemove,
                                                QWidget* parent) {
    const BrandColor& c = BrandColor::instance();
    const AbstractImage& images = BrandImage::instance();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("document.name.row"));
    row->setProperty("selected", selected);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // The same onAction serves either icon, so the caller has to choose what it does by the same
    // flag that is passed in here.
    QWidget* action =
        signedUnsaved
            ? iconCommand(images.save, 26, c.accent, QStringLiteral("cmd.omni.tab.document.save.tooltip"),
                          std::move(onAction), row, "document.save")
            : iconCommand(images.folderOpen, 26, c.primary, QStringLiteral("cmd.omni.tab.document.folder.tooltip"),
                          std::move(onAction), row, "document.folder");
    layout->addWidget(action);
    layout->addSpacing(5);
    MyText::Options t;
    t.type = MyTextType::labelMedium;
    t.fontSize = 12;
    t.color = c.primary;
    t.maxLines = 1;
    t.softWrap = false;
    auto* text = new MyText(name, t, row);
    text->setObjectName(QStringLiteral("document.name"));
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addSpacing(5);
    // A signed document not saved yet cannot be closed: the icon says so, as remove-all does.
    QWidget* remove =
        signedUnsaved
            ? iconCommand(images.remove, 24, c.neutral, QStringLiteral("title.omni.tab.documents.cmd.disable.tooltip"),
                          {}, row, "document.remove")
            : iconCommand(images.remove, 24, c.caution, QStringLiteral("cmd.omni.tab.document.remove.tooltip"),
                          std::move(onRemove), row, "document.remove");
    layout->addWidget(remove);
    layout->addStretch(1);
    // The document tour points at the selected document's actions.
    if (selected) {
        TourTarget::attach(action, QStringLiteral("web.doc.save"), WebTours::stepFor(QStringLiteral("web.doc.save")));
        TourTarget::attach(remove, QStringLiteral("web.doc.del"), WebTours::stepFor(QStringLiteral("web.doc.del")));
    }
    return row;
}

QWidget* TabsComponent::buildPrimePagine(QWidget* parent) {
    const BrandColor& c = BrandColor::instance();
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("documents.list"));
    QVBoxLayout* rows = column(list);
    const OmniServices& services = OmniBloc::servicesOf(parent);
    const QString selectedKey = services.selectedDocKey();
    const int total = services.activeDocuments() - 1;
    for (const auto& d : services.documentList()) {
        if (!isActive(d))
            continue;
        // Three cases follow: not rendered yet shows the loading ring, rendered with pages in the
        // viewer shows the picture, and rendered without them is passed over.
        const bool rendered = d->isRendered && viewerPages(parent, *d).has_value();
        if (d->isRendered && !rendered)
            continue;  // a missing binding takes no room
        auto* entry = new QWidget(list);
        entry->setObjectName(QStringLiteral("document.entry"));
        entry->setProperty("docKey", d->key);
        // 190 wide with its margin, or the list's width when a scroll bar leaves less.
        entry->setFixedHeight((rendered ? 260 : 250) + 12);
        entry->setMaximumWidth(190 + 12);
        // The margins of 6 on each side are the 12 added to the sizes above: a rendered entry is
        // 272 high in all, a loading one 262.
        QVBoxLayout* inside = column(entry, QMargins(6, 6, 6, 6));
        // The callbacks hold the document's key and a guarded pointer to the list, not the
        // document: a tap that comes after the list is gone does nothing.
        const QString key = d->key;
        QPointer<QWidget> from(list);
        if (rendered) {
            // An unsaved signature outranks the selection, so a selected document still to be
            // saved has the caution colour. The transparent value makes PagePicture draw the thin
            // page edge instead of a frame.
            const QRgb frame = d->isSignedUnsaved ? c.caution : key == selectedKey ? c.accent : 0x00000000;
            auto* tile = new PagePicture(
                d, 1, kTile, frame,
                [from, key] {
                    if (from)
                        send(from, std::make_shared<const OnDocSelectEvent>(key, 0));
                },
                entry);
            tile->setObjectName(QStringLiteral("document.tile"));
            customTooltipHolding(tile, new DocTitlePill(services.activePosition(d->index), total, d->fileName),
                                 QMargins(150, 0, 0, 0), DocTitlePill::kMaxWidth);
            inside->addWidget(tile, 0, Qt::AlignHCenter);
            inside->addSpacing(8);
            // Copied once, so that the icon and the callback agree on save or folder even if the
            // document's flag changes before the tap.
            const bool signedUnsaved = d->isSignedUnsaved;
            inside->addWidget(tabFileNameFirstPageNew(
                d->getFileNameCompact(18), key == selectedKey, signedUnsaved,
                [from, key, signedUnsaved] {
                    if (!from)
                        return;
                    if (signedUnsaved)
                        send(from, std::make_shared<const OnDownloadDocumentEvent>(key));
                    else
                        send(from, std::make_shared<const OnGotoFolderEvent>(key));
                },
                [from, key] {
                    if (from)
                        send(from, std::make_shared<const OnDeleteDocumentEvent>(key));
                },
                entry));
        } else {
            MyBoxOptions o;
            o.color = c.backdrop;
            o.radius = 0;
            o.padding = QMargins();
            auto* ring = new QlHtmlRing(70, 5);
            auto* box = new MyBox(ring, o, QMargins(), entry);
            box->setObjectName(QStringLiteral("document.loading"));
            box->setFixedSize(kTile);
            // The cast is not checked: it holds only as long as MyBox lays its child out in a
            // QVBoxLayout. The alignment keeps the ring at its own size in the middle of the tile.
            static_cast<QVBoxLayout*>(box->layout())->setAlignment(ring, Qt::AlignCenter);
            // A file name is data and not a key to translate, so it goes in as fixed text.
            customTooltip(box, QString())->setFixedText(d->outputName());
            inside->addWidget(box, 0, Qt::AlignHCenter);
            inside->addSpacing(8);
            // While loading, the row counts as not selected and gets empty callbacks, so its icons
            // do nothing and the tour does not attach to them.
            inside->addWidget(
                tabFileNameFirstPageNew(d->getFileNameCompact(18), false, d->isSignedUnsaved, {}, {}, entry));
        }
        inside->addWidget(separator(entry));
        // Takes up what is left of the entry's fixed height, so the picture and the name stay at
        // the top.
        inside->addStretch(1);
        rows->addWidget(entry);
    }
    rows->addStretch(1);
    return list;
}

QWidget* TabsComponent::signedFileName(const MultidocDocument& document, QWidget* parent) {
    return documentName(document.outputName(), 12, parent);
}

void TabsComponent::documentSignedFieldsList(QVBoxLayout* into, QWidget* parent, const MultidocDocument& document) {
    const LayoutPage& layout = LayoutPage::instance();
    // The rows get a fixed width from the pane's layout at the time of building: a right width of
    // 260 with an inset of 10 gives 240. The lower bound keeps a very narrow pane from producing a
    // negative size.
    const int width = std::max(0, static_cast<int>(layout.rightWidth - layout.insetRight - 10));
    QPointer<QWidget> from(parent);
    for (const auto& h : OmniBloc::servicesOf(parent).signedFields()) {
        // These are the conditions buildSigningFields uses to decide whether a document has signed
        // fields. If they drift apart, a tile may appear with no rows in it.
        if (h->getDocKey() != document.key || !h->documentSignature || h->state != MySignState::signed_)
            continue;
        const QString key = h->key;
        auto* row = new SignedItem(
            h->documentSignature, h,
            [from, key] {
                if (from)
                    send(from, std::make_shared<const OnSignedSelectEvent>(key, false));
            },
            BrandColor::instance().ink, parent);
        row->setFixedSize(width, 35);
        into->addWidget(row);
    }
}

void TabsComponent::documentToSignFieldsList(QVBoxLayout* into, QWidget* parent, const MultidocDocument& document) {
    const AbstractImage& images = BrandImage::instance();
    // Read once before the loop, so the trace texts are not put together for every field when that
    // level is off.
    const bool finest = logger().isLoggable(LogLevel::FINEST);
    // Judged by the output name with case ignored, so "A.P7M" counts too. It decides whether the
    // CAdES rows below offer their settings popup.
    const bool p7m = document.outputName().toLower().endsWith(QLatin1String(".p7m"));
    QPointer<QWidget> from(parent);
    for (const auto& h : OmniBloc::servicesOf(parent).fieldsToSign()) {
        if (finest)
            logger().finest(QStringLiteral("FIELD.TOSIGN: %1|%2|%3   |   %4|%5|%6")
                                .arg(h->iField)
                                .arg(flag(h->fieldSettings.tsp), flag(h->fieldSettings.ltv))
                                .arg(document.fileName, h->getDocKey(), document.key));
        // A field a failed run signed already shows as its document's signature.
        if (h->getDocKey() != document.key || h->inTemporary)
            continue;
        QString title;
        QString subtitle;
        IconGlyph icon;
        std::optional<FieldPopupContent> settings;
        // A second shared pointer for the popup factories to capture: they run on a later tap,
        // long after this loop, and must still find the field alive.
        std::shared_ptr<const PdfFieldHandle> field = h;
        switch (h->type) {
            case MySignType::pades:
                title = tr("title.pades.signing.title");
                subtitle = tr("title.pades.signing.page") + QLatin1Char(' ') + QString::number(h->position._page);
                icon = images.fieldPades;
                break;
            case MySignType::cades:
            // Both kinds share title and icon and have no second line. Without settings a tap on
            // the row just selects the field.
            case MySignType::p7m:
                title = tr("title.cades.signing.title");
                icon = images.fieldCades;
                if (p7m)
                    settings = [field](QWidget* p, std::function<void()> close) {
                        return cadesTypeSettingsContent(field, std::move(close), p);
                    };
                break;
            case MySignType::xades:
                title = tr("title.xades.signing.title");
                icon = images.fieldXades;
                break;
            case MySignType::timestamp:
                title = tr("title.timestamp.signing.title");
                icon = images.timestamp;
                // The content is only made when the popup opens; the popup passes in the parent
                // and the function that closes it.
                settings = [field](QWidget* p, std::function<void()> close) {
                    return timestampModeSettingsContent(field, std::move(close), p);
                };
                break;
            default:
                // Inside the switch this continues the loop over the fields, so a kind without a
                // case gets no row at all.
                continue;
        }
        const QString key = h->key;
        auto* row = new ToSignItem(
            h,
            [from, key] {
                if (from)
                    send(from, std::make_shared<const OnFieldSelectEvent>(key));
            },
            title, subtitle, icon, settings, parent);
        row->setFixedHeight(45);
        into->addWidget(row);
    }
}

QWidget* TabsComponent::buildSigningFields(QWidget* parent) {
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("fields.list"));
    QVBoxLayout* rows = column(list);
    const OmniServices& services = OmniBloc::servicesOf(parent);
    const auto& signedFields = services.signedFields();
    for (const auto& d : services.documentList()) {
        if (!d || d->isRemoved)
            continue;
        // Looks for at least one signature that would get a row. Together with the test below it
        // keeps documents that have neither signed nor open fields from showing an empty tile.
        const bool hasSigned = std::any_of(signedFields.begin(), signedFields.end(), [&](auto& h) {
            return h->getDocKey() == d->key && h->documentSignature && h->state == MySignState::signed_;
        });
        if (!hasSigned && !services.isDocToSign(d->key))
            continue;
        auto* children = new QWidget(list);
        QVBoxLayout* inside = column(children);
        // Signed rows come first and those still to be signed follow, in the same column.
        documentSignedFieldsList(inside, children, *d);
        documentToSignFieldsList(inside, children, *d);
        // The tile takes the rows' container as its child and starts open, so the fields are in
        // view without a tap.
        auto* tile = new CustomExpandableTile(signedFileName(*d, list), {children}, QMargins(8, 4, 4, 4), true, list);
        tile->setProperty("docKey", d->key);
        rows->addWidget(tile);
        if (d->index != 0)
            rows->addWidget(separator(list));
    }
    rows->addStretch(1);
    return list;
}

QWidget* TabsComponent::buildThumbnailDocs(QWidget* parent) {
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("thumbnails.list"));
    QVBoxLayout* rows = column(list);
    const OmniServices& services = OmniBloc::servicesOf(parent);
    const QString selectedKey = services.selectedDocKey();
    for (const auto& d : services.documentList()) {
        if (!isActive(d) || !d->isPdf || !d->isRendered)
            continue;
        // Without a page count from the viewer there is nothing to list, so the document is passed
        // over just as buildPrimePagine does.
        const std::optional<int> pages = viewerPages(parent, *d);
        if (!pages)
            continue;
        auto* children = new QWidget(list);
        QVBoxLayout* inside = column(children);
        const QString key = d->key;
        QPointer<QWidget> from(list);
        // Pages are numbered from 1, both for the image request and for the viewer. All entries
        // are created at once, but that stays cheap in images: a PagePicture asks for its page
        // when it is first shown, and the tile around them starts closed.
        for (int page = 1; page <= *pages; ++page) {
            auto* entry = new QWidget(children);
            entry->setObjectName(QStringLiteral("thumbnail.entry"));
            entry->setFixedHeight(240 + 16);
            QVBoxLayout* box = column(entry, QMargins(8, 8, 8, 8));
            const bool selected = key == selectedKey;
            // The width is the pane's less 40, so 260 gives 220, and at least 1 so that the
            // picture has a valid size. The transparent frame colour selects the thin page edge.
            auto* picture = new PagePicture(
                d, page, QSize(std::max(1, static_cast<int>(LayoutPage::instance().rightWidth) - 40), kThumbHeight),
                0x00000000,
                [from, key, page, selected] {
                    if (!from)
                        return;
                    OmniBloc* bloc = OmniBloc::of(from);
                    if (!bloc)
                        return;
                    // A document that was not selected when the list was built has to be selected
                    // first, and the event carries the page along. For the selected one it is
                    // enough to scroll the viewer, which does not involve an event.
                    if (!selected)
                        bloc->add(std::make_shared<const OnDocSelectEvent>(key, page));
                    else if (WorkspaceViewer* viewer = bloc->services().viewer())
                        viewer->goToPage(page, WorkspaceViewer::Anchor::top);
                },
                entry);
            picture->setObjectName(QStringLiteral("thumbnail"));
            picture->setProperty("page", page);
            box->addWidget(picture, 0, Qt::AlignHCenter);
            MyText::Options t;
            t.type = MyTextType::labelMedium;
            t.fontSize = 14;
            t.color = BrandColor::instance().primary;
            t.textAlign = Qt::AlignHCenter;
            box->addWidget(new MyText(QString::number(page), t, entry));
            inside->addWidget(entry);
        }
        // Starts closed, unlike the tiles of the field list, which holds back the page images
        // until the user opens the document.
        auto* tile = new CustomExpandableTile(documentName(d->outputName(), 14, list), {children}, QMargins(8, 4, 4, 4),
                                              false, list);
        tile->setProperty("docKey", d->key);
        rows->addWidget(tile);
        rows->addWidget(separator(list));
    }
    rows->addStretch(1);
    return list;
}

}  // namespace omni
