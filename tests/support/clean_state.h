#pragma once

// One clean start for every test that touches the program's process-wide objects: each
// singleton of the layers this test program links is reset, the system clock and scheduler,
// the platform's keychain, dialogs, launcher and host are back, and HOME is a temporary folder.
// The test build names the layers a program links (QUILLORA_TEST_LINKS_<LAYER>).

#include "test_home.h"

#include <gtest/gtest.h>

#include "core/app_engine.h"
#include "core/biometric_credentials_service.h"
#include "core/client_environment.h"
#include "core/clock.h"
#include "core/environment_properties.h"
#include "core/local_preferences.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/secure_store.h"
#include "core/store_service.h"
#include "platform/file_dialogs.h"
#include "platform/native_host.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"
#ifdef QUILLORA_TEST_LINKS_SERVICE
#include "qlc/proxy_configurator.h"
#include "qlc/qlc_client2.h"
#include "qlc/qlc_config2.h"
#include "qlc/qlc_network.h"
#endif
#ifdef QUILLORA_TEST_LINKS_ENGINE
#include "signatures/analysis/documents_signatures.h"
#include "signatures/analysis/signature_service.h"
#endif
#ifdef QUILLORA_TEST_LINKS_DOCUMENTS
#include "documents/documents_stack.h"
#include "documents/fields_service.h"
#include "documents/multidoc_service.h"
#include "documents/page_images.h"
#include "documents/store_service_saving.h"
#include "documents/upload_service.h"
#endif
#ifdef QUILLORA_TEST_LINKS_STATE
#include "auth/bloc/auth_bloc.h"
#include "auth/bloc/auth_menus.h"
#include "dash/bloc/dash_menus.h"
#include "omni/bloc/layout_page.h"
#include "omni/bloc/method_channel_omni_bloc.h"
#include "omni/bloc/web_menus.h"
#include "platform/bloc/state_millis.h"
#endif
#ifdef QUILLORA_TEST_LINKS_UI
#include "auth/view/auth_tour.h"
#include "omni/panels/anonymous/anonymous_login_modal_controller.h"
#include "omni/panels/right_pane/tabs_component.h"
#include "omni/tour/tour_controller.h"
#include "omni/tour/tour_registry.h"
#include "omni/tour/web_tours.h"
#include "theme/app_style.h"
#include "theme/theme_customizer.h"
#endif

// The program's own objects, highest layer first, so nothing is left pointing at an object reset
// before it. Fakes the test installed and log listeners stay, so a table test can call it
// between its cases.
inline void resetSingletons() {
#ifdef QUILLORA_TEST_LINKS_UI
    TourController::resetInstance();
    TourRegistry::resetInstance();
    WebTours::resetInstance();
    AuthTour::resetInstance();
    AnonymousLoginModalController::resetInstance();
    omni::TabsComponent::resetInstance();
    ThemeCustomizer::resetInstance();
    AppStyle::resetInstance();
#endif
#ifdef QUILLORA_TEST_LINKS_STATE
    AuthBloc::resetFieldTexts();
    AuthMenus::resetInstance();
    DashMenus::resetInstance();
    MethodChannelOmniBloc::resetInstance();
    openWithLoading = false;
    WebMenus::resetInstance();
    LayoutPage::resetInstance();
    StateMillis::resetInstance();
#endif
#ifdef QUILLORA_TEST_LINKS_DOCUMENTS
    MultidocService::resetInstance();
    FieldsService::resetInstance();
    DocumentsStack::resetInstance();
    PageImages::resetInstance();
    StoreServiceSaving::resetInstance();
    UploadService::resetInstance();
#endif
#ifdef QUILLORA_TEST_LINKS_ENGINE
    SignatureService::resetInstance();
    DocumentsSignatures::resetInstance();
#endif
#ifdef QUILLORA_TEST_LINKS_SERVICE
    ProxyConfigurator::resetInstance();
    QlcConfig2::resetInstance();
    QlcNetwork::resetInstance();
    QlcClient2::resetInstance();
#endif
    WebSignIn::resetInstance();
    AppEngine::resetInstance();
    StoreService::resetInstance();
    LocalPreferences::resetInstance();
    Signer::resetInstance();
    SignerSettings::resetInstance();
    GlobalSettings::resetInstance();
    ClientEnvironment::resetInstance();
    EnvironmentProperties::resetInstance();
    LocaleService::resetInstance();
}

// resetSingletons, then the platform's own clock, scheduler, keychain, dialogs, launcher and
// host in place of any fake, and logging with no listener at level FINE.
inline void resetAllSingletons() {
    resetSingletons();
    UrlLauncher::resetInstance();
    NativeHost::resetInstance();
    FileDialogs::resetInstance();
    SecureStore::resetInstance();
    BiometricCredentialsService::resetInstance();
    Scheduler::resetInstance();
    Clock::resetInstance();
    Logging::resetInstance();
}

// Resets everything when made and again when it ends; the temporary HOME lives as long as it.
// Make it before anything that listens to the log or installs a fake: the reset undoes both.
class CleanState {
public:
    CleanState() { resetAllSingletons(); }
    ~CleanState() { resetAllSingletons(); }
    CleanState(const CleanState&) = delete;
    CleanState& operator=(const CleanState&) = delete;

    TestHome home;
};

// A test fixture on a clean state. Fixtures derived from it make their fakes and captures after
// the reset and lose them before the closing one.
class CleanStateTest : public ::testing::Test {
protected:
    CleanState clean;
    TestHome& home = clean.home;
};
