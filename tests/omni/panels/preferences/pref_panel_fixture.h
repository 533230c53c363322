#pragma once

#include "../../view/omni_fixture.h"

#include "screenshot.h"
#include "test_output.h"
#include "virtual_time.h"

#include "core/locale_service.h"
#include "core/models/global_settings.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/bloc/omni_services.h"
#include "omni/bloc/web_menus.h"
#include "omni/panels/preferences/signature_pref_form.h"
#include "omni/panels/preferences/web_signature_pref.h"
#include "omni/view/web_page.h"
#include "qlc/bind_models.h"
#include "theme/app_style.h"
#include "theme/theme_customizer.h"
#include "widgets/color_picker_dialog.h"
#include "widgets/custom_tooltip.h"

#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <string>
#include <vector>

// A workspace page with its real machine over the process-wide signer, the previews drawn by
// the real renderer; only the settings call and the picture dialog are stand-ins. The user's
// preferences are those of the default settings document ("default" LEFT, "text" TEXT).
class PrefPanelTest : public DocumentsTest {
protected:
    class Services final : public OmniServices {
    public:
        QCoro::Task<bool> setSigner(QString settingsB64) override {
            sent << settingsB64;
            co_return accepted;
        }
        QCoro::Task<int> uploadSettingsImage() override { co_return 0; }
        WorkspaceViewer* viewer() const override { return nullptr; }
        QStringList sent;
        bool accepted = true;
    };

    void SetUp() override {
        DocumentsTest::SetUp();
        LayoutPage::resetInstance();
        WebMenus::resetInstance();
        ThemeCustomizer::fromStoredText(std::nullopt);
        AppStyle::init();
        LocaleService::instance().changeNow(LanguageTypes::italiano);
        GlobalSettings::resetInstance();
        signIn();
        // The pictures of the stored preferences, as the sign-in leaves them.
        for (const auto& s : Signer::instance().signatureSettings)
            s->preference->completeImage = runTask(s->preference->createCompleteSignatureImage(s->preference->layout));
        bloc = std::make_unique<OmniBloc>(workspaceServices());
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states.emplace_back(bloc->state()->name()); });
    }
    void TearDown() override {
        if (ColorPickerDialog* open = page ? ColorPickerDialog::current(page.get()) : nullptr)
            open->close(false);
        page.reset();
        bloc.reset();
        MethodChannelOmniBloc::resetInstance();
        GlobalSettings::resetInstance();
        LayoutPage::resetInstance();
        AppStyle::resetInstance();
        LocaleService::instance().changeNow(LanguageTypes::italiano);
        DocumentsTest::TearDown();
    }

    // The user's settings document bound into the signer, as a sign-in leaves them.
    virtual void signIn() {
        GlobalSettings::instance().fromJson(runTask(GlobalSettings::parserJsonFromAssets()));
        Signer::instance().givenName = QStringLiteral("Mario");
        Signer::instance().surName = QStringLiteral("Rossi");
        runTask(BindModels::bindSignerSettings());
    }
    virtual std::shared_ptr<OmniServices> workspaceServices() {
        services = std::make_shared<Services>();
        return services;
    }

    WebPage& openPage(QSize size = {1200, 800}) {
        QCursor::setPos(-100, -100);
        page = std::make_unique<WebPage>(nullptr, bloc.get());
        page->resize(size);
        page->show();
        settle();
        return *page;
    }
    // The panel open in the list, then (with a key) that preference chosen and, when asked, opened.
    void openPanel(const char* key = nullptr, bool edit = false) {
        if (!page)
            openPage();
        bloc->add(sharedEvent<OnShowingSignaturePreferenceEvent>());
        settle();
        if (key) {
            click(child(QStringLiteral("preview.") + QLatin1String(key)));
            settle();
        }
        if (edit) {
            click(child("pref.edit"));
            settle();
        }
        states.clear();
    }

    WebSignaturePref& panel() const { return *static_cast<WebSignaturePref*>(page->layer(WebPage::signaturePref)); }
    template <typename W = QWidget>
    W* child(const QString& name) const {
        return panel().findChild<W*>(name);
    }
    template <typename W = QWidget>
    W* child(const char* name) const {
        return child<W>(QLatin1String(name));
    }
    static void click(QWidget* w, QPoint at = {}) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    // The handlers run and the page follows their states; virtual time moves on meanwhile.
    // The previews are drawn in a worker, which may take long on a loaded machine.
    void settle() {
        const auto idle = [this] {
            if (time)
                time->idleTurn();
        };
        for (int i = 0; i < 6; ++i) {
            spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 20000, idle);
            spinUntil([] { return false; }, 20, idle);
        }
    }
    std::vector<std::string> take() {
        auto taken = std::move(states);
        states.clear();
        return taken;
    }
    static SignatureSettings& copy() { return Signer::instance().selection.settings; }

    // The theme of the start-up for a picture, put back when the guard goes.
    static auto theme(bool dark) {
        const QPalette palette = QApplication::palette();
        ThemeCustomizer::fromStoredText(dark ? std::optional<QString>(QStringLiteral(R"({"theme": "dark"})"))
                                             : std::nullopt);
        AppStyle::init();
        return qScopeGuard([palette] {
            ThemeCustomizer::fromStoredText(std::nullopt);
            AppStyle::init();
            QApplication::setPalette(palette);
        });
    }
    void shoot(const QString& name) {
        for (CustomTooltip* tip : page->findChildren<CustomTooltip*>())
            tip->hide();
        QCoreApplication::processEvents();
        keepScreenshot(*page, QStringLiteral("signature-preferences/") + name + QStringLiteral(".png"));
    }

    // Virtual time, unless a test talks to a real service (which times its calls out).
    std::unique_ptr<VirtualTime> time = std::make_unique<VirtualTime>();
    std::shared_ptr<Services> services;
    std::unique_ptr<OmniBloc> bloc;
    std::unique_ptr<WebPage> page;
    std::vector<std::string> states;
};
