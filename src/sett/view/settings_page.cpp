/*
 * Builds the three tabs of the settings dialog (information, proxy, logs) and keeps them in step
 * with the stored state. The constructor creates all widgets first, then fills them from the bloc
 * and runs the refresh methods, which use those widgets. User actions either change page state,
 * such as the proxy mode, or go to the bloc as events or detached tasks. Texts with a fixed key
 * are registered in texts_; those whose key depends on state are set by the refresh methods and by
 * showProblem, and changeEvent renews both kinds. The bloc is looked up at each use and may be
 * null.
 */
#include "sett/view/settings_page.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_events.h"
#include "core/app_engine.h"
#include "core/client_environment.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/platform_information.h"
#include "theme/app_theme.h"
#include "theme/brand_color.h"
#include "theme/brand_image.h"
#include "theme/theme_roles.h"
#include "widgets/custom_popup_menu.h"
#include "widgets/custom_tooltip.h"
#include "widgets/focus_ring.h"
#include "widgets/my_button.h"
#include "widgets/my_icon.h"
#include "widgets/my_input.h"
#include "widgets/my_spacing.h"
#include "widgets/my_text.h"
#include "widgets/snack_bar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

QString translate(const char* key) { return LocaleService::instance().translate(QString::fromLatin1(key)); }

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("SettingsPage"), 15);
    return l;
}

constexpr int kContentWidth = 480;

// An icon-only tab with the indicator under its whole width while selected.
class TabButton final : public QAbstractButton {
public:
    TabButton(IconGlyph glyph, int height, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
        setCheckable(true);
        // Checking one tab unchecks its siblings under the same parent, so selectTab has to check
        // only the new one.
        setAutoExclusive(true);
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
        focusRing(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const BrandColor& brand = BrandColor::instance();
        // The icon is a 28 pixel square, centred and moved up by one pixel to balance the
        // indicator at the bottom edge. In a tab 160 wide and 35 high it starts at (66, 2.5).
        Icons::paint(painter, QRectF((width() - 28) / 2.0, (height() - 28) / 2.0 - 1, 28, 28), glyph_,
                     argb(brand.accent));
        if (isChecked())
            painter.fillRect(QRect(0, height() - 2, width(), 2),
                             argb(ThemeRoles::onCard(brand.primary, ColorRole::primary, ThemeRoles::kLargeContrast)));
    }

private:
    IconGlyph glyph_;
};

MyText* line(const QString& text, double size, Qt::Alignment align = Qt::AlignLeft, std::optional<QRgb> color = {}) {
    MyText::Options o;
    o.fontSize = size;
    o.textAlign = align;
    o.color = color;
    return new MyText(text, o);
}

MyText* buttonLabel(const QString& text = QString()) {
    MyText::Options o;
    o.type = MyTextType::labelLarge;
    o.color = BrandColor::instance().surface;
    o.fontWeight = 500;
    o.maxLines = 1;
    return new MyText(text, o);
}

// An empty onPressed is allowed: the reset and export buttons get one whenever they must not be
// used.
MyButton* filledButton(MyText* label, std::function<void()> onPressed) {
    MyButtonOptions b;
    b.backgroundColor = BrandColor::instance().primary;
    b.onPressed = std::move(onPressed);
    b.padding = QMargins(18, 8, 18, 8);
    return new MyButton(label, b);
}

// A tab's content: centred, at most 480 wide, scrolling.
QWidget* tabView(QWidget* content) {
    // The row gives the content the full width, and the layout centres what exceeds the maximum: a
    // page 580 wide leaves 50 free on each side when no scroll bar shows.
    content->setMaximumWidth(kContentWidth);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(content);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches this fill on for its widget, so it has to be switched off
    // after that call for the card's colour to show through.
    holder->setAutoFillBackground(false);
    return scroll;
}

QLineEdit* proxyField(const char* labelKey, TranslatedTexts& texts, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    // The placeholder is the field's only label; registering it in the caller's texts lets it
    // follow a change of language.
    texts.placeholder(field, labelKey);
    const BrandColor& brand = BrandColor::instance();
    MyInputLook{ThemeRoles::onCard(brand.primary, ColorRole::primary, ThemeRoles::kLargeContrast), brand.accent, 2, 14}
        .applyTo(field);
    return field;
}

}  // namespace

