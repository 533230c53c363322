#pragma once

#include "core/locale_service.h"
#include "platform/bloc/dash_event.h"

#include <QString>

// Events the menus send, taken by the login machine and by the dashboard and workspace ones.

// A dashboard entry was chosen.
struct DashChangeEvent final : DashEvent {
    explicit DashChangeEvent(QString dashKey) : key(std::move(dashKey)) {}
    QString key;
};
struct OnLogoutEvent final : DashEvent {};
struct OnChangeLanguages final : DashEvent {
    explicit OnChangeLanguages(LanguageTypes language) : selectedLanguage(language) {}
    LanguageTypes selectedLanguage;
};
// Opens the support page; the login and the workspace machines both handle it, and tell the
// user by this key when the page does not open.
struct OnToPageSupport final : DashEvent {
    static constexpr const char* kOpenFailed = "menu.dash.support.open.failed";
};
// The dashboard's preferences entry opens the workspace's preferences.
struct OnPreferencesLoadingEvent final : DashEvent {};
