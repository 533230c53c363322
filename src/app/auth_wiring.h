#pragma once

#include "auth/bloc/auth_services.h"

class QWidget;

// The login machine's services as the program runs it: the service's repository, the store on
// StoreService and the program's own singletons. Questions to the user show over host's window.
AuthServices programAuthServices(QWidget* host = nullptr);