QString logLevelText(LogLevelText level) {
    switch (level) {
        case LogLevelText::levelDebug:
            return QStringLiteral("debug");
        case LogLevelText::levelInfo:
            return QStringLiteral("info");
        case LogLevelText::levelError:
            return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new level has no text here.
    return QStringLiteral("info");
}

// Reads a decimal or 0x number with an optional sign, without judging the range, so that a caller
// can tell a number out of range from a text that is no number. "8080", " +8080 " and "0x1F90" all
// give 8080; "80a" and an empty text give none.
std::optional<qint64> SettingsPage::readPort(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    const QRegularExpressionMatch m = number.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // Group 2 is filled only for the hexadecimal form and group 3 only for the decimal one, so an
    // empty group 2 also selects base 10 below.
    const QString digits = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
    // Far more digits than any port: a number too large to read, which no range takes.
    if (digits.size() > 12)
        return std::numeric_limits<qint64>::max();
    bool ok = false;
    // At most 12 digits get here; even in hexadecimal that is 48 bits, which fits a qint64.
    const qint64 value = digits.toLongLong(&ok, m.captured(2).isEmpty() ? 10 : 16);
    if (!ok)
        return std::nullopt;
    // A negative number is returned as it is: "-5" gives -5, which proxyToSave reports as out of
    // range instead of taking it for a missing port.
    return m.captured(1) == QLatin1String("-") ? -value : value;
}

SettingsPage::SettingsPage(std::function<bool()> hasUnsavedSigned, QWidget* parent)
    : QWidget(parent), hasUnsavedSigned_(std::move(hasUnsavedSigned)) {
    setObjectName(QStringLiteral("settingsPage"));
    const BrandImage& images = BrandImage::instance();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    const struct {
        IconGlyph glyph;
        int height;
    } tabs[] = {{images.userDetails, 55}, {images.router, 35}, {images.fileDownload, 35}};
    for (const auto& t : tabs) {
        auto* tab = new TabButton(t.glyph, t.height, this);
        tabs_.append(tab);
        // The first tab is 55 high and the others 35; aligned at the bottom, their indicators lie
        // on one line directly above the divider.
        bar->addWidget(tab, 1, Qt::AlignBottom);
    }
    column->addLayout(bar);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette p = divider->palette();
    p.setColor(QPalette::Window, argb(BrandColor::instance().divider));
    divider->setPalette(p);
    column->addWidget(divider);
    column->addWidget(MySpacing::height(5));
    views_ = new QStackedWidget;
    views_->setFixedHeight(500);
    // The views are added in the order of the tab buttons, because selectTab uses one index for
    // both. A new tab needs its button and its view at the same position.
    views_->addWidget(tabView(buildInformation()));
    views_->addWidget(tabView(buildProxy()));
    views_->addWidget(tabView(buildLogs()));
    column->addWidget(views_);
    column->addStretch(1);
    // clicked comes from the user and not from setChecked, so selectTab can check the button
    // without being called again.
    for (int i = 0; i < tabs_.size(); ++i)
        connect(tabs_[i], &QAbstractButton::clicked, this, [this, i] { selectTab(i); });

    // What is stored, read once for this opening.
    const AuthBloc* machine = bloc();
    // Without a bloc the fields start from default settings. The fields and radio buttons filled
    // below come from buildProxy, so this has to follow the building of the views.
    const ProxySettings stored = machine ? machine->storedProxySettings() : ProxySettings{};
    proxyMode_ = stored.mode;
    host_->setText(stored.host);
    port_->setText(stored.port ? QString::number(*stored.port) : QString());
    user_->setText(stored.username);
    pass_->setText(stored.password);
    // The current tab is not remembered from one page to the next.
    selectTab(information);
    refreshInformation();
    refreshProxy();
    // The page is the receiver, so the connection ends with it. An export may already run when the
    // page opens, hence the refresh right after connecting.
    if (AuthBloc* b = bloc())
        connect(b, &AuthBloc::logExportChanged, this, &SettingsPage::refreshExport);
    refreshExport();
}

AuthBloc* SettingsPage::bloc() const { return AuthBloc::of(this); }

int SettingsPage::currentTab() const { return views_->currentIndex(); }

void SettingsPage::selectTab(int tab) {
    // After a click the button is checked already; for the call from the constructor this line
    // does it.
    tabs_[tab]->setChecked(true);
    views_->setCurrentIndex(tab);
}

// ---- information

QWidget* SettingsPage::buildInformation() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(10);
    auto* logo = new QLabel;
    logo->setPixmap(AbstractImage::picture(BrandImage::instance().productLogoSmall, 100, devicePixelRatioF()));
    logo->setFixedSize(100, 27);
    logo->setScaledContents(true);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addWidget(keyLine(l10nKey("modal.settings.info.1"), 16, Qt::AlignCenter));
    column->addWidget(keyLine(l10nKey("modal.settings.info.2"), 16, Qt::AlignCenter));
    // The system the program runs on, named as it names itself.
    column->addWidget(texts_.text(line(QString(), 14, Qt::AlignCenter), l10nKey("modal.settings.info.3"), [] {
        return QStringList{PlatformInformation::getApplicationVersion(), QSysInfo::prettyProductName()};
    }));
    // This line stays out of texts_ because its key depends on which values are known;
    // refreshInformation sets its text.
    info4_ = line(QString(), 14, Qt::AlignCenter);
    column->addWidget(info4_);
    reset_ = filledButton(buttonLabel(QStringLiteral("Reset")), [this] { pressReset(); });
    reset_->setObjectName(QStringLiteral("resetButton"));
    // Says why while the button is grey; empty (no tooltip) while it can be used.
    resetTip_ = customTooltip(reset_, QString());
    column->addWidget(reset_, 0, Qt::AlignHCenter);

    // The question takes the place of the reset button. pressReset swaps them one way, the cancel
    // answer and confirmReset swap them back, so one of the two is shown at a time.
    confirm_ = new QWidget;
    auto* ask = new QVBoxLayout(confirm_);
    ask->setContentsMargins(0, 0, 0, 0);
    ask->addWidget(keyLine(l10nKey("modal.settings.reset.confirm"), 14, Qt::AlignCenter,
                           ThemeRoles::onCard(BrandColor::instance().caution, ColorRole::error)));
    auto* answers = new QHBoxLayout;
    answers->addStretch(1);
    MyButtonOptions no;
    no.buttonType = MyButtonType::text;
    no.onPressed = [this] {
        confirm_->hide();
        reset_->show();
    };
    answers->addWidget(new MyButton(keyLine(l10nKey("modal.settings.reset.cancel"), 14), no));
    auto* yes = filledButton(keyLabel(l10nKey("modal.settings.reset.yes")), [this] { confirmReset(); });
    confirmYes_ = yes;
    answers->addWidget(yes);
    answers->addStretch(1);
    ask->addLayout(answers);
    confirm_->hide();
    column->addWidget(confirm_);
    column->addWidget(keyLine(l10nKey("modal.settings.info.5"), 12, Qt::AlignCenter));
    column->addStretch(1);
    return content;
}

