/*
 * Gives the pane tests a real page on fake services and a recording bloc. A test opens the page,
 * adds documents, selects one and calls newState, which sends a loaded state and lets the widgets
 * catch up before anything is read from the pane. Set-up and tear-down reset several shared
 * singletons around this. For pictures, inEveryLook repeats a test body under each theme and
 * language, and shoot keeps the image.
 */
#pragma once

#include "../../view/omni_fixture.h"

#include "fake_omni_services.h"
#include "screenshot.h"
#include "test_output.h"

#include "core/locale_service.h"
#include "core/models/document_signature.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/web_menus.h"
#include "omni/panels/field_popup/field_settings_popup.h"
#include "omni/panels/right_pane/tabs_component.h"
#include "omni/panels/right_pane/web_right.h"
#include "omni/view/web_page.h"
#include "signatures/analysis/documents_signatures.h"
#include "theme/app_style.h"
#include "theme/theme_customizer.h"
#include "widgets/custom_tooltip.h"

#include <QScopeGuard>
#include <QTest>

// A workspace page on the fake services: documents are added as rendered (or not) by hand and
// the fake viewer reports their pages, so the lists show without any real viewer.
class RightPaneTest : public DocumentsTest {
protected:
    void SetUp() override {
        DocumentsTest::SetUp();
        LayoutPage::resetInstance();
        WebMenus::resetInstance();
        DocumentsSignatures::resetInstance();
        fake = std::make_shared<FakeOmniServices>();
        bloc = std::make_unique<RecordingBloc>(fake);
        bloc->presetFlags().rightPanelForced = true;
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may leave the popup open, so it is closed
        // while its page still exists.
        if (FieldSettingsPopup* popup = FieldSettingsPopup::open())
            popup->close();
        // The page holds a bare pointer to the bloc and has to go first.
        page.reset();
        bloc.reset();
        LayoutPage::resetInstance();
        omni::TabsComponent::resetInstance();
        DocumentsSignatures::resetInstance();
        LocaleService::resetInstance();
        DocumentsTest::TearDown();
    }

    WebPage& open(QSize size = {1200, 800}) {
        // The pointer is moved off the window so that no widget starts out hovered.
        QCursor::setPos(-100, -100);
        page = std::make_unique<WebPage>(nullptr, bloc.get());
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }
    WebRight& right() const { return *static_cast<WebRight*>(page->layer(WebPage::right)); }

    DocumentsStack::Document add(const QString& name, const QByteArray& bytes, int pages, bool rendered = true) {
        auto doc = DocumentsStack::instance().addNativeFile(QStringLiteral("/docs/") + name, bytes);
        doc->isRendered = rendered;
        // Only a rendered document gets a page count in the fake viewer; with rendered false the
        // pages argument has no effect.
        if (rendered)
            fake->fakeViewer.pages[doc->key] = pages;
        return doc;
    }
    DocumentsStack::Document addPdf(const QString& name, int pages = 1, bool rendered = true) {
        // The same count goes into the bytes and into the viewer, so the two agree.
        return add(name, samplePdfBytes(pages), pages, rendered);
    }
    // The pane shows while it is asked for and an entry besides the placeholder is in the list.
    void newState() {
        // A test hides the pane by clearing forceRight first; a flag set on the bloc directly
        // would be overwritten here.
        bloc->presetFlags().rightPanelForced = forceRight;
        bloc->emitNew(updatedState<LoadedState>());
        QCoreApplication::processEvents();
        // The second pass picks up work that the first one may have queued.
        QCoreApplication::processEvents();
    }
    // Selects a tab and waits until it has slid into view.
    void showTab(int tab) {
        right().selectTab(tab);
        // The result is dropped: after two seconds the call returns even if the slide has not
        // ended, and the test's next check has to show it.
        spinUntil([&] { return !right().switching(); }, 2000);
    }
    template <typename W = QWidget>
    QList<W*> found(int tab, const char* name) const {
        return right().list(tab)->findChildren<W*>(QLatin1String(name));
    }

