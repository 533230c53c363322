/*
 * Keys of the credentials form's fields, and helpers that turn an answer's optional error code and
 * message, or a state's kind, into plain strings; a missing code or message reads as an empty
 * string.
 */
#pragma once

#include "auth/bloc/auth_state.h"
#include "qlc/qlc_responses.h"

#include <QString>

// What the files of the login machine share.
namespace auth_bloc {

inline const QString kUserIdField = QStringLiteral("userid");
inline const QString kPasswordField = QStringLiteral("password");

inline QString codeOf(const QLCGetSignerResponse& answer) { return answer.errorCode.value_or(QString()); }
inline QString messageOf(const QLCGetSignerResponse& answer) { return answer.errorMessage.value_or(QString()); }

inline QString kind(const AuthState& state) { return authStateTypeText(state.authType); }

}  // namespace auth_bloc