// Sets the login line and the state of the reset button together. It has to run again whenever the
// realm key or the language changes, as confirmReset and changeEvent do.
void SettingsPage::refreshInformation() {
    const QString realm = Globals::instance().realmKey;
    const QString lastLogin = Signer::instance().lastLogin;
    // Only what is known: a first start knows neither and shows no line.
    LocaleService& l10n = LocaleService::instance();
    QString known;
    if (!lastLogin.isEmpty() && !realm.isEmpty())
        known = l10n.translateParams(QStringLiteral("modal.settings.info.4"), {lastLogin, realm});
    else if (!lastLogin.isEmpty())
        known = l10n.translateParams(QStringLiteral("modal.settings.info.4.login"), {lastLogin});
    else if (!realm.isEmpty())
        known = l10n.translateParams(QStringLiteral("modal.settings.info.4.realm"), {realm});
    info4_->setText(known);
    info4_->setVisible(!known.isEmpty());
    // An anonymous signer can reset even without a realm key. For others the button turns grey
    // once confirmReset has cleared the key.
    const bool resettable = !realm.isEmpty() || Signer::instance().anonymous;
    // The handler and the tooltip key depend on the same flag, so a grey button has its
    // explanation and a usable one has none.
    reset_->setOnPressed(resettable ? std::function<void()>([this] { pressReset(); }) : std::function<void()>());
    resetTip_->setKey(resettable ? QString() : QStringLiteral("modal.settings.reset.disabled.tooltip"));
}

