/*
 * Builds the dialog's widgets once, with mostly empty texts, and then derives all that shows from
 * the machine's state at every refresh. A new state passes through onState, which frees the latch,
 * into refresh, which compares the session's completing state with the one it saw last to tell
 * when the dialog opens, closes or has succeeded. The order inside a refresh counts: prepare sets
 * the height and the derived dialog's model, confirmLook then fills look_, which the footer, the
 * buttons and the body read, and place comes last because it measures what they left visible. The
 * notice, the latch and the counts of documents outlive a single refresh.
 */
#include "omni/panels/confirm/web_authentication_state.h"

#include "core/locale_service.h"
#include "core/models/signer.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/omni_bloc.h"
#include "platform/bloc/state_follower.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_tooltip.h"
#include "widgets/layer_focus.h"
#include "widgets/my_button.h"
#include "widgets/my_divider.h"
#include "widgets/my_icon.h"
#include "widgets/my_scroll_bar.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"
#include "widgets/painted_texts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <utility>

// The footer's progress bar: the fraction drawn in green with its label in the middle.
class ConfirmProgressBar : public QWidget {
public:
    explicit ConfirmProgressBar(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }
    // Label and fraction are also kept as dynamic properties, so they can be read through
    // QObject::property without knowing this class.
    void set(const ConfirmProgress& progress) {
        progress_ = progress;
        setProperty("label", progress.label);
        setProperty("fraction", progress.fraction);
        setVisible(progress.bar);
        update();
    }
    const ConfirmProgress& progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent*) override {
        PaintedTexts texts(this);
        const BrandColor& c = BrandColor::instance();
        QPainter p(this);
        // At fraction 0.25 a bar 400 wide is filled from 0 to 100, and the rest runs from 100 to
        // 400.
        const QRectF done(0, 0, width() * progress_.fraction, height());
        p.fillRect(rect(), argb(colorOpacity(c.accent, 0.25)));
        p.fillRect(done, argb(c.accent));
        p.setFont(MyTextStyle::font(MyTextType::labelMedium));
        // The label's part over the filled green takes the colour that reads on it.
        const QRectF rest = QRectF(rect()).adjusted(done.width(), 0, 0, 0);
        for (const auto& [clip, ink] : {std::pair{done, ThemeRoles::textOn(c.accent)},
                                        std::pair{rest, AppTheme::theme().colorScheme.onBackground}}) {
            // The label is drawn twice at the same place, each time clipped to one part, so a
            // letter that straddles the edge changes colour in its middle.
            p.setClipRect(clip);
            p.setPen(argb(ink));
            texts.draw(p, rect(), Qt::AlignCenter, progress_.label);
        }
    }

private:
    ConfirmProgress progress_;
};

namespace {

constexpr int kButtonRowHeight = 48;

// Turns a rounded rectangle into a widget mask. A region is made of whole pixels, so its corners
// are not antialiased.
QRegion rounded(const QRect& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// The card: the theme's card colour, a 2-pixel green border, corner radius 10.
class ConfirmCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const BrandColor& c = BrandColor::instance();
        p.setPen(QPen(argb(c.accent), 2));
        p.setBrush(argb(AppTheme::theme().cardColor));
        // A 2-pixel pen is centred on its path. Drawn on the widget's very edge, the outer half of
        // the border would be cut off, hence the inset of 1.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
    // The mask has to follow each new size, or a card that grew would stay cut to its old shape.
    void resizeEvent(QResizeEvent*) override { setMask(rounded(rect(), 10)); }
};

// The card's colour at 90 % over the body, white in the light theme: it holds the controls back
// without lighting a dark card up. It takes every press and the keyboard focus.
class WaitingVeil : public QWidget {
public:
    // Strong focus lets the veil take the keyboard by Tab and by click, so that its keyPressEvent
    // is the one that gets the keys.
    explicit WaitingVeil(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), argb(colorOpacity(AppTheme::theme().cardColor, 0.9)));
    }
    // QWidget ignores these events by default and Qt then offers them to the parent; accepting
    // them ends their way here.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
};

MyText* buttonLabel(const QString& text) {
    MyText::Options o;
    o.type = MyTextType::labelLarge;
    o.color = BrandColor::instance().surface;
    o.maxLines = 1;
    return new MyText(text, o);
}

