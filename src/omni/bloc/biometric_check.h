#pragma once

#include "core/logger.h"
#include "platform/user_verifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The user verification before an OAuth2 signing run: true lets the run start. Verification the
// computer can't offer never blocks signing. mounted tells whether the dialog is still there when
// the prompt answers; showError shows a failure message. Both must live until the check ends. Errors other than the
// platform's are passed on, and then nothing is sent.
QCoro::Task<bool> authenticateWithBiometrics(UserVerifier& verifier, const std::function<bool()>& mounted,
                                             const std::function<void(const QString&)>& showError, Logger logger);
