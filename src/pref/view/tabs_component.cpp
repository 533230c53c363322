/*
 * Builds the clickable pictures with which a saved signature preference or a layout is chosen, and
 * the texts that go with patterns and fonts. What is drawn comes from the shared Signer. A tap
 * does not change the Signer here: it goes as an event to the OmniBloc found from the tapped
 * widget. The preview list then follows the bloc's states and rebuilds its entries, while a layout
 * tile keeps the look it was built with until its owner builds another.
 */
#include "pref/view/tabs_component.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "platform/bloc/state_follower.h"
#include "theme/brand_color.h"
#include "widgets/focus_ring.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr QRgb kIdleFrame = 0xFFE9E9E9;
constexpr QRgb kTileIdle = 0xFFE1E3E5;

// Holds the one instance; it is empty until instance() or resetInstance() fills it.
std::unique_ptr<TabsComponent>& slot() {
    static std::unique_ptr<TabsComponent> component;
    return component;
}

// Without a bloc to be found from the widget the event is dropped silently, so a tap on a detached
// widget does nothing.
void send(const QWidget* from, DashEventPtr event) {
    if (OmniBloc* bloc = OmniBloc::of(from))
        bloc->add(std::move(event));
}

// A picture in a rounded box with a border, which answers a tap. Without a picture size the
// box is the bordered frame (radius 8) and the picture fills it inside a margin of 4; with one,
// the frame is a card (radius 4) around a box 70 high and the picture is drawn at that size.
// Either way the picture keeps its aspect ratio, is never enlarged and sits in the middle.
class FramedPicture final : public QWidget {
public:
    // Bytes that are not a readable PNG leave the picture null: the frame is still drawn and still
    // answers taps, only empty.
    FramedPicture(QByteArray png, QSize pictureSize, QRgb border, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), border_(border), pictureSize_(pictureSize), onTap_(std::move(onTap)) {
        picture_.loadFromData(png, "PNG");
        setCursor(Qt::PointingHandCursor);
    }
    QRgb border() const { return border_; }
    const std::function<void()>& onTap() const { return onTap_; }
    // Where the picture is drawn, in the widget's coordinates.
    QRectF pictureRect() const {
        // Example for a preview of 220 x 70: the frame is 217 x 67 and the box inside the margin
        // 209 x 59. A picture of 600 x 180 is limited by the height and comes out about 196.7 x
        // 59, centred in the box.
        const QRectF frame = frameRect();
        const QRectF box = pictureSize_.isValid()
                               ? QRectF(frame.left(), (height() - kBoxHeight) / 2.0, frame.width(), kBoxHeight)
                               : frame.adjusted(4, 4, -4, -4);
        if (picture_.isNull())
            return {box.center(), QSizeF()};
        const QSizeF room = pictureSize_.isValid() ? QSizeF(pictureSize_).boundedTo(box.size()) : box.size();
        // The last bound prevents enlargement: a picture of 50 x 20 in a room of 100 x 30 would
        // scale to 75 x 30 and is cut back to its own 50 x 20. Width and height are bounded
        // together because the scaled size has the same proportions.
        const QSizeF size = QSizeF(picture_.size()).scaled(room, Qt::KeepAspectRatio).boundedTo(picture_.size());
        return {box.center() - QPointF(size.width() / 2, size.height() / 2), size};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double radius = pictureSize_.isValid() ? 4 : 8;
        QPainterPath path;
        path.addRoundedRect(frameRect(), radius, radius);
        painter.fillPath(path, argb(BrandColor::instance().surface));
        if (!picture_.isNull()) {
            // Scaled down once with filtering: a plain smooth draw of a picture six times its
            // size drops most of its strokes.
            const QRectF at = pictureRect();
            const QSize pixels = (at.size() * devicePixelRatioF()).toSize();
            // The copy is kept in device pixels, so it is made again only when the drawn size or
            // the screen's scale changes: 100 x 30 at a ratio of 1.5 needs 150 x 45 pixels.
            // Setting the ratio on the copy makes it draw at the logical size again.
            if (scaled_.size() != pixels) {
                scaled_ = picture_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                scaled_.setDevicePixelRatio(devicePixelRatioF());
            }
            painter.drawImage(at.topLeft(), scaled_);
        }
        // The border comes last, so that it lies over the edges of the fill and the picture.
        painter.setPen(QPen(argb(border_), 3));
        painter.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the widget cancels the tap.
        if (rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    static constexpr int kBoxHeight = 70;
    // Inset by half of the 3 pixel border: the pen is centred on the path, and its outer half
    // would otherwise be clipped at the widget's edge.
    QRectF frameRect() const { return QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5); }

    QImage picture_;
    QImage scaled_;  // picture_ at the size drawn
    QRgb border_;
    QSize pictureSize_;
    std::function<void()> onTap_;
};

// The veil over a tile that is not current: it takes every tap.
class TileVeil final : public QWidget {
public:
    TileVeil(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("tileVeil"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), argb(colorOpacity(kTileIdle, 0.7))); }
    // An ignored press would pass on to the parent widget, so the veil accepts it even though it
    // acts only on release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // Called without a check for an empty function, unlike in FramedPicture, so the veil must
        // be given a real action.
        if (rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The tile of one layout: a bordered card with the preview; a tile that is not current lies under
// a veil, 1 pixel inside its edge, that takes its taps.
class LayoutTile final : public QWidget {
public:
    LayoutTile(SignatureLayout layout, const QByteArray& preview, bool current, QWidget* parent)
        : QWidget(parent), layout_(layout) {
        setObjectName(QStringLiteral("tile"));
        setFixedHeight(80);
        // Captures the tile itself, which is the widget the bloc is looked up from; the card and
        // the veil that hold copies are its children and do not outlive it.
        const auto choose = [this] { send(this, std::make_shared<const OnPreferencesLayoutEvent>(layout_)); };
        card_ = new FramedPicture(preview, QSize(100, 30), current ? BrandColor::instance().primary : kTileIdle, choose,
                                  this);
        // Another layout only for a preference that may change.
        const auto chooseOther = [choose] {
            // Asked at the tap and not when the tile is built, so the answer fits the preference
            // selected at that moment.
            if (Signer::instance().selection.settings.editable)
                choose();
        };
        if (!current)
            veil_ = new TileVeil(chooseOther, this);
        // The keyboard gets the same action as the mouse: the plain choice on the current tile,
        // the guarded one on a tile under a veil.
        keyControl(this, current ? std::function<void()>(choose) : std::function<void()>(chooseOther), card_);
    }
    QWidget* veil() const { return veil_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // For a tile 220 wide the card is 192 x 80 at x = 14 and the veil 190 x 78 inside it,
        // which leaves the outermost pixel of the card's border uncovered. The height repeats the
        // fixed height set in the constructor; change both together.
        const QRect card(14, 0, width() - 28, 80);
        card_->setGeometry(card);
        if (veil_) {
            veil_->setGeometry(card.adjusted(1, 1, -1, -1));
            veil_->raise();
        }
    }

private:
    SignatureLayout layout_;
    FramedPicture* card_;
    // Stays null for the current tile, whose card takes its taps directly.
    TileVeil* veil_ = nullptr;
};

// The previews of the saved preferences; the entries are made again on each new workspace state.
class PreviewList final : public QWidget {
public:
    explicit PreviewList(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("previewList"));
        setFixedWidth(220);
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(12);
        rebuild();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The bloc is looked up on showing, since a list built without a parent has no ancestors
        // in its constructor. The flag prevents a second follower on later shows; it stays false
        // when no bloc is found, so the next show tries again.
        if (!followed_) {
            if (OmniBloc* bloc = OmniBloc::of(this)) {
                followed_ = true;
                new StateFollower(bloc, this, [this] { rebuild(); });
            }
        }
    }

private:
    void rebuild() {
        // Noted before the entries are deleted and handed to refocus() at the end. This works
        // across a rebuild because an entry's object name is made from its preference key, not
        // from its position.
        const QString focused = focusedName(this);
        while (QLayoutItem* item = column_->takeAt(0)) {
            // A layout does not own the widgets it arranges, so the entry is deleted as well as
            // its layout item.
            delete item->widget();
            delete item;
        }
        Signer& signer = Signer::instance();
        if (signer.isSignatureSettingsEmpty())
            return;
        for (qsizetype i = 0; i < signer.signatureSettings.size(); ++i) {
            const auto settings = signer.getSignatureSettingsByIndex(i);
            if (!settings)
                continue;
            // A copy for the tap handler, which outlives this loop and must not depend on the
            // settings record still being there.
            const QString key = settings->key;
            auto* entry = new FramedPicture(
                settings->preference->completeImage, QSize(), TabsComponent::previewFrameColor(key),
                [this, key] {
                    // An edit not saved yet keeps the choice.
                    if (!Signer::instance().selection.changed)
                        send(this, std::make_shared<const OnPreferencesSelectingEvent>(key));
                },
                this);
            entry->setObjectName(QStringLiteral("preview.") + key);
            // As wide as the list itself; the two widths belong together.
            entry->setFixedSize(220, 70);
            keyControl(entry, entry->onTap());
            column_->addWidget(entry);
        }
        refocus(this, focused);
    }

    QVBoxLayout* column_;
    bool followed_ = false;
};

}  // namespace