bool SettingsPage::resetConfirmShown() const { return confirm_->isVisible(); }

void SettingsPage::pressReset() {
    // The host may give no function at all, which counts as nothing unsaved. The function is asked
    // at each press, so the answer fits the documents held at that moment.
    if (hasUnsavedSigned_ && hasUnsavedSigned_()) {
        reset_->hide();
        confirm_->show();
        return;
    }
    confirmReset();
}

// Runs straight from the button or after the question; in the first case the swap of the widgets
// changes nothing.
void SettingsPage::confirmReset() {
    confirm_->hide();
    reset_->show();
    // The key is cleared before the refresh, which reads it to update the line and the button. The
    // event follows last, so the key is already gone when the bloc handles it.
    Globals::instance().realmKey.clear();
    refreshInformation();
    if (AuthBloc* b = bloc())
        b->add(sharedEvent<OnRealmResetEvent>());
}

// ---- proxy

QWidget* SettingsPage::buildProxy() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Room for the focus ring round a mode, which spans its row as its tap does.
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(6);
    column->addWidget(keyLine(l10nKey("modal.settings.proxy.1"), 16));
    auto* group = new QButtonGroup(content);
    const struct {
        ProxyMode mode;
        const char* key;
    } modes[] = {{ProxyMode::none, l10nKey("modal.settings.proxy.none")},
                 {ProxyMode::automatic, l10nKey("modal.settings.proxy.auto")},
                 {ProxyMode::manual, l10nKey("modal.settings.proxy.manual")}};
    // The indicator is 10 pixels plus a border of 2 on each side, 14 in all, so a radius of 7
    // makes it round. %1 stands twice and takes the primary colour both times; %2 is the border
    // while unchecked.
    const QString radioCss =
        QStringLiteral(
            "QRadioButton { font-size: 14px; } QRadioButton::indicator:checked { background: %1; "
            "border: 2px solid %1; border-radius: 7px; } QRadioButton::indicator { width: 10px; height: "
            "10px; border: 2px solid %2; border-radius: 7px; } QRadioButton:focus { outline: none; }")
            .arg(QColor::fromRgba(BrandColor::instance().primary).name(),
                 QColor::fromRgba(BrandColor::instance().neutral).name());
    for (const auto& m : modes) {
        auto* radio = new QRadioButton;
        texts_.text(radio, m.key);
        radio->setStyleSheet(radioCss);
        radio->setCursor(Qt::PointingHandCursor);
        focusRing(radio);
        group->addButton(radio);
        radios_.append(radio);
        // The handler outlives the local array, so it captures its own copy of the mode and not
        // the loop's reference.
        const ProxyMode mode = m.mode;
        // refreshProxy checks buttons with setChecked, which emits toggled but not clicked, so it
        // does not lead back into chooseProxyMode.
        connect(radio, &QAbstractButton::clicked, this, [this, mode] { chooseProxyMode(mode); });
        column->addWidget(radio);
        if (mode == ProxyMode::automatic) {
            autoHint_ = keyLine(l10nKey("modal.settings.proxy.auto.hint"), 13, Qt::AlignLeft,
                                ThemeRoles::onCard(0x8A000000, ColorRole::ink));
            autoHint_->setContentsMargins(40, 0, 0, 0);
            column->addWidget(autoHint_);
        }
    }
    // The four fields share one container, so refreshProxy shows or hides them in one step. Hiding
    // keeps their texts, and proxyToSave reads them in the other modes too.
    manualFields_ = new QWidget;
    auto* fields = new QVBoxLayout(manualFields_);
    fields->setContentsMargins(0, 4, 0, 4);
    fields->setSpacing(8);
    auto* first = new QHBoxLayout;
    host_ = proxyField(l10nKey("modal.settings.proxy.host"), texts_, manualFields_);
    port_ = proxyField(l10nKey("modal.settings.proxy.port"), texts_, manualFields_);
    port_->setFixedWidth(90);
    // This is only a hint for on-screen keyboards and does not limit what can be typed; readPort
    // does the checking.
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    first->addWidget(host_, 1);
    first->addWidget(port_);
    fields->addLayout(first);
    auto* second = new QHBoxLayout;
    user_ = proxyField(l10nKey("modal.settings.proxy.username"), texts_, manualFields_);
    pass_ = proxyField(l10nKey("modal.settings.proxy.password"), texts_, manualFields_);
    pass_->setEchoMode(QLineEdit::Password);
    second->addWidget(user_, 1);
    second->addWidget(pass_, 1);
    fields->addLayout(second);
    column->addWidget(manualFields_);
    save_ = filledButton(keyLabel(l10nKey("modal.settings.proxy.save")), [this] { saveProxy(); });
    save_->setObjectName(QStringLiteral("proxySave"));
    column->addWidget(save_, 0, Qt::AlignLeft);
    // The message stays out of texts_, since its key changes with the problem; showProblem sets
    // it.
    problem_ = line(QString(), 13, Qt::AlignLeft, ThemeRoles::onCard(BrandColor::instance().alert, ColorRole::error));
    problem_->hide();
    column->addWidget(problem_);
    column->addStretch(1);
    return content;
}

