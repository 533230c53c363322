#pragma once

#include "auth/bloc/auth_services.h"

// The login machine's services as the program runs it: the service's repository, the store on
// StoreService and the program's own singletons.
AuthServices programAuthServices();