    // A certificate verdict in the cache and a signature that shows it.
    static std::shared_ptr<DocumentSignature> signature(const QString& id, const QString& name, const QString& status,
                                                        const QString& revocation, int level = -1) {
        auto s = std::make_shared<DocumentSignature>();
        s->id = id;
        s->level = level;
        // Level -1, the default, makes a PAdES signature and any other level a CAdES one.
        s->signatureType.type = level == -1 ? MySignType::pades : MySignType::cades;
        s->signingDate = QStringLiteral("2026-03-04T10:20:30");
        s->serialNumber = QStringLiteral("4660");
        // The key joins id and name, as in KEY-Signature1Mario Rossi, and is what ties the
        // signature to its entry in the cache.
        s->certKey = QStringLiteral("KEY-") + id + name;
        s->verification = SignatureVerification{true, true};
        s->signatureAlgorithm = QStringLiteral("RSA");
        s->digestAlgorithm = QStringLiteral("SHA256");
        s->appearance.squares.push_back({1, 60, 600, 260, 660});
        CertChain element;
        element.status = status;
        element.revocation = revocation;
        element.validity = QStringLiteral("VALID");
        element.serialNumber = s->serialNumber;
        element.commonName = name;
        element.issuerDN = QStringLiteral("CN=Test CA, O=Quillora Test, C=IT");
        element.issuerSN = QStringLiteral("1");
        element.subjectSerialNumber = QStringLiteral("TINIT-RSSMRA80A01H501U");
        element.notBefore = QStringLiteral("2025-01-01T00:00:00Z");
        element.notAfter = QStringLiteral("2028-01-01T00:00:00Z");
        // The issuer's serial number and subject name equal issuerSN and issuerDN above, so the
        // two elements form a chain; the signer's comes first.
        CertChain ca;
        ca.serialNumber = QStringLiteral("1");
        ca.commonName = QStringLiteral("Test CA");
        ca.subjectDN = QStringLiteral("CN=Test CA, O=Quillora Test, C=IT");
        DocumentsSignatures::instance().certificateCache.push_back(
            Cert{s->certKey, s->serialNumber, {element, ca}, element.subjectSerialNumber});
        return s;
    }

    // The theme of the start-up for a picture, put back when the guard goes.
    static auto theme(bool dark) {
        // Read before AppStyle::init so that the guard can put back what the application had.
        const QPalette palette = QApplication::palette();
        const QFont font = QApplication::font();
        ThemeCustomizer::fromStoredText(dark ? std::optional<QString>(QStringLiteral(R"({"theme": "dark"})"))
                                             : std::nullopt);
        AppStyle::init();
        return qScopeGuard([palette, font] {
            ThemeCustomizer::fromStoredText(std::nullopt);
            AppStyle::resetInstance();
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        });
    }
    // Runs picture once per theme and language, each time on emptied lists (no page open); look is
    // the pictures' suffix, "it_light" to "en_dark".
    template <typename Picture>
    void inEveryLook(Picture&& picture) {
        for (const bool dark : {false, true}) {
            // Held for both languages of a theme, which gives the order it_light, en_light,
            // it_dark, en_dark.
            const auto restore = theme(dark);
            for (const auto& [language, code] :
                 {std::pair{LanguageTypes::italiano, "it"}, std::pair{LanguageTypes::english, "en"}}) {
                SCOPED_TRACE(code);
                LocaleService::instance().changeNow(language);
                // The page goes before the documents it shows. The bloc stays, so events recorded
                // in one look are still there in the next.
                page.reset();
                DocumentsTest::clean();
                DocumentsSignatures::resetInstance();
                fake->fakeViewer.pages.clear();
                picture(QLatin1String(code) + QLatin1String(dark ? "_dark" : "_light"));
            }
        }
    }
    void shoot(QWidget& what, const QString& name) {
        // Tooltips are hidden first, so a picture that needs one has to call keepScreenshot
        // directly.
        for (CustomTooltip* tip : what.window()->findChildren<CustomTooltip*>())
            tip->hide();
        QCoreApplication::processEvents();
        keepScreenshot(what, name + QStringLiteral(".png"));
    }

    bool forceRight = true;
    std::shared_ptr<FakeOmniServices> fake;
    std::unique_ptr<RecordingBloc> bloc;
    std::unique_ptr<WebPage> page;
};