// The choice lives only in this page until saveProxy stores it; closing the dialog before that
// drops it.
void SettingsPage::chooseProxyMode(ProxyMode mode) {
    proxyMode_ = mode;
    refreshProxy();
}

void SettingsPage::refreshProxy() {
    // The button group is exclusive, so checking this one unchecks the one before. The loop below
    // relies on that when it asks each button for its state.
    radios_[static_cast<int>(proxyMode_)]->setChecked(true);
    // Tab enters the group on the mode chosen, as in any group of radio buttons; the arrows go
    // to the others.
    for (QRadioButton* radio : radios_)
        radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    autoHint_->setVisible(proxyMode_ == ProxyMode::automatic);
    manualFields_->setVisible(proxyMode_ == ProxyMode::manual);
}

// isHidden tells whether the line itself was hidden, so a problem is still reported while another
// tab is in front; isVisible would be false then.
QString SettingsPage::proxyProblem() const { return problem_->isHidden() ? QString() : problem_->text(); }

// Null clears the message and hides its line.
void SettingsPage::showProblem(const char* key) {
    // The key is kept, not just the text, so that changeEvent can show the same problem in the new
    // language.
    problemKey_ = key;
    const QString text = key ? translate(key) : QString();
    problem_->setText(text);
    problem_->setVisible(!text.isEmpty());
}

// The label is created empty because its text comes from the key, which texts_ keeps for later
// changes of language.
MyText* SettingsPage::keyLine(const char* key, double size, Qt::Alignment align, std::optional<QRgb> color) {
    return texts_.text(line(QString(), size, align, color), key);
}