// The footer's error line within one line of a width: the code's text, cut with an ellipsis when
// it is too long, then the code in brackets, always whole.
QString oneLineError(const QString& errorCode, const QFont& font, int width) {
    const QString line = confirmErrorLine(errorCode);
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    const QString code = QStringLiteral(" [") + errorCode + QLatin1Char(']');
    // Relies on the full line ending in exactly this suffix: for the code E12 that is " [E12]", so
    // 6 characters are taken off to leave the message.
    const QString message = line.chopped(code.size());
    // The message starts with all the room the code leaves, for instance 250 of 300 when the code
    // takes 50. Widths measured apart need not add up to the width of the joined text, so the
    // result is measured again and the room shrinks by 1 until it fits.
    for (qreal room = width - metrics.horizontalAdvance(code); room > 0; room -= 1) {
        const QString cut = metrics.elidedText(message, Qt::ElideRight, room) + code;
        if (metrics.horizontalAdvance(cut) <= width)
            return cut;
    }
    // Not even a shortened message fits beside the code, so the code stands alone, without its
    // leading space. It is not cut, even when it is wider than the width.
    return code.trimmed();
}

// Joins the pieces into HTML for the result label. Each text is escaped before any tag goes around
// it, so a "<" or "&" in it is shown and not parsed. An emphasisSize of 0 leaves the coloured
// pieces at the label's own size.
QString richText(const std::vector<RichPiece>& pieces, int emphasisSize) {
    const BrandColor& c = BrandColor::instance();
    QString html;
    for (const RichPiece& piece : pieces) {
        const QString text = piece.text().toHtmlEscaped();
        switch (piece.emphasis) {
            case Emphasis::none:
                html += text;
                break;
            case Emphasis::bold:
                html += QStringLiteral("<b>") + text + QStringLiteral("</b>");
                break;
            case Emphasis::green:
            case Emphasis::blue: {
                const QRgb fixed = piece.emphasis == Emphasis::green ? c.accent : c.primary;
                const QColor color = argb(ThemeRoles::onCard(fixed, ColorRole::primary));
                const QString size = emphasisSize > 0 ? QStringLiteral("font-size:%1px;").arg(emphasisSize) : QString();
                // The three values go in with a single arg call, which replaces them in one pass.
                // With chained calls a "%2" inside the size or text could be taken for a
                // placeholder.
                html += QStringLiteral("<span style=\"font-weight:700;%1color:%2\">%3</span>")
                            .arg(size, color.name(), text);
                break;
            }
        }
    }
    return html;
}

}  // namespace

