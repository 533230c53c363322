/*
 * Builds and places the popup in which one setting of a field is chosen, keeping a shared pointer
 * to the open one. showFieldRowSettingsPopup closes the previous popup, places the new one by the
 * row and has the content function make its card. A choice goes as an event to the workspace bloc;
 * the radio marks move when a new state comes back and the rows are read again. The close icon,
 * Escape, a press outside and the end of the row or the bloc all lead to close(), which undoes the
 * application-wide filter before the deferred deletion.
 */
#include "omni/panels/field_popup/field_settings_popup.h"

#include "core/locale_service.h"
#include "core/models/pdf_field_handle.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"
#include "platform/bloc/state_follower.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "widgets/focus_ring.h"
#include "widgets/layer_focus.h"
#include "widgets/my_container.h"
#include "widgets/my_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Handed out by reference so that callers can set it as well as read it. The QPointer turns null
// by itself when the popup is deleted along with its window, so no stale address is left here.
QPointer<FieldSettingsPopup>& openPopup() {
    static QPointer<FieldSettingsPopup> popup;
    return popup;
}

QString translated(const char* key) { return LocaleService::instance().translate(QLatin1String(key)); }

// The value is an enum member cast to int, and both texts are translation keys. The row reads the
// keys in its constructor and keeps the value alone.
struct Option {
    int value;
    const char* title;
    const char* description;
};

// One choice: a compact radio button, its title and its description; the whole row acts as the
// radio button does.
class RadioOptionRow : public QWidget {
public:
    RadioOptionRow(const Option& option, std::function<void(int)> onChange, QWidget* parent)
        : QWidget(parent), value_(option.value), onChange_(std::move(onChange)) {
        setObjectName(QStringLiteral("popup.option"));
        setCursor(Qt::PointingHandCursor);
        // Space or Enter on the focused row chooses it, as a tap does.
        keyControl(this, [this] { onChange_(value_); });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(0);
        radio_ = new QRadioButton(this);
        // The card is white in both themes.
        QPalette light = radio_->palette();
        light.setColor(QPalette::Base, argb(BrandColor::instance().surface));
        light.setColor(QPalette::Window, argb(BrandColor::instance().surface));
        light.setColor(QPalette::Text, argb(BrandColor::instance().ink));
        light.setColor(QPalette::WindowText, argb(BrandColor::instance().ink));
        radio_->setPalette(light);
        // Each radio button is the child of its own row, so Qt's exclusion among siblings could
        // not link them. setSelected, called on every row with the same value, keeps a single mark
        // instead.
        radio_->setAutoExclusive(false);
        // The button is for display: with neither focus nor mouse events it cannot toggle itself,
        // and presses on it fall to the row.
        radio_->setFocusPolicy(Qt::NoFocus);
        radio_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(radio_, 0, Qt::AlignTop);
        row->addSpacing(4);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        MyText::Options t;
        t.type = MyTextType::labelLarge;
        t.fontWeight = 500;
        t.color = BrandColor::instance().ink;
        texts->addWidget(new MyText(translated(option.title), t, this));
        MyText::Options d;
        d.type = MyTextType::bodySmall;
        d.color = BrandColor::instance().ink;
        d.muted = true;
        texts->addWidget(new MyText(translated(option.description), d, this));
        row->addLayout(texts, 1);
    }
    // A value that matches none of the options leaves every row unmarked.
    void setSelected(int selected) { radio_->setChecked(selected == value_); }
    bool isChecked() const { return radio_->isChecked(); }

protected:
    // A press dragged off the row and released elsewhere chooses nothing. The mark is not moved
    // here either: it waits for the workspace state that answers the change.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onChange_(value_);
    }

private:
    int value_;
    std::function<void(int)> onChange_;
    QRadioButton* radio_;
};

