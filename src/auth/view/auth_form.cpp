/*
 * Builds the login form once and then redraws it from its own flags and the login machine's state.
 * showEvent() attaches to the machine; a new state reaches onState(), which updates the realm
 * check, the messages and the field texts and queues a refresh(). The switches and the eye change
 * a flag and call refresh() directly, which sets the visible row, the locks, labels and colours.
 * Typed text goes into AuthBloc's field texts, and signIn() and pressAction() turn a press into an
 * event for the machine. Window size comes in separately, through applyMetrics() and
 * arrangeRealmRow().
 */
#include "auth/view/auth_form.h"

#include "auth/view/auth_tour.h"
#include "auth/view/login_notice.h"
#include "auth/view/login_parts.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "auth/bloc/auth_menus.h"
#include "core/app_engine.h"
#include "core/client_environment.h"
#include "core/locale_service.h"
#include "core/message_errors.h"
#include "core/models/signer.h"
#include "dash/view/menu_views.h"
#include "omni/tour/tour_controller.h"
#include "omni/tour/tour_registry.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/my_button.h"
#include "widgets/my_dialog.h"
#include "widgets/my_icon.h"
#include "widgets/my_input.h"
#include "widgets/my_scroll_bar.h"
#include "widgets/my_spacing.h"
#include "widgets/my_switch.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

using LoginParts::translate;

// The QPointer turns null by itself when its form is destroyed, so current() gives a live form or
// null, never a dangling pointer.
QPointer<AuthForm>& currentForm() {
    static QPointer<AuthForm> form;
    return form;
}

// Letters and "-" only, at most 10, letters upper-cased as typed.
class RealmValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Answers Acceptable or Invalid, never Intermediate, so a refused keystroke leaves the field's
    // former text in place. Empty input skips the loop and is accepted. For example "ab-c" becomes
    // "AB-C", while "ab-1" is refused for its digit.
    State validate(QString& input, int&) const override {
        if (input.size() > 10)
            return Invalid;
        for (const QChar c : input) {
            // Plain ASCII ranges are compared because QChar::isLetter() would also let accented
            // and non-Latin letters through.
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            if (!letter && c != u'-')
                return Invalid;
        }
        input = input.toUpper();
        return Acceptable;
    }
};

MyText* heading(const QString& text) {
    MyText::Options o;
    o.type = MyTextType::labelLarge;
    o.fontWeight = 500;
    o.color = BrandColor::instance().primary;
    return new MyText(text, o);
}

MyText* buttonText(const QString& text) {
    MyText::Options o;
    o.type = MyTextType::labelLarge;
    o.color = BrandColor::instance().surface;
    o.fontWeight = 500;
    o.maxLines = 1;
    return new MyText(text, o);
}

QLineEdit* field(const IconGlyph& icon, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->addAction(QIcon(Icons::pixmap(icon, 20, argb(BrandColor::instance().neutral))), QLineEdit::LeadingPosition);
    edit->setMinimumHeight(44);
    return edit;
}

MyButton* elevated(QWidget* child, QRgb color, std::function<void()> onPressed) {
    MyButtonOptions o;
    o.backgroundColor = color;
    o.onPressed = std::move(onPressed);
    o.padding = QMargins(18, 10, 18, 10);
    return new MyButton(child, o);
}

}  // namespace

// From 350 up only the gaps grow and the logo stays at 62. Below that the logo loses one pixel for
// each pixel of window height: 330 gives 62 - 20 = 42, and 308 gives 20, which logoShown() already
// counts as hidden. Lower windows can yield zero or negative heights, which applyMetrics() does
// not use because it sizes the logo only while it is shown.
AuthForm::Metrics AuthForm::metricsFor(int h) {
    if (h < 350)
        return {1, 1, 1, 1, 62 - (350 - h)};
    if (h < 700)
        return {7, 12, 4, 14, 62};
    return {14, 24, 8, 21, 62};
}

AuthForm* AuthForm::current() { return currentForm(); }