WebAuthenticationState::WebAuthenticationState(bool oauth2, const QString& loggerName, QWidget* page)
    : QWidget(page), oauth2_(oauth2), logger_(Logger::padded(loggerName, 22)), bloc_(OmniBloc::of(page)) {
    // Mouse events that no widget of the layer accepts stop here and do not reach the page behind
    // it.
    setAttribute(Qt::WA_NoMousePropagation);
    // Hidden explicitly, so showing the page does not show the dialog with it; only refresh brings
    // it up.
    hide();
    // Neither a tap beside the card nor a close icon closes it, so neither does Escape.
    LayerFocus::hold(this, {{}, [this] { return initialControl(); }});
    const BrandColor& c = BrandColor::instance();
    cardFrame_ = new ConfirmCard(this);
    scroll_ = new QScrollArea(cardFrame_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MyScrollBar::apply(scroll_);
    // place sizes the content itself, to the card's full height, and that is what makes it scroll
    // when the card is shown shorter.
    scroll_->setWidgetResizable(false);
    // The card's colour inside the scroll area too.
    QPalette inside = scroll_->palette();
    inside.setColor(QPalette::Window, argb(AppTheme::theme().cardColor));
    inside.setColor(QPalette::Base, argb(AppTheme::theme().cardColor));
    scroll_->setPalette(inside);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);

    MyText::Options headerStyle;
    headerStyle.type = MyTextType::titleMedium;
    headerStyle.textAlign = Qt::AlignHCenter;
    headerStyle.maxLines = 1;
    header_ = new MyText(QString(), headerStyle, content_);
    header_->setObjectName(QStringLiteral("header"));
    headerLine_ = new MyDivider(1, content_);

    result_ = new QLabel(content_);
    result_->setObjectName(QStringLiteral("result"));
    // Set explicitly because richText escapes its texts: left to detect the format, the label
    // could take a text without tags for plain and show "&amp;" as it stands.
    result_->setTextFormat(Qt::RichText);
    result_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    result_->setWordWrap(true);
    result_->setFont(MyTextStyle::font(MyTextType::bodyLarge));

    buttons_ = new QWidget(content_);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    reasonBox_ = new QWidget(buttons_);
    auto* reasonRow = new QHBoxLayout(reasonBox_);
    reasonRow->setContentsMargins(0, 0, 8, 0);
    reasonRow->setSpacing(6);
    const QRgb caution = ThemeRoles::onCard(c.caution, ColorRole::error);
    reasonRow->addWidget(new MyIcon(IconGlyph{IconFont::material, "warning_amber"}, 20, caution), 0, Qt::AlignVCenter);
    MyText::Options reasonStyle;
    reasonStyle.type = MyTextType::bodySmall;
    reasonStyle.color = caution;
    reasonStyle.maxLines = 3;
    reason_ = new MyText(QString(), reasonStyle);
    reason_->setObjectName(QStringLiteral("reason"));
    reasonRow->addWidget(reason_, 1, Qt::AlignVCenter);
    // While the reason shows, the box gets nearly all the free width, 100 parts against 1 for the
    // stretch. When it is hidden, the stretch alone pushes the buttons to the right.
    row->addWidget(reasonBox_, 100, Qt::AlignVCenter);
    row->addStretch(1);
    MyButtonOptions cancelOptions;
    cancelOptions.buttonType = MyButtonType::outlined;
    // Only asks the machine to close. The dialog itself goes when a later refresh finds the
    // completing state hidden.
    cancelOptions.onPressed = [this] {
        if (bloc_)
            bloc_->add(sharedEvent<SigningClosingEvent>());
    };
    MyText::Options cancelStyle;
    cancelStyle.type = MyTextType::labelLarge;
    cancelStyle.color = ThemeRoles::onCard(c.primary, ColorRole::primary);
    cancelStyle.maxLines = 1;
    cancel_ = new MyButton(new MyText(QString(), cancelStyle), cancelOptions, buttons_);
    cancel_->setObjectName(QStringLiteral("cancel"));
    row->addWidget(cancel_);
    row->addSpacing(16);
    MyButtonOptions confirmOptions;
    confirmOptions.backgroundColor = c.accent;
    // No check here: the overrides of confirm test acceptsConfirm themselves before they start
    // anything.
    confirmOptions.onPressed = [this] { confirm(); };
    confirm_ = new MyButton(buttonLabel(QString()), confirmOptions, buttons_);
    confirm_->setObjectName(QStringLiteral("confirm"));
    // Above Confirm: below it would cover the footer's line on the outcome of the run.
    customTooltipNew(confirm_, QString(), c.accent, std::nullopt, 250)->setAbove(true);
    row->addWidget(confirm_);
    MyButtonOptions closeOptions;
    closeOptions.backgroundColor = c.accent;
    closeOptions.onPressed = cancelOptions.onPressed;
    // A first text only; refreshButtons sets the translated one at each refresh.
    close_ = new MyButton(buttonLabel(QStringLiteral("Chiudi")), closeOptions, buttons_);
    close_->setObjectName(QStringLiteral("close"));
    row->addWidget(close_);

    footer_ = new QWidget(content_);
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(0, 0, 0, 8);
    footerColumn->setSpacing(8);
    footerColumn->addWidget(new MyDivider);
    MyText::Options errorStyle;
    errorStyle.type = MyTextType::bodyLarge;
    errorStyle.color = ThemeRoles::onCard(c.danger, ColorRole::error);
    errorStyle.fontSize = 16;
    errorStyle.maxLines = 1;
    errorStyle.softWrap = false;
    footerError_ = new MyText(QString(), errorStyle);
    footerError_->setObjectName(QStringLiteral("footerError"));
    // A line cut to fit is read whole in its tooltip.
    customTooltipNew(footerError_, QString(), c.danger, std::nullopt, 400);
    footerColumn->addWidget(footerError_);
    progress_ = new ConfirmProgressBar(footer_);
    progress_->setObjectName(QStringLiteral("progress"));
    footerColumn->addWidget(progress_);

    waiting_ = new WaitingVeil(content_);
    waiting_->setObjectName(QStringLiteral("waiting"));
    // While it is up nothing under it takes a key either.
    LayerFocus::hold(waiting_, {});

    // onState reads the machine without a check, so it is connected only when there is one.
    if (bloc_)
        new StateFollower(bloc_, this, [this] { onState(); });
    logger_.finest(oauth2 ? QStringLiteral("WEB.AUTH.init: ") : QStringLiteral("WEB.AUTH.OTP.init: "));
}