// The enum counts from 0 and the names from 01: patter01 gives "PatternDiFirma.patter01" and
// patter10, value 9, gives "PatternDiFirma.patter10".
QString patternDiFirmaText(PatternDiFirma pattern) {
    return QStringLiteral("PatternDiFirma.patter%1").arg(static_cast<int>(pattern) + 1, 2, 10, QLatin1Char('0'));
}

QString PatternDiFirmaExt::name(PatternDiFirma pattern) {
    // "sett.signatures.txt.pattern.01" to ".10".
    const QString key =
        QStringLiteral("sett.signatures.txt.pattern.%1").arg(static_cast<int>(pattern) + 1, 2, 10, QLatin1Char('0'));
    return LocaleService::instance().translate(key);
}

QString fontImgTextFamily(FontImgText font) {
    // Indexed by the enum's value without a range check, so the order must be that of FontImgText,
    // and a new font needs an entry here and in fontImgTextText().
    static const char* const families[] = {"Salonica", "Nanum", "Dancing", "Yellowtail", "Italiano", "Caveat"};
    return QLatin1String(families[static_cast<int>(font)]);
}

QString fontImgTextText(FontImgText font) {
    static const char* const names[] = {"fontSolonic",    "fontNanum",    "fontDancing",
                                        "fontYellowtail", "fontItaliano", "fontCaveat"};
    return QStringLiteral("FontImgText.") + QLatin1String(names[static_cast<int>(font)]);
}