AuthForm::AuthForm(bool allowAnonymous, QWidget* parent) : QWidget(parent), allowAnonymous_(allowAnonymous) {
    setObjectName(QStringLiteral("authForm"));
    AuthMenus::reset();
    Signer& signer = Signer::instance();
    // The request is used up here, so the next form opens normally. anonymousPreset_ remembers it
    // for this form's lifetime, because realmRowShown() must keep the row even if an anonymous
    // choice is stored. This has to come before buildRealmRow(), which reads anonymous_ for the
    // switch's first position.
    if (signer.anonymousReturn) {
        signer.anonymousReturn = false;
        anonymous_ = anonymousPreset_ = true;
    }
    const BrandColor& brand = BrandColor::instance();
    const BrandImage& images = BrandImage::instance();

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MyScrollBar::apply(scroll);
    auto* content = content_ = new QWidget;
    content->setObjectName(QStringLiteral("authFormContent"));
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns on the content's background filling, so switching it off has
    // to follow that call or the panel's colour would be covered.
    content->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(24, 0, 24, 8);
    column_->setSpacing(0);
    // The gaps start at zero height and get their real size from applyMetrics(), which can thus
    // change them later without rebuilding the column.
    topGap_ = MySpacing::height(0);
    column_->addWidget(topGap_);
    logo_ = new QLabel;
    logo_->setAlignment(Qt::AlignCenter);
    column_->addWidget(logo_, 0, Qt::AlignHCenter);
    logoGap_ = MySpacing::height(0);
    column_->addWidget(logoGap_);

    MyText::Options red;
    red.color = brand.alert;
    red.textAlign = Qt::AlignCenter;
    discoveryError_ = new MyText(QString(), red);
    column_->addWidget(discoveryError_);
    notice_ = new LoginNotice(content);
    column_->addWidget(notice_);

    // The credentials block with the action area, and inside it the two labelled fields: what
    // the login tour points at.
    overview_ = new QWidget(content);
    overview_->setObjectName(QStringLiteral("auth.overview"));
    auto* overviewColumn = new QVBoxLayout(overview_);
    overviewColumn->setContentsMargins(0, 0, 0, 0);
    overviewColumn->setSpacing(0);
    credentials_ = new QWidget(overview_);
    credentials_->setObjectName(QStringLiteral("auth.credentials"));
    auto* credentialsColumn = new QVBoxLayout(credentials_);
    credentialsColumn->setContentsMargins(0, 0, 0, 0);
    credentialsColumn->setSpacing(0);
    overviewColumn->addWidget(credentials_);
    // The heading is created empty and registered with its key, so that changeEvent() can have it
    // written again in another language.
    credentialsColumn->addWidget(texts_.text(heading(QString()), l10nKey("label.form.userid")));
    labelGaps_.append(MySpacing::height(0));
    credentialsColumn->addWidget(labelGaps_.last());
    userId_ = field(images.person, content);
    texts_.placeholder(userId_, l10nKey("label.field.userid"));
    // The object name is also the key of the stored text: onState() looks it up with
    // fieldText(objectName()). Renaming the field without its key would make the form read back
    // another entry than the one typing fills.
    userId_->setObjectName(QStringLiteral("userid"));
    userId_->setText(AuthBloc::fieldText(QStringLiteral("userid")));
    credentialsColumn->addWidget(userId_);
    credentialsColumn->addWidget(MySpacing::height(10));

    credentialsColumn->addWidget(texts_.text(heading(QString()), l10nKey("label.form.password")));
    labelGaps_.append(MySpacing::height(0));
    credentialsColumn->addWidget(labelGaps_.last());
    password_ = field({IconFont::material, "lock"}, content);
    texts_.placeholder(password_, l10nKey("label.field.password"));
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setText(AuthBloc::fieldText(QStringLiteral("password")));
    auto* eye = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("eye"));
    connect(eye, &QAction::triggered, this, [this] {
        passwordHidden_ = !passwordHidden_;
        refresh();
    });
    // The eye is the Tab stop after the field, as the pointer reaches it.
    for (QObject* shown : eye->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(shown)) {
            // Qt shows an action inside a line edit through a tool button, which is reached here
            // through the action's associated objects; the cast skips any other object that holds
            // the action.
            button->setObjectName(QStringLiteral("eye.button"));
            keyControl(button, [eye] { eye->trigger(); });
        }
    credentialsColumn->addWidget(password_);
    overviewColumn->addWidget(MySpacing::height(16));

    // textEdited is emitted for the user's own edits and not for setText(), so a text that
    // onState() writes into the field is not sent back to AuthBloc as new input.
    connect(userId_, &QLineEdit::textEdited, this,
            [](const QString& text) { AuthBloc::setFieldText(QStringLiteral("userid"), text); });
    connect(password_, &QLineEdit::textEdited, this,
            [](const QString& text) { AuthBloc::setFieldText(QStringLiteral("password"), text); });
    connect(password_, &QLineEdit::returnPressed, this, &AuthForm::signIn);

    // The single login button and the realm row; refresh() shows one of them.
    single_ = new QWidget;
    auto* singleLayout = new QHBoxLayout(single_);
    singleLayout->setContentsMargins(0, 0, 0, 0);
    loginButton_ =
        elevated(texts_.text(buttonText(QString()), l10nKey("btm.login")), brand.accent, [this] { signIn(); });
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    loginTip_ = customTooltipNew(loginButton_, QString(), brand.accent);
    singleLayout->addWidget(loginButton_, 0, Qt::AlignHCenter);
    overviewColumn->addWidget(single_);
    realmRow_ = new QWidget;
    // Creates realmControl_ and anonymousSwitch_, so it must run before the tour targets are
    // attached to them below.
    buildRealmRow(realmRow_);
    overviewColumn->addWidget(realmRow_);

    column_->addWidget(overview_);

    bottomGap_ = MySpacing::height(0);
    column_->addWidget(bottomGap_);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    LoginParts::addPoweredBy(bottom, devicePixelRatioF(), texts_);
    bottom->addStretch(1);
    tourButton_ = LoginParts::iconButton(images.guide, brand.primary, "btm.login.tutorial.tooltip",
                                         [this] { TourController::instance().play(this, AuthTour::authTour()); });
    tourButton_->setObjectName(QStringLiteral("tourButton"));
    bottom->addWidget(tourButton_);
    settingsButton_ = LoginParts::settingsMenu(
        brand.primary,
        {AuthTour::stepFor(QStringLiteral("auth.lang")), AuthTour::stepFor(QStringLiteral("auth.sett")),
         AuthTour::stepFor(QStringLiteral("auth.faq")), AuthTour::stepFor(QStringLiteral("auth.recovery"))});
    bottom->addWidget(settingsButton_);
    column_->addLayout(bottom);
    column_->addStretch(1);

    // The panel stays white in either theme; the brand grey is too faint for a field's outline.
    const MyInputLook look{ThemeRoles::light(ColorRole::outline), brand.primary, 1, 18};
    // The user id keeps this look, while refresh() applies the password's look again each time
    // because its border changes after a failed sign-in.
    LoginParts::applyLook(look, userId_);
    LoginParts::applyLook(look, password_);

    TourTarget::attach(overview_, QStringLiteral("auth.overview"), AuthTour::stepFor(QStringLiteral("auth.overview")));
    TourTarget::attach(credentials_, QStringLiteral("auth.credentials"),
                       AuthTour::stepFor(QStringLiteral("auth.credentials")));
    TourTarget::attach(realmControl_, QStringLiteral("auth.domain"), AuthTour::stepFor(QStringLiteral("auth.domain")));
    TourTarget::attach(anonymousSwitch_, QStringLiteral("auth.anonymous"),
                       AuthTour::stepFor(QStringLiteral("auth.anonymous")));
    TourLauncher::attach(this, AuthTour::authTour());

    currentForm() = this;
    // Needs the gaps and the logo to exist, so it comes last. The form may have no window above it
    // yet, in which case window() is the form itself; showEvent() therefore measures again.
    applyMetrics();
}