// The card: a title row with its close icon, a divider, then the options. It follows the
// field's value at every new workspace state and sends each choice through `change`.
QWidget* popupCard(QWidget* parent, const char* titleKey, const std::vector<Option>& options,
                   std::function<int()> current, std::function<void(OmniBloc&, int)> change,
                   std::function<void()> close) {
    const ThemeRecord& theme = AppTheme::theme();
    auto* inside = new QWidget();
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout();
    MyText::Options t;
    t.type = MyTextType::titleSmall;
    t.fontWeight = 500;
    t.color = BrandColor::instance().ink;
    auto* title = new MyText(translated(titleKey), t, inside);
    title->setObjectName(QStringLiteral("popup.title"));
    titleRow->addWidget(title, 1);
    MyContainerOptions c;
    c.padding = QMargins();
    c.color = 0x00000000;
    c.onTap = close;
    auto* closer = new MyContainer(new MyIcon(BrandImage::instance().close, 18, BrandColor::instance().ink), c, inside);
    closer->setObjectName(QStringLiteral("popup.close"));
    titleRow->addWidget(closer, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);
    column->addWidget(new MyDivider(16, 1, theme.dividerColor, 0, inside));

    // Shared because `show` is copied into the state follower and must still find the rows after
    // this function returns. The raw pointers hold as long as `inside` does, since the rows are
    // its children.
    auto shared = std::make_shared<std::vector<RadioOptionRow*>>();
    QPointer<QWidget> guard(inside);
    for (const Option& option : options) {
        auto* row = new RadioOptionRow(
            option,
            [guard, change](int value) {
                // The bloc is looked up from the card at the moment of the choice, so the card has
                // to exist still and to sit under a widget that was given a bloc.
                if (!guard)
                    return;
                if (OmniBloc* bloc = OmniBloc::of(guard))
                    change(*bloc, value);
            },
            inside);
        column->addWidget(row);
        shared->push_back(row);
    }
    auto show = [shared, current] {
        const int value = current();
        for (RadioOptionRow* row : *shared)
            row->setSelected(value);
    };
    // Marks the current option before any new state arrives; the popup's constructor later looks
    // for the marked row to give it the keyboard.
    show();
    // Looked up from `parent`, because `inside` was made without a parent and is handed to the
    // card further down. Without a bloc the rows keep the marks set just above.
    if (OmniBloc* bloc = OmniBloc::of(parent))
        new StateFollower(bloc, inside, show);

    MyContainerOptions o;
    o.radius = 12;
    o.padding = QMargins(16, 16, 16, 16);
    o.color = BrandColor::instance().surface;  // white, as the pane beside it
    o.bordered = true;
    o.border = MyBorder{theme.dividerColor, 1};
    auto* card = new MyContainer(inside, o, parent);
    card->setObjectName(QStringLiteral("popup.card"));
    return card;
}

// The field's current settings, looked up again at each state: the row's handle may be replaced.
FieldSettings currentSettings(const std::shared_ptr<const PdfFieldHandle>& field, const QObject* popup) {
    // The key outlives the handle: a replaced handle is found again by it. When the key finds
    // nothing, the settings of the handle given at opening are used.
    if (auto now = OmniBloc::servicesOf(popup).fieldByKey(field->key))
        return now->fieldSettings;
    return field->fieldSettings;
}

}  // namespace

FieldSettingsPopup* FieldSettingsPopup::open() { return openPopup(); }

// The card goes to the left of the row with a gap of kEdge: a row at x 400 gives 400 - 300 - 8 =
// 92, while one at x 200 would give -108 and is held at 8. If fewer than kRoom + kEdge pixels
// remain below the row's top, the card moves up: y 600 in a window 800 high becomes 800 - 260 - 8
// = 532. The last max keeps the top at 8 in a window too low for both limits. kRoom stands in for
// the height, which is not known until the card is built.
QPoint FieldSettingsPopup::placement(QPoint row, QSize window) {
    const int left = std::max(kEdge, row.x() - kWidth - kEdge);
    int top = row.y();
    if (row.y() + kRoom > window.height() - kEdge)
        top = window.height() - kRoom - kEdge;
    return {left, std::max(kEdge, top)};
}

