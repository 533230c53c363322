#pragma once

#include "platform/bloc/menu_events.h"

#include <QString>

// The events of the login machine; those the menus send too are in platform/bloc/menu_events.h.
// Events without fields are shared constants (sharedEvent).

// Discovery with the typed realm. checkId names the realm check waiting for its outcome (0: none).
struct OnDiscoveryEvent final : DashEvent {
    explicit OnDiscoveryEvent(quint64 check = 0) : checkId(check) {}
    quint64 checkId;
};
// Full reset back to the first start's login.
struct OnRealmResetEvent final : DashEvent {};
struct OnAnonymousAccessEvent final : DashEvent {};
// The OAuth2 page inside the anonymous login modal goes back to the credentials form.
struct OnCancelDomainSelectionEvent final : DashEvent {};
// Starts the ordinary login flow; sent by the shell right after creating the login machine.
struct OnInitializedEvent final : DashEvent {};
// Entra ID authorization in the system browser.
struct OnShowEntraIDEvent final : DashEvent {};
// Escape on the page waiting for the browser: the Entra ID sign-in ends as failed.
struct OnCancelEntraIDEvent final : DashEvent {};
// Exchanges the Entra ID authorization code that came back.
struct OnTokenEntraIDEvent final : DashEvent {};
// Sign-in with the user id and password of the form.
struct OnAuthenticationEvent final : DashEvent {};
// A forced logout: inactivity, focus time-out or an expired session reported by the service.
struct OnLogoutSessionEvent final : DashEvent {};
struct OnDownloadLog final : DashEvent {};
struct OnToRecoveryPassPage final : DashEvent {};
struct OnSettingsDialogEvent final : DashEvent {};
struct OnSettingsDialogClosingEvent final : DashEvent {};
// The settings dialog has applied a new log level.
struct OnChangeLogLevel final : DashEvent {};
struct OnBiometricEnableEvent final : DashEvent {};
struct OnBiometricDeclineEvent final : DashEvent {};