QSize AuthForm::sizeHint() const { return content_->sizeHint(); }

bool AuthForm::hasHeightForWidth() const { return content_->hasHeightForWidth(); }

// The width is passed on unchanged because the outer layout has no margins and the scroll area no
// frame: the content is as wide as the form.
int AuthForm::heightForWidth(int width) const { return content_->heightForWidth(width); }

// settingsButton_ is held as a plain QWidget and this cast is not checked at run time, so
// LoginParts::settingsMenu() has to return a CustomPopupMenu. The same holds for closing.
void AuthForm::openSettingsMenu() { static_cast<CustomPopupMenu*>(settingsButton_)->openMenu(); }

void AuthForm::closeSettingsMenu() { static_cast<CustomPopupMenu*>(settingsButton_)->closeMenu(); }

AuthForm::~AuthForm() {
    // A newer form may have taken the place meanwhile; its registration must survive the end of
    // this one.
    if (currentForm() == this)
        currentForm() = nullptr;
}

// Creates the row's controls and their handlers first and leaves their places in the grid to
// arrangeRealmRow(), which can move them later without creating them again.
void AuthForm::buildRealmRow(QWidget* holder) {
    const BrandColor& brand = BrandColor::instance();
    realmGrid_ = new QGridLayout(holder);
    realmGrid_->setContentsMargins(0, 0, 0, 0);
    realmGrid_->setHorizontalSpacing(12);
    realmGrid_->setVerticalSpacing(6);
    domainHeading_ = texts_.text(heading(QString()), l10nKey("label.domain"));
    anonymousHeading_ = texts_.text(heading(QString()), l10nKey("label.anonymous"));
    // Without allowAnonymous_ the heading and the switch's box are hidden but still exist, so
    // refresh() and the tour can use the switch without a null check.
    anonymousHeading_->setVisible(allowAnonymous_);

    realmControl_ = new QWidget;
    auto* control = new QHBoxLayout(realmControl_);
    control->setContentsMargins(0, 0, 0, 0);
    control->setSpacing(6);
    domainSwitch_ = new MySwitch;
    domainSwitch_->setObjectName(QStringLiteral("domainSwitch"));
    control->addWidget(domainSwitch_);
    realmField_ = new QLineEdit;
    realmField_->setObjectName(QStringLiteral("realm"));
    realmField_->setMaximumWidth(85);
    // The same limit as in the validator, but with another effect: an overlong paste is cut to
    // what fits instead of being refused whole.
    realmField_->setMaxLength(10);
    realmField_->setValidator(new RealmValidator(realmField_));
    LoginParts::applyLook({ThemeRoles::light(ColorRole::outline), brand.primary, 1, 14}, realmField_);
    control->addWidget(realmField_);
    control->addStretch(1);
    connect(domainSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        realm_.domainMode = on;
        refresh();
    });
    // textChanged also reports text set by code, so realm_ keeps up with both sources. A refresh
    // is needed only when a shown mismatch ends, since typing alone changes nothing else that
    // refresh() draws.
    connect(realmField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        realm_.realmText = text;
        if (realm_.domainMismatch) {
            realm_.domainMismatch = false;
            refresh();
        }
    });

    anonymousBox_ = new QWidget;
    auto* anon = new QHBoxLayout(anonymousBox_);
    anon->setContentsMargins(0, 0, 0, 0);
    anonymousSwitch_ = new MySwitch;
    anonymousSwitch_->setObjectName(QStringLiteral("anonymousSwitch"));
    anonymousSwitch_->setChecked(anonymous_);
    anon->addWidget(anonymousSwitch_);
    anon->addStretch(1);
    anonymousBox_->setVisible(allowAnonymous_);
    // Anonymous and domain mode exclude each other: switching this on switches the other off, and
    // refresh() then disables the domain switch. The blocker keeps that switch's own handler from
    // running an extra refresh in between.
    connect(anonymousSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        anonymous_ = on;
        if (on) {
            realm_.domainMode = false;
            const QSignalBlocker block(domainSwitch_);
            domainSwitch_->setChecked(false);
        }
        refresh();
    });

    // This label is not registered with texts_ because its wording depends on domainPending();
    // refresh() writes it, also after a language change.
    actionLabel_ = buttonText(QString());
    actionButton_ = elevated(actionLabel_, brand.accent, [this] { pressAction(); });
    actionButton_->setObjectName(QStringLiteral("actionButton"));
    actionTip_ = customTooltipNew(actionButton_, QString(), brand.accent);
    arrangeRealmRow(true);
}