MyText* SettingsPage::keyLabel(const char* key) { return texts_.text(buttonLabel(), key); }

void SettingsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // apply renews only the texts registered with a fixed key. The three calls after it renew
    // those chosen by state: the login line, the export label and the current problem.
    texts_.apply();
    refreshInformation();
    refreshExport();
    showProblem(problemKey_);
}

// Collects the settings from the widgets, and returns none only after it has shown a problem, so
// the caller can simply stop. A port text that is empty or no number leaves the port unset and
// does not stop the saving.
std::optional<ProxySettings> SettingsPage::proxyToSave() {
    ProxySettings settings;
    settings.mode = proxyMode_;
    settings.host = host_->text().trimmed();
    settings.username = user_->text().trimmed();
    // The password is taken untrimmed, since spaces at its ends can belong to it.
    settings.password = pass_->text();
    const std::optional<qint64> port = readPort(port_->text());
    // "70000" and "0" are refused here, and so is a number too long to read, which readPort
    // returns as the largest qint64. "65535" passes, and after this test the cast to int cannot
    // lose anything.
    if (port && (*port < 1 || *port > 65535)) {
        showProblem(l10nKey("modal.settings.proxy.port.range"));
        return std::nullopt;
    }
    if (port)
        settings.port = int(*port);
    return settings;
}

void SettingsPage::saveProxy() {
    const std::optional<ProxySettings> settings = proxyToSave();
    if (!settings)
        return;
    // Removes the message of an earlier attempt, so that whatever shows afterwards belongs to this
    // one.
    showProblem(nullptr);
    // The lambda captures nothing and gets its values as parameters: a coroutine keeps its
    // parameters in its own frame, while captures would be gone with the temporary lambda at the
    // first suspension. The QPointers turn null if the page or the bloc is deleted meanwhile.
    runDetached(
        [](QPointer<SettingsPage> self, QPointer<AuthBloc> machine, ProxySettings chosen) -> QCoro::Task<> {
            if (!machine)
                co_return;
            // The store answers the new values at once, so the set-up started now reads them.
            QCoro::Task<ProxyStoreResult> storing = machine->storeProxySettings(std::move(chosen));
            // Detached, so the result shown to the user waits for the storing alone and not for
            // the proxy set-up.
            runDetached(machine->configureProxy(), logger());
            const ProxyStoreResult result = co_await std::move(storing);
            // The dialog can be closed during the wait, which deletes the page. There is then no
            // place left for a message.
            if (!self)
                co_return;
            // Success passes by as a snack bar, while a failure stays in the problem line until
            // the next attempt.
            switch (result) {
                case ProxyStoreResult::saved:
                    SnackBar::show(self, translate("modal.settings.proxy.saved"),
                                   {400, 3000, BrandColor::instance().accent});
                    break;
                case ProxyStoreResult::storeFailed:
                    self->showProblem(l10nKey("modal.settings.proxy.store.failed"));
                    break;
                case ProxyStoreResult::secureStoreUnavailable:
                    self->showProblem(l10nKey("modal.settings.proxy.secure.unavailable"));
                    break;
            }
        }(this, bloc(), *settings),
        logger());
}

// ---- logs