QRectF WebAuthenticationState::frame() {
    const LayoutPage& p = LayoutPage::instance();
    return {p.dialogLeft, p.dialogTop, p.dialogWidth, p.dialogHeight};
}

// The latch covers the time between the press and the machine's next state, while look_ still
// describes the dialog as confirmable.
bool WebAuthenticationState::acceptsConfirm() const { return look_.confirmable && !look_.waiting && !latched_; }

void WebAuthenticationState::setNotice(std::optional<QString> key) {
    if (key == notice_)
        return;
    notice_ = std::move(key);
    // Nothing to redraw while the dialog is not visible. A notice set while the completing state
    // is hidden does not survive either: refresh drops it as the dialog comes up.
    if (!isVisible())
        return;
    // refreshFooter only decides which lines show. The notice's text is written in place, which
    // also fits the footer's height to it, so both are needed in this order.
    refreshFooter();
    place();
}

// The latch and the counts are set before the event is added, so a state that follows from it
// finds them in place. Set afterwards, they could undo what onState had just cleared.
void WebAuthenticationState::process() {
    latched_ = true;
    notice_.reset();
    // The run adds records of its own (timestamps): the texts keep the counts Confirm was pressed on.
    const OmniServices& services = OmniBloc::servicesOf(this);
    counts_ = {services.activeDocuments(), services.documentsToSign()};
    if (bloc_)
        bloc_->add(std::make_shared<const ProcessEvent>());
}

void WebAuthenticationState::onState() {
    const OmniStateType kind = bloc_->state()->stateType;
    // Both states mean that no run is under way: Confirm is free again and the texts go back to
    // the live counts. This comes before refresh so that the new build already uses them.
    if (kind == OmniStateType::authentication || kind == OmniStateType::failed) {
        latched_ = false;
        counts_.reset();
    }
    refresh();
}

void WebAuthenticationState::refresh() {
    if (!bloc_)
        return;
    const SigningStatePtr state = bloc_->state();
    const SignerSession& session = Signer::instance().session;
    const CompletingState c = session.completing;
    // Before the first refresh there is no previous state. It counts as hidden, so a dialog built
    // while the session is already completing still gets its opened call.
    const CompletingState last = lastCompleting_.value_or(CompletingState::hidden);
    QPointer<WebAuthenticationState> self(this);
    // A notice belongs to one showing of the dialog: it goes when the dialog comes up or closes,
    // but stays through changes between two visible states.
    if ((last == CompletingState::hidden) != (c == CompletingState::hidden))
        notice_.reset();
    // Queued, so opened runs after this build is finished. The OTP dialog clears its field there
    // and adds an event to the machine, which should not happen in the middle of handling a state.
    if (last == CompletingState::hidden && c != CompletingState::hidden)
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->opened();
            },
            Qt::QueuedConnection);
    // Called directly, unlike opened, and before the dialog is hidden below.
    if (last != CompletingState::hidden && c == CompletingState::hidden)
        closed();
    // A successful run closes the dialog by itself. The comparison with the last state makes this
    // happen once per success: a further refresh in the same state, for example after a resize,
    // adds no second closing event.
    if (last != CompletingState::success && c == CompletingState::success) {
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->bloc_)
                    self->bloc_->add(sharedEvent<SigningClosingEvent>());
            },
            Qt::QueuedConnection);
    }
    // Stored before the early return below, otherwise the next opening would not be seen as a
    // change from hidden.
    lastCompleting_ = c;
    if (c == CompletingState::hidden) {
        hide();
        return;
    }
    // Has to come before blockReason and refreshBody: the OTP dialog resets its timestamp model
    // here, and both of them read it.
    height_ = prepare(*state);
    look_ = confirmLook(*state, session, oauth2_);

    header_->setText(LocaleService::instance().translate(look_.headerKey));
    const OmniServices& services = OmniBloc::servicesOf(this);
    // The counts taken at Confirm win over the live ones. Pressed with 3 active documents and 2 to
    // sign, the text keeps saying 3 and 2 even if the run raises the active count to 4.
    const auto [active, signing] = counts_.value_or(std::pair{services.activeDocuments(), services.documentsToSign()});
    result_->setText(richText(
        confirmResult(c, active, signing, session.errorCode, services.isToSave(), services.lastSaveRefusedName()), 18));
    refreshFooter();
    refreshButtons(blockReason());
    waiting_->setVisible(look_.waiting);
    refreshBody(*state, height_);
    // Placed before it is shown, so the dialog does not appear at the geometry of an earlier
    // build, and then raised above the page's other children.
    place();
    show();
    raise();
}