// rowWide_ starts at -1, which equals neither 0 nor 1, so the first call always fills the grid.
// Later calls do work only when the row crosses the width limit, which keeps ordinary resizing
// cheap.
void AuthForm::arrangeRealmRow(bool wide) {
    if (rowWide_ == int(wide))
        return;
    rowWide_ = int(wide);
    // removeWidget() only takes a widget out of the layout and does not delete it, so the same
    // controls can be added again in other cells. On the first pass there is nothing to take out.
    for (QWidget* w : {static_cast<QWidget*>(domainHeading_), static_cast<QWidget*>(anonymousHeading_), realmControl_,
                       anonymousBox_, static_cast<QWidget*>(actionButton_)})
        realmGrid_->removeWidget(w);
    // Stretches outlive the widgets in their columns. Without this reset the third column would
    // keep its stretch of 1 from the wide arrangement and claim space in the narrow one while
    // empty.
    for (int c = 0; c < 3; ++c)
        realmGrid_->setColumnStretch(c, 0);
    realmGrid_->addWidget(domainHeading_, 0, 0);
    realmGrid_->addWidget(anonymousHeading_, 0, 1);
    realmGrid_->addWidget(realmControl_, 1, 0);
    if (wide) {
        realmGrid_->addWidget(anonymousBox_, 1, 1);
        realmGrid_->addWidget(actionButton_, 1, 2, Qt::AlignRight);
        for (int c = 0; c < 3; ++c)
            realmGrid_->setColumnStretch(c, 1);
    } else {
        // The switch and the button share the second column, the button at its far right.
        realmGrid_->addWidget(anonymousBox_, 1, 1, Qt::AlignLeft);
        realmGrid_->addWidget(actionButton_, 1, 1, Qt::AlignRight);
        realmGrid_->setColumnStretch(0, 1);
        realmGrid_->setColumnStretch(1, 1);
    }
}