QWidget* SettingsPage::buildLogs() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(10);
    column->addWidget(keyLine(l10nKey("modal.settings.log.1"), 16));
    column->addWidget(keyLine(l10nKey("modal.settings.log.2"), 16));
    auto* chooser = new QHBoxLayout;
    chooser->addWidget(keyLine(l10nKey("modal.settings.log.3"), 16), 0, Qt::AlignVCenter);
    auto* box = new QWidget;
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 4, 6, 4);
    // The level is shown by its stored name in every language, so this label has no key.
    levelText_ =
        line(SignerSettings::instance().logLevel, 16, Qt::AlignLeft, ThemeRoles::onCard(0xDE000000, ColorRole::ink));
    boxRow->addWidget(levelText_);
    boxRow->addWidget(new MyIcon(BrandImage::instance().cloudDownload, 22, BrandColor::instance().primary));
    CustomPopupMenuOptions popup;
    popup.dy = 2;
    popup.menuBuilder = [this](QWidget* parent) {
        auto* menu = new QWidget(parent);
        menu->setAutoFillBackground(true);
        QPalette p = menu->palette();
        p.setColor(QPalette::Window, argb(BrandColor::instance().surface));
        menu->setPalette(p);
        auto* rows = new QVBoxLayout(menu);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(0);
        for (LogLevelText level : {LogLevelText::levelDebug, LogLevelText::levelInfo, LogLevelText::levelError}) {
            MyText::Options o;
            o.fontSize = 16;
            o.fontWeight = 500;
            MyButtonOptions b;
            b.buttonType = MyButtonType::text;
            b.padding = QMargins(16, 0, 16, 0);
            b.onPressed = [this, level] {
                // levelBox_ is assigned only after this handler is written, but it is read when a
                // row is pressed, and by then the menu exists.
                static_cast<CustomPopupMenu*>(levelBox_)->closeMenu();
                chooseLevel(level);
            };
            auto* row = new MyButton(new MyText(logLevelText(level), o), b);
            row->setFixedHeight(32);
            // The name carries the level, for example "level.debug", so each row can be found by
            // it.
            row->setObjectName(QStringLiteral("level.") + logLevelText(level));
            rows->addWidget(row);
        }
        return menu;
    };
    levelBox_ = new CustomPopupMenu(box, popup);
    levelBox_->setObjectName(QStringLiteral("levelBox"));
    customTooltip(levelBox_, QStringLiteral("modal.settings.log.level.tooltip"));
    chooser->addWidget(levelBox_, 0, Qt::AlignVCenter);
    chooser->addStretch(1);
    column->addLayout(chooser);
    column->addWidget(keyLine(l10nKey("modal.settings.log.4"), 16));
    exportLabel_ = buttonLabel();
    // The button starts without text and handler; the constructor's call of refreshExport gives it
    // both.
    export_ = filledButton(exportLabel_, {});
    export_->setObjectName(QStringLiteral("logExport"));
    customTooltip(export_, QStringLiteral("modal.settings.log.download.tooltip"));
    column->addWidget(export_, 0, Qt::AlignLeft);
    column->addStretch(1);
    return content;
}

QString SettingsPage::levelShown() const { return levelText_->text(); }

bool SettingsPage::exportShownRunning() const {
    // Compares the label with the current translation, so it tells what the user sees and not what
    // the bloc reports. This holds after a change of language because changeEvent refreshes the
    // label.
    return exportLabel_->text() == translate("modal.settings.log.download.running");
}

void SettingsPage::refreshExport() {
    // While the archive is made and written the button says so and takes no second press.
    AuthBloc* b = bloc();
    // Without a bloc nothing counts as running; the button then looks usable, but a press finds no
    // owner and does nothing.
    const bool running = b && b->logExportRunning();
    exportLabel_->setText(running ? translate("modal.settings.log.download.running")
                                  : translate("modal.settings.log.download"));
    // The bloc is looked up again at the press and not captured, so the handler holds no pointer
    // that could have become stale.
    export_->setOnPressed(running ? std::function<void()>() : std::function<void()>([this] {
        if (AuthBloc* owner = bloc())
            owner->add(sharedEvent<OnDownloadLog>());
    }));
    // The two texts differ in width, so the layout is told to ask for the button's size again.
    export_->updateGeometry();
}

void SettingsPage::chooseLevel(LogLevelText level) {
    // The setting is changed before the event is added, so the bloc finds the new level when it
    // handles the event.
    SignerSettings::instance().setLogLevel(logLevelText(level));
    // Read back from the settings, so the label shows what they hold after the call and not merely
    // what was asked for.
    levelText_->setText(SignerSettings::instance().logLevel);
    if (AuthBloc* b = bloc())
        b->add(sharedEvent<OnChangeLogLevel>());
}