TabsComponent& TabsComponent::instance() {
    auto& s = slot();
    if (!s)
        s.reset(new TabsComponent());
    return *s;
}

// Replaces the instance at once instead of emptying the slot; references obtained from instance()
// before this are no longer valid.
void TabsComponent::resetInstance() { slot().reset(new TabsComponent()); }

QRgb TabsComponent::previewFrameColor(const QString& key) {
    const Signer& signer = Signer::instance();
    // The chosen key is tested first, so it keeps its accent frame during an edit: with "A" chosen
    // and a change pending, "A" is accent and the others are purple. An empty selected key matches
    // no entry.
    if (!signer.selectedPrefKey.isEmpty() && key == signer.selectedPrefKey)
        return BrandColor::instance().accent;
    if (signer.selection.changed)
        return BrandColor::instance().purple;
    return kIdleFrame;
}

bool TabsComponent::isCurrentLayout(SignatureLayout layout) {
    const SignatureSettings* shown = Signer::instance().getSelectedSettings();
    // With no preference selected there are no settings, and no layout counts as current.
    return shown && shown->preference->layout == layout;
}

QWidget* TabsComponent::buildListPreviewPreference(QWidget* parent) { return new PreviewList(parent); }

QWidget* TabsComponent::buildSelectecPref(SignatureLayout layout, QWidget* parent) {
    const std::optional<QByteArray> preview = Signer::instance().getPreviewByKey(layout);
    // The caller must expect nullptr and leave the tile out.
    if (!preview)
        return nullptr;
    // Whether the layout is current is decided here once; a later change of layout shows only on a
    // newly built tile.
    return new LayoutTile(layout, *preview, isCurrentLayout(layout), parent);
}