// By now the form sits in its real window, so metrics taken in the constructor are measured again.
// If this call made the attachment, onState() runs once by hand, so that the form draws the state
// the machine already holds instead of waiting for the next one.
void AuthForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const bool attached = follow_.attach(this, [this] { onState(); });
    tellPageFailures(this, follow_.bloc);
    applyMetrics();
    refresh();
    if (attached)
        onState();
}

// texts_ rewrites the registered texts, and refresh() those it composes itself, such as the action
// label and the discovery error.
void AuthForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        texts_.apply();
        refresh();
    }
}

// The metrics depend on the height of the window, not of the form, whose own resizeEvent() would
// miss some changes. The event is only observed here and still goes to the base class.
bool AuthForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize)
        applyMetrics();
    return QWidget::eventFilter(watched, event);
}

void AuthForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Measures the space inside the column's side margins: with 24 on each side, the row becomes
    // wide once the form reaches 598, as 598 - 48 = 550.
    arrangeRealmRow(width() - column_->contentsMargins().left() - column_->contentsMargins().right() >= kWideRow);
}

void AuthForm::applyMetrics() {
    metrics_ = metricsFor(window()->height());
    topGap_->setFixedHeight(metrics_.topGap);
    logoGap_->setFixedHeight(metrics_.logoGap);
    for (QWidget* gap : labelGaps_)
        gap->setFixedHeight(metrics_.labelGap);
    bottomGap_->setFixedHeight(metrics_.bottomGap);
    logo_->setVisible(metrics_.logoShown());
    if (metrics_.logoShown()) {
        const QString path = BrandImage::instance().productLogo;
        const QSizeF own = AbstractImage::pictureSize(path);
        // Keeps the picture's proportions: one of 200 by 50 shown at height 62 becomes 200 * 62 /
        // 50 = 248 wide. A picture without a height gets the fixed width of 230, which also avoids
        // a division by zero.
        const int w = own.height() > 0 ? qRound(own.width() * metrics_.logoHeight / own.height()) : 230;
        logo_->setPixmap(AbstractImage::picture(path, w, devicePixelRatioF()));
        logo_->setFixedHeight(metrics_.logoHeight);
    }
}

// Two cases leave just the single button. In the first, an anonymous choice is stored, whether
// true or false, on a form that allows it and was not opened with the preset. In the second, a
// realm key is set and OAuth2 is enabled while domain mode is off. Without a machine the first
// case cannot apply.
bool AuthForm::realmRowShown() const {
    if (allowAnonymous_ && follow_.bloc && follow_.bloc->storedAnonymousAccess().has_value() && !anonymousPreset_)
        return false;
    if (!Globals::instance().realmKey.isEmpty() && !realm_.domainMode && AppEngine::oauth2Enable())
        return false;
    return true;
}

// Switching domain mode on locks both fields until the realm is verified; anonymous mode locks
// them whatever the realm check says.
bool AuthForm::fieldsEnabled() const { return !anonymous_ && (!realm_.domainMode || realm_.domainVerified); }