void WebAuthenticationState::refreshButtons(std::optional<QString> reason) {
    const BrandColor& c = BrandColor::instance();
    buttons_->setVisible(look_.buttons != ConfirmButtons::none);
    const bool row = look_.buttons == ConfirmButtons::cancelConfirm;
    reasonBox_->setVisible(row && reason.has_value());
    reason_->setText(reason.value_or(QString()));
    cancel_->setVisible(row);
    confirm_->setVisible(row);
    close_->setVisible(look_.buttons == ConfirmButtons::closeOnly);
    // The labels are looked up as children of their buttons and used without a check, so each
    // button must keep a MyText inside. Setting them at every refresh also picks up a change of
    // language.
    cancel_->findChild<MyText*>()->setText(
        LocaleService::instance().translate(QStringLiteral("menu.dash.complete.cancel.label")));
    confirm_->findChild<MyText*>()->setText(
        LocaleService::instance().translate(QStringLiteral("menu.dash.complete.label")));
    close_->findChild<MyText*>()->setText(
        LocaleService::instance().translate(QStringLiteral("menu.dash.complete.close.label")));
    // A reason greys Confirm and changes its tooltip but does not disable it. It is the OTP
    // dialog's confirm that turns the press down, by asking blockReason again.
    const QRgb color = reason ? c.neutral : c.accent;
    confirm_->setBackgroundColor(color);
    // White does not read on the held-back grey.
    confirm_->findChild<MyText*>()->setColor(ThemeRoles::textOn(color, ThemeRoles::kLargeContrast));
    CustomTooltip* tooltip = CustomTooltip::of(confirm_);
    tooltip->setColor(color);
    tooltip->setKey(reason ? QStringLiteral("form.complete.submit.not.tsp")
                           : QStringLiteral("form.complete.submit.submitable"));
}

void WebAuthenticationState::refreshFooter() {
    // A notice shows the footer and its error line even when the look asks for no footer at all.
    footer_->setVisible(notice_ || look_.footer != ConfirmFooter::none);
    footerError_->setVisible(notice_ || look_.footer == ConfirmFooter::error);
    // Set in every case, so the percentage of an earlier run does not stay on the bar.
    progress_->set(look_.footer == ConfirmFooter::progress
                       ? confirmProgress(OmniBloc::servicesOf(this).signProgressPercent())
                       : ConfirmProgress{});
}