FieldSettingsPopup::FieldSettingsPopup(QWidget* window, QPoint at, const FieldPopupContent& content) : QWidget(window) {
    setObjectName(QStringLiteral("field.settings.popup"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The closures are handed to other objects and may be called after the popup is gone, hence
    // the guarded pointer rather than `this`.
    QPointer<FieldSettingsPopup> self(this);
    card_ = content(this, [self] {
        if (self)
            self->close();
    });
    column->addWidget(card_);
    setFixedWidth(kWidth);
    // Descriptions wrap: the height follows from the width.
    resize(kWidth, column->hasHeightForWidth() ? column->totalHeightForWidth(kWidth) : sizeHint().height());
    move(at);
    raise();
    // The keyboard goes to the option chosen now; Escape does what the close icon does. The
    // wheel reaches the pane below, as the pointer does.
    LayerFocus::hold(this, {[self] {
                                if (self)
                                    self->close();
                            },
                            [self]() -> QWidget* {
                                // The rows are found by object name, and the cast below relies on
                                // RadioOptionRow being what carries that name. Other content using
                                // "popup.option" for a different class would break it.
                                const auto options = self->findChildren<QWidget*>(QStringLiteral("popup.option"));
                                for (QWidget* option : options)
                                    if (static_cast<RadioOptionRow*>(option)->isChecked())
                                        return option;
                                // With nothing marked the first row takes the keys; value(0) gives
                                // null when there are no rows.
                                return options.value(0);
                            },
                            true});
    show();
    // Set on the application, since presses outside the card go to widgets that are not the
    // popup's children. close() takes it off again.
    qApp->installEventFilter(this);
}

// Hides at once but deletes later, because the call can come from the popup's own close icon or
// event filter, which are still running. This is not QWidget::close: no close event is involved.
void FieldSettingsPopup::close() {
    qApp->removeEventFilter(this);
    // A popup that ends late must not clear the pointer when a newer one already holds it.
    if (openPopup() == this)
        openPopup() = nullptr;
    hide();
    deleteLater();
}

void FieldSettingsPopup::mousePressEvent(QMouseEvent* event) { event->accept(); }

bool FieldSettingsPopup::eventFilter(QObject* watched, QEvent* event) {
    // Only a press outside the card is taken: it closes the popup and goes no further. Wheel and
    // hover reach what lies below.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    // The cast is sound after isWidgetType. That test also lets the press pass that Qt delivers
    // first to the QWindow, before any widget is known.
    auto* widget = static_cast<QWidget*>(watched);
    // Presses in another top-level window, such as a dialog, and presses on the card or its
    // children go on as usual.
    if (widget->window() != window() || widget == this || isAncestorOf(widget))
        return false;
    close();
    return true;
}

void showFieldRowSettingsPopup(QWidget* row, const FieldPopupContent& content) {
    // Done before the row is tested, so a call with a null or hidden row still closes the open
    // popup.
    if (FieldSettingsPopup* old = openPopup()) {
        old->close();
        openPopup() = nullptr;
    }
    if (!row || !row->isVisible() || row->size().isEmpty())
        return;
    QWidget* window = row->window();
    const QPoint at = FieldSettingsPopup::placement(row->mapTo(window, QPoint(0, 0)), window->size());
    // The popup lies in the window, outside the page: it is handed the row's machine, and goes
    // with the row or the machine (the page leaving at a logout takes both).
    OmniBloc* bloc = OmniBloc::of(row);
    // `content` may be captured by reference because the constructor calls this function before it
    // returns and does not keep it. The bloc is provided first, as popupCard looks it up from
    // `parent` while it builds.
    auto* popup = new FieldSettingsPopup(window, at, [bloc, &content](QWidget* parent, std::function<void()> close) {
        if (bloc)
            OmniBloc::provide(parent, bloc);
        return content(parent, std::move(close));
    });
    QPointer<FieldSettingsPopup> guard(popup);
    const auto closeIt = [guard] {
        if (guard)
            guard->close();
    };
    // The popup is the context object, so the connection ends with it and a row destroyed later
    // calls nothing.
    QObject::connect(row, &QObject::destroyed, popup, closeIt);
    if (bloc)
        QObject::connect(bloc, &QObject::destroyed, popup, closeIt);
    openPopup() = popup;
}

QWidget* timestampModeSettingsContent(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> close,
                                      QWidget* parent) {
    // The reader takes the whole handle for its fallback settings, while the sender needs the key
    // alone. `parent` is the popup, from which the services are looked up at every read.
    return popupCard(
        parent, "mdl.field.settings.timestampmode.title",
        {{static_cast<int>(TimestampMode::attached), "mdl.field.settings.timestampmode.attached",
          "mdl.field.settings.timestampmode.attached.description"},
         {static_cast<int>(TimestampMode::detached), "mdl.field.settings.timestampmode.detached",
          "mdl.field.settings.timestampmode.detached.description"}},
        [field, parent] { return static_cast<int>(currentSettings(field, parent).timestampMode); },
        [key = field->key](OmniBloc& bloc, int value) {
            // The value comes from the options above, so the cast restores the enum member it was
            // made from.
            bloc.add(std::make_shared<const OnFieldTimestampModeChangeEvent>(key, static_cast<TimestampMode>(value)));
        },
        std::move(close));
}

QWidget* cadesTypeSettingsContent(std::shared_ptr<const PdfFieldHandle> field, std::function<void()> close,
                                  QWidget* parent) {
    return popupCard(
        parent, "mdl.field.settings.cadestype.title",
        {{static_cast<int>(CadesTypeList::matrioska), "mdl.field.settings.cadestype.matrioska",
          "mdl.field.settings.cadestype.matrioska.description"},
         {static_cast<int>(CadesTypeList::parallel), "mdl.field.settings.cadestype.parallel",
          "mdl.field.settings.cadestype.parallel.description"}},
        [field, parent] { return static_cast<int>(currentSettings(field, parent).cadesType); },
        [key = field->key](OmniBloc& bloc, int value) {
            // Nothing is written to the field here; the rows change when the bloc's next state is
            // read.
            bloc.add(std::make_shared<const OnFieldCadesTypeChangeEvent>(key, static_cast<CadesTypeList>(value)));
        },
        std::move(close));
}
