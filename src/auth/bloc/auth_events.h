#pragma once

#include "platform/bloc/dash_event.h"

// Starts the ordinary login flow; sent by the shell right after creating the login machine.
struct OnInitializedEvent final : DashEvent {};
// Exchanges an OAuth2 authorization code received on the command line.
struct OnTokenEntraIDEvent final : DashEvent {};
// A forced logout: inactivity, focus time-out or an expired session reported by the service.
struct OnLogoutSessionEvent final : DashEvent {};