void WebAuthenticationState::place() {
    // setGeometry can call resizeEvent at once, and that would refresh and come back here. The
    // flag makes resizeEvent ignore the change made by this method.
    placing_ = true;
    setGeometry(parentWidget() ? parentWidget()->rect() : rect());
    placing_ = false;
    const QRectF frame = this->frame();
    const int cardWidth = static_cast<int>(frame.width() - 10);
    const int full = static_cast<int>(height_);
    const int top = static_cast<int>(frame.top());
    // On a short window the card stays inside it and its content scrolls.
    const int shown = std::max(60, std::min(full, height() - top - 10));
    // With 500 of page height, the top at 100 and a full height of 450, the card shows min(450,
    // 390) = 390. It does not go below 60, however short the window.
    cardFrame_->setGeometry(static_cast<int>(frame.left()), top, cardWidth, shown);
    scroll_->setGeometry(cardFrame_->rect().adjusted(2, 2, -2, -2));
    // Contents are clipped to the card's rounded inside, within its border.
    scroll_->setMask(rounded(scroll_->rect(), 8));
    // A frame 550 wide gives a card of 540 and a content of 536, less the scroll bar's width when
    // the card is cut. The height stays that of the full card: 450 gives 446.
    const int w = cardWidth - 4 - (full > shown ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
    const int h = std::max(full - 4, 0);
    content_->setFixedSize(w, h);

    header_->setGeometry(12, 10, w - 24, 26);
    headerLine_->setGeometry(0, 43, w, 1);
    result_->setGeometry(12, 60 - 2, w - 24, 56);
    // The content lies 2 inside the card's edges; a button's box has its shadow room around it.
    // The buttons stand in a row as high as a tap target, its bottom 40 above the card's bottom
    // and the last button 30 from the card's right edge, so the veil covers them whole.
    const int room = MyButton::kShadowRoom;
    // For w = 536 the last button's visible edge falls at 508, which is 510 on the card of 540 and
    // so 30 from its right edge. The shadow room is added on top because the button's box reaches
    // that much further.
    const int rowRight = w + 2 - 30 + room;
    // A card 300 high has h = 296, so the row runs from 210 to 258 in the content; its bottom is
    // at 260 on the card, 40 above the edge.
    buttons_->setGeometry(12, h + 2 - 40 - kButtonRowHeight, std::max(0, rowRight - 12), kButtonRowHeight);
    // The error line is fitted to the footer's width, known here.
    const int footerWidth = w + 4 - 24;
    if (notice_) {
        footerError_->setText(LocaleService::instance().translate(*notice_));
        // Takes away the tooltip that a shortened error line may have left.
        CustomTooltip::of(footerError_)->setFixedText(QString());
    } else if (look_.footer == ConfirmFooter::error) {
        const QString code = Signer::instance().session.errorCode;
        const QString line = oneLineError(code, footerError_->style().font(), footerWidth);
        footerError_->setText(line);
        const QString whole = confirmErrorLine(code);
        // The tooltip is filled only when the line was cut; a line that fits whole needs none.
        CustomTooltip::of(footerError_)->setFixedText(line == whole ? QString() : whole);
    }
    // Read after the text and the visibility are settled, since hidden lines take no room in the
    // layout and the footer is placed upwards from the content's bottom.
    const int footerHeight = footer_->sizeHint().height();
    // With w = 536 the footer is 516 wide and starts 12 inside the card of 540, which leaves 12 on
    // the right as well.
    footer_->setGeometry(12 - 2, h - footerHeight, footerWidth, footerHeight);
    // Runs from 44 below the card's top to 45 above its bottom, so 211 high on a card of 300; the
    // footer's progress bar stays clear of it.
    waiting_->setGeometry(0, 44 - 2, w, std::max(0, full - 44 - 45));
    // The derived dialogs add their controls to the content after the veil was made, which puts
    // them above it. Without the raise they would show through undimmed and take presses during a
    // run.
    waiting_->raise();
}

// A full refresh and not just place, because prepare works the height out again from the layout's
// frame.
void WebAuthenticationState::resizeEvent(QResizeEvent*) {
    // The page's size changed, and the layout's frame with it.
    if (isVisible() && !placing_)
        refresh();
}

// Dims the whole page; the card is a child and paints itself over this.
void WebAuthenticationState::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), argb(colorOpacity(BrandColor::instance().dimmer, 0.6)));
}

// A press beside the card ends here and does nothing.
void WebAuthenticationState::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Qt's default Tab order is the order of creation, and this constructor makes the buttons before a
// derived dialog adds its controls. Without this chain Tab would reach the buttons first. Call it
// once the body's last control exists.
void WebAuthenticationState::buttonsAfter(QWidget* last) {
    QWidget::setTabOrder(last, cancel_);
    QWidget::setTabOrder(cancel_, confirm_);
    QWidget::setTabOrder(confirm_, close_);
}