void AuthForm::onState() {
    const AuthStatePtr state = follow_.next(this);
    if (!state)
        return;
    switch (realm_.onState(*state)) {
        case RealmCheck::Outcome::cleared: {
            // The controls follow realm_ here. Unblocked, their handlers would write the change
            // back into realm_ and could call refresh() in the middle of handling this state.
            const QSignalBlocker a(domainSwitch_), b(realmField_);
            domainSwitch_->setChecked(false);
            realmField_->clear();
            break;
        }
        default:
            break;
    }
    // Lowered for each new state and raised again only by a failure, so the red border lasts for
    // one state.
    failureDrawn_ = false;
    const AuthStateType kind = state->authType;
    if (failureBar_ &&
        (kind == AuthStateType::inProgress || kind == AuthStateType::tokenProgress || kind == AuthStateType::success))
        failureBar_->dismiss();
    // What a forced logout told stays until the user is signed in again.
    if (kind == AuthStateType::success)
        notice_->dismiss();
    if (state->authType == AuthStateType::failure) {
        // Shown once: the same state drawn again reads initial.
        state->authType = AuthStateType::initial;
        // The state's type has just been overwritten and refresh() runs later, so this flag is
        // what carries the failure to the drawing.
        failureDrawn_ = true;
        // True means that the notice has taken over the message, and no bar is shown besides it.
        if (!notice_->tellFailure(*state)) {
            // The text is fixed now, because the session's error code may have changed by the time
            // the queued call opens the bar.
            const QString text = MessageErrors::authentication(Signer::instance().session.errorCode);
            QMetaObject::invokeMethod(
                this, [this, text] { failureBar_ = showFailure(text, kFailureMs); }, Qt::QueuedConnection);
        }
    } else if (state->authType == AuthStateType::recoveryUnavailable) {
        showFailure(translate("lnk.password.unavailable"), kRecoveryMs);
    } else if (state->authType == AuthStateType::biometricEnroll) {
        askBiometricEnrolment();
    }
    // The fields follow what the machine holds: a logout empties the password, a reset both.
    for (QLineEdit* f : {userId_, password_}) {
        // Typing keeps the stored text equal to the field's, so usually nothing is written.
        // Setting the same text anyway would move the cursor to the end while the user edits in
        // the middle.
        const QString held = AuthBloc::fieldText(f->objectName());
        if (f->text() != held)
            f->setText(held);
    }
    // Several states arriving before the event loop turns share one refresh. The flag is lowered
    // before refresh() runs, so a state that comes during it can queue another.
    if (!refreshQueued_) {
        refreshQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshQueued_ = false;
                refresh();
            },
            Qt::QueuedConnection);
    }
}

MyDialog* AuthForm::biometricDialog() const { return biometricDialog_; }

void AuthForm::askBiometricEnrolment() {
    if (biometricDialog_ || !follow_.bloc)
        return;
    // Never over another question: this one comes once that one has been answered, if the
    // machine still asks.
    if (MyDialog* other = MyDialog::current(this)) {
        // Repeated calls can leave several such connections. The first to run opens the dialog,
        // and the others then stop at the biometricDialog_ check above. The connection is queued,
        // so the answered dialog finishes its own handling first.
        connect(
            other, &MyDialog::answered, this,
            [this] {
                if (follow_.bloc && follow_.bloc->state()->authType == AuthStateType::biometricEnroll)
                    askBiometricEnrolment();
            },
            Qt::QueuedConnection);
        return;
    }
    MyDialog::Options o;
    o.titleKey = QString::fromLatin1(l10nKey("dlg.biometric.enroll.title"));
    o.bodyKey = QString::fromLatin1(l10nKey("dlg.biometric.enroll.body"));
    o.buttons = {{QString::fromLatin1(l10nKey("dlg.biometric.enroll.no")), false, QStringLiteral("biometricNo")},
                 {QString::fromLatin1(l10nKey("dlg.biometric.enroll.yes")), true, QStringLiteral("biometricYes")}};
    // Only yes enables; no, Escape and a tap beside the card decline.
    o.onAnswer = [self = QPointer<AuthForm>(this), bloc = follow_.bloc](int answer) {
        // Cleared before the event is added, so that a further enrolment state is not turned away
        // by the check for an open dialog.
        if (self)
            self->biometricDialog_.clear();
        if (!bloc)
            return;
        if (answer == 1)
            bloc->add(sharedEvent<OnBiometricEnableEvent>());
        else
            bloc->add(sharedEvent<OnBiometricDeclineEvent>());
    };
    biometricDialog_ = MyDialog::open(this, std::move(o));
}

SnackBar* AuthForm::showFailure(const QString& text, qint64 ms) {
    return SnackBar::show(this, text, {400, ms, std::nullopt});
}

// Sets the controls from the current flags and not from what changed, so it can be called at any
// time and repeatedly with the same result.
void AuthForm::refresh() {
    const BrandColor& brand = BrandColor::instance();
    const Globals& globals = Globals::instance();
    discoveryError_->setVisible(!globals.discoveryOk);
    discoveryError_->setText(globals.discoveryErrorCode == QLatin1String("M.DISCOVERY.PROXY")
                                 ? translate("v3.error.discovery.proxy")
                                 : translate("v3.error.discovery"));

    const bool enabled = fieldsEnabled();
    userId_->setEnabled(enabled);
    password_->setEnabled(enabled);
    password_->setEchoMode(passwordHidden_ ? QLineEdit::Password : QLineEdit::Normal);
    // The icon shows what a press will do: "visibility" while the password is hidden,
    // "visibility_off" while it can be read.
    if (auto* eye = password_->findChild<QAction*>(QStringLiteral("eye")))
        eye->setIcon(QIcon(Icons::pixmap({IconFont::material, passwordHidden_ ? "visibility" : "visibility_off"}, 20,
                                         argb(brand.neutral))));
    const QRgb border = failureDrawn_ ? brand.alert : ThemeRoles::light(ColorRole::outline);
    LoginParts::applyLook({border, failureDrawn_ ? brand.alert : brand.primary, 1, 18}, password_);

    const bool row = realmRowShown();
    single_->setVisible(!row);
    realmRow_->setVisible(row);
    for (CustomTooltip* tip : {loginTip_, actionTip_})
        tip->setKey(QString::fromLatin1(LoginParts::kLoginTooltip), LoginParts::loginTooltipParams());

    {
        // setChecked() would otherwise emit toggled, whose handlers call refresh() again from
        // inside this one.
        const QSignalBlocker a(domainSwitch_), b(anonymousSwitch_);
        domainSwitch_->setChecked(realm_.domainMode);
        anonymousSwitch_->setChecked(anonymous_);
    }
    domainSwitch_->setEnabled(!anonymous_);
    // Once the realm is verified the field locks, so the text on display stays the one that was
    // checked.
    realmField_->setEnabled(domainPending() && !anonymous_);
    const bool pending = domainPending();
    // pressAction() tests the same domainPending(), so the colour and label agree with what a
    // press does: check the domain while it is pending, otherwise sign in.
    actionButton_->setBackgroundColor(pending ? brand.primary : brand.accent);
    actionLabel_->setText(pending ? translate("btm.domain") : translate("btm.login"));
    actionButton_->setBorder(pending && realm_.domainMismatch ? std::optional<QRgb>(brand.alert) : std::nullopt, 2);
    actionButton_->updateGeometry();
    // Rows and texts may now need another height. This tells the layout above, so that the
    // surrounding page can size its panel anew.
    updateGeometry();
}

void AuthForm::signIn() {
    // Enter stands for the button: nothing while the fields are locked or a sign-in runs.
    if (!follow_.bloc || !fieldsEnabled() || follow_.bloc->signInRunning())
        return;
    // The event carries no credentials: the typed texts were already handed to AuthBloc by the
    // textEdited handlers.
    follow_.bloc->add(sharedEvent<OnAuthenticationEvent>());
}

// The order decides what the button means: anonymous access comes first, then a pending domain
// check, and only then a sign-in with the fields.
void AuthForm::pressAction() {
    if (!follow_.bloc)
        return;
    if (anonymous_) {
        follow_.bloc->add(sharedEvent<OnAnonymousAccessEvent>());
        return;
    }
    if (domainPending()) {
        // Handed over before verify(), so that realm_ has the callback whenever its check needs
        // it. The callback tests the machine again because it may run later.
        realm_.storeRealmInfo = [bloc = follow_.bloc] {
            if (bloc)
                bloc->storeRealmInfo();
        };
        if (DashEventPtr discovery = realm_.verify()) {
            // Draws what verify() changed in realm_ before the machine can answer the discovery
            // event with a new state.
            refresh();
            follow_.bloc->add(std::move(discovery));
        }
        return;
    }
    follow_.bloc->add(sharedEvent<OnAuthenticationEvent>());
}
